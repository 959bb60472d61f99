import { Bot, Info, Languages, MonitorCog, PlugZap, RefreshCw, Save, Shield, SunMoon, type LucideIcon } from 'lucide-react';
import { useState } from 'react';
import { useApp } from '../../app/context';
import { useLeaveGuard } from '../../app/leaveGuard';
import type { Preferences } from '../../client/types';
import { useI18n } from '../../i18n/I18nProvider';
import { PageHeader } from '../../shared/PageHeader';
import { AboutTab } from './AboutTab';
import { AiProviderTab } from './AiProviderTab';
import { AppearanceTab, GeneralTab, LanguageTab } from './PreferenceTabs';
import { IntegrationTab } from './IntegrationTab';
import { SecurityTab } from './SecurityTab';
import { UpdateTab } from './UpdateTab';

type TabId = 'general' | 'appearance' | 'language' | 'security' | 'ai' | 'integration' | 'update' | 'about';
type SaveStatus = 'idle' | 'saving' | 'saved' | 'error';

const tabs: { id: TabId; labelKey: string; icon: LucideIcon }[] = [
  { id: 'general', labelKey: 'settings.general', icon: MonitorCog },
  { id: 'appearance', labelKey: 'settings.appearance', icon: SunMoon },
  { id: 'language', labelKey: 'settings.language', icon: Languages },
  { id: 'security', labelKey: 'settings.security', icon: Shield },
  { id: 'ai', labelKey: 'ai.settings.nav', icon: Bot },
  { id: 'integration', labelKey: 'settings.integration', icon: PlugZap },
  { id: 'update', labelKey: 'settings.update', icon: RefreshCw },
  { id: 'about', labelKey: 'settings.about', icon: Info },
];

const preferenceTabs: readonly TabId[] = ['general', 'appearance', 'language'];

const sameValue = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** Whether the settings on screen differ from the saved ones. */
export function preferencesChanged(draft: Preferences, saved: Preferences): boolean {
  return (Object.keys(draft) as (keyof Preferences)[]).some((key) => !sameValue(draft[key], saved[key]));
}

/**
 * The settings on screen after the saved ones changed elsewhere (the top bar's language or theme):
 * what the user has not touched here follows the new saved value, what they changed stays.
 */
export function rebasePreferences(draft: Preferences, before: Preferences, after: Preferences): Preferences {
  const next = { ...draft } as Record<string, unknown>;
  for (const key of Object.keys(after) as (keyof Preferences)[]) {
    if (sameValue(draft[key], before[key])) next[key] = after[key];
  }
  return next as unknown as Preferences;
}

export function SettingsPage() {
  const { t } = useI18n();
  const { snapshot, savePreferences } = useApp();
  const [tab, setTab] = useState<TabId>('general');
  const [draft, setDraft] = useState<Preferences>(() => ({ ...snapshot.preferences }));
  const [saveStatus, setSaveStatus] = useState<SaveStatus>('idle');
  const [savedBase, setSavedBase] = useState(snapshot.preferences);
  if (savedBase !== snapshot.preferences) {
    setSavedBase(snapshot.preferences);
    setDraft(rebasePreferences(draft, savedBase, snapshot.preferences));
  }
  // A choice made here (a language, a theme) is only a draft until saved: leaving would drop it.
  useLeaveGuard(preferencesChanged(draft, snapshot.preferences) ? 'settings.leaveUnsaved' : null);

  const change = (patch: Partial<Preferences>) => {
    setDraft((current) => ({ ...current, ...patch }));
    setSaveStatus('idle');
  };

  const save = async () => {
    setSaveStatus('saving');
    try {
      await savePreferences(draft);
      setSaveStatus('saved');
    } catch {
      setSaveStatus('error');
    }
  };

  return (
    <div className="settings-page page-stack">
      <PageHeader
        title={t('settings.title')}
        subtitle={t('settings.subtitle')}
        actions={
          preferenceTabs.includes(tab) ? (
            <button
              type="button"
              className="button button-primary"
              disabled={saveStatus === 'saving'}
              onClick={() => void save()}
            >
              <Save size={17} aria-hidden="true" />
              {t('common.save')}
            </button>
          ) : undefined
        }
      />
      <div className="settings-layout">
        <nav className="settings-nav" aria-label={t('settings.sections')}>
          {tabs.map((item) => {
            const Icon = item.icon;
            const active = item.id === tab;
            return (
              <button
                type="button"
                key={item.id}
                className={active ? 'active' : undefined}
                aria-current={active ? 'page' : undefined}
                data-tab={item.id}
                onClick={() => setTab(item.id)}
              >
                <Icon size={18} aria-hidden="true" />
                <span>{t(item.labelKey)}</span>
              </button>
            );
          })}
        </nav>
        <div className="surface settings-panel">
          {tab === 'general' && <GeneralTab draft={draft} onChange={change} platform={snapshot.platform} />}
          {tab === 'appearance' && <AppearanceTab draft={draft} onChange={change} />}
          {tab === 'language' && <LanguageTab draft={draft} onChange={change} />}
          {tab === 'security' && <SecurityTab />}
          {tab === 'ai' && <AiProviderTab />}
          {tab === 'integration' && <IntegrationTab />}
          {tab === 'update' && <UpdateTab />}
          {tab === 'about' && <AboutTab />}
          {saveStatus === 'saved' ? (
            <div className="save-confirmation" role="status">
              {t('settings.saved')}
            </div>
          ) : null}
          {saveStatus === 'error' ? (
            <div className="save-confirmation error-text" role="alert">
              {t('settings.saveFailed')}
            </div>
          ) : null}
        </div>
      </div>
    </div>
  );
}
