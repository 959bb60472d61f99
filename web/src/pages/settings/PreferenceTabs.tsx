import { Bell, Languages, Power, SunMoon } from 'lucide-react';
import { useState } from 'react';
import type { DateFormat, Locale, PlatformCapabilities, Preferences, CloseBehavior } from '../../client/types';
import { localeLabels, locales } from '../../i18n/dictionaries';
import { useI18n } from '../../i18n/I18nProvider';
import { Switch } from '../../shared/Switch';

interface TabProps {
  draft: Preferences;
  onChange: (patch: Partial<Preferences>) => void;
}

const dateFormats: { value: DateFormat; key: string }[] = [
  { value: 'system', key: 'settings.dateSystem' },
  { value: 'dmy', key: 'settings.dateDmy' },
  { value: 'mdy', key: 'settings.dateMdy' },
  { value: 'ymd', key: 'settings.dateYmd' },
];

const closeBehaviors: { value: CloseBehavior; key: string }[] = [
  { value: 'quit', key: 'settings.closeQuit' },
  { value: 'minimize', key: 'settings.closeMinimize' },
  { value: 'tray', key: 'settings.closeTray' },
];

export function GeneralTab({ draft, onChange, platform }: TabProps & { platform: PlatformCapabilities }) {
  const { t, formatDate } = useI18n();
  // The preview shows the date format on the moment the tab opened.
  const [previewAt] = useState(() => Date.now());
  return (
    <div className="settings-general">
      <h2>{t('settings.general')}</h2>
      <div className="settings-fields">
        <label>
          <span>{t('settings.dateFormat')}</span>
          <select
            value={draft.dateFormat}
            onChange={(event) => onChange({ dateFormat: event.target.value as DateFormat })}
          >
            {dateFormats.map((item) => (
              <option key={item.value} value={item.value}>
                {t(item.key)}
              </option>
            ))}
          </select>
          <small className="date-preview">
            {t('settings.datePreview')}: {formatDate(previewAt)}
          </small>
        </label>
      </div>
      <div className="switch-row">
        <Bell size={20} aria-hidden="true" />
        <div>
          <strong>{t('settings.notifications')}</strong>
          <small>{t('settings.notificationsDetail')}</small>
        </div>
        <Switch
          checked={draft.notifications}
          disabled={!platform.localNotifications}
          label={t('settings.notifications')}
          onChange={(notifications) => onChange({ notifications })}
        />
      </div>
      <div className="switch-row">
        <Power size={20} aria-hidden="true" />
        <div>
          <strong>{t('settings.launchAtStartup')}</strong>
          <small>{platform.launchAtStartup ? t('settings.launchAtStartupDetail') : t('settings.platformUnsupported')}</small>
        </div>
        <Switch
          checked={draft.launchAtStartup}
          disabled={!platform.launchAtStartup}
          label={t('settings.launchAtStartup')}
          onChange={(launchAtStartup) => onChange({ launchAtStartup })}
        />
      </div>
      <label className="close-behavior-field">
        <span>{t('settings.closeBehavior')}</span>
        <select
          value={draft.closeBehavior}
          disabled={!platform.windowCloseBehavior}
          onChange={(event) => onChange({ closeBehavior: event.target.value as CloseBehavior })}
        >
          {closeBehaviors.map((item) => (
            <option key={item.value} value={item.value}>
              {t(item.key)}
            </option>
          ))}
        </select>
        <small>{t('settings.closeBehaviorDetail')}</small>
      </label>
    </div>
  );
}

export function AppearanceTab({ draft, onChange }: TabProps) {
  const { t } = useI18n();
  const themes = [
    { value: 'light' as const, key: 'settings.light', detail: 'settings.themeLightDetail' },
    { value: 'dark' as const, key: 'settings.dark', detail: 'settings.themeDarkDetail' },
  ];
  return (
    <div className="settings-appearance">
      <h2>{t('settings.appearance')}</h2>
      <fieldset className="theme-options">
        <legend>{t('settings.theme')}</legend>
        {themes.map((item) => (
          <label key={item.value} className={draft.theme === item.value ? 'selected' : undefined}>
            <input
              type="radio"
              name="theme"
              value={item.value}
              checked={draft.theme === item.value}
              onChange={() => onChange({ theme: item.value })}
            />
            <SunMoon size={20} aria-hidden="true" />
            <strong>{t(item.key)}</strong>
            <small>{t(item.detail)}</small>
          </label>
        ))}
      </fieldset>
    </div>
  );
}

export function LanguageTab({ draft, onChange }: TabProps) {
  const { t } = useI18n();
  return (
    <div className="settings-language">
      <h2>{t('settings.language')}</h2>
      <fieldset className="language-options">
        <legend className="sr-only">{t('settings.language')}</legend>
        {locales.map((code: Locale) => (
          <label key={code} className={draft.locale === code ? 'selected' : undefined}>
            <input
              type="radio"
              name="locale"
              value={code}
              checked={draft.locale === code}
              onChange={() => onChange({ locale: code })}
            />
            <Languages size={20} aria-hidden="true" />
            <strong>{localeLabels[code]}</strong>
            <small>{code}</small>
          </label>
        ))}
      </fieldset>
    </div>
  );
}
