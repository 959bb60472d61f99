import { ChevronDown, Languages, Menu, Moon, Sun } from 'lucide-react';
import type { RefObject } from 'react';
import { useApp } from '../app/context';
import { effectiveTheme } from '../app/theme';
import type { Locale } from '../client/types';
import { useI18n } from '../i18n/I18nProvider';
import { connectionStateKey } from './navigation';
import { NotificationCenter } from './NotificationCenter';

const localeOptions: { value: Locale; label: string }[] = [
  { value: 'en', label: 'English' },
  { value: 'zh-CN', label: '简体中文' },
  { value: 'ms-MY', label: 'Bahasa Melayu' },
];

export function TopBar({ menuButton, onOpenMenu }: { menuButton: RefObject<HTMLButtonElement | null>; onOpenMenu: () => void }) {
  const { t } = useI18n();
  const { snapshot, savePreferences, saveAccountContext } = useApp();
  const { account, accounts, preferences } = snapshot;
  const theme = effectiveTheme(preferences.theme);
  const themeName = `${t('settings.theme')}: ${t(theme === 'light' ? 'settings.light' : 'settings.dark')}`;
  const hasAccount = account.id !== null;

  return (
    <header className="topbar">
      <button
        type="button"
        ref={menuButton}
        className="icon-button mobile-only"
        aria-label={t('common.more')}
        title={t('common.more')}
        onClick={onOpenMenu}
      >
        <Menu size={20} aria-hidden="true" />
      </button>
      <div className="topbar-spacer" />
      <label className="account-chip account-switcher">
        <span className={account.connectionState === 'connected' ? 'connection-dot' : 'connection-dot dot-warning'} />
        <span className="account-chip-text">
          <strong title={hasAccount ? account.displayName : undefined}>{hasAccount ? account.displayName : t('accounts.noActiveAccount')}</strong>
          <small title={account.identityDisplay ?? undefined}>{account.identityDisplay ?? t('common.notConfigured')}</small>
        </span>
        <select
          aria-label={t('accounts.switchAccount')}
          value={account.id ?? ''}
          disabled={accounts.length === 0}
          onChange={(event) =>
            saveAccountContext({ activeAccountId: event.target.value, accountScope: 'active' }).catch(() => undefined)
          }
        >
          {accounts.length === 0 ? (
            <option value="">{t('accounts.noActiveAccount')}</option>
          ) : (
            accounts.map((item) => (
              <option key={item.id} value={item.id}>
                {`${item.displayName} · ${t(connectionStateKey(item.connectionState))}`}
              </option>
            ))
          )}
        </select>
        <ChevronDown size={14} aria-hidden="true" />
      </label>
      <NotificationCenter />
      <label className="locale-button">
        <Languages size={18} aria-hidden="true" />
        <select
          aria-label={t('settings.language')}
          value={preferences.locale}
          onChange={(event) =>
            savePreferences({ ...preferences, locale: event.target.value as Locale }).catch(() => undefined)
          }
        >
          {localeOptions.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
        <ChevronDown size={14} aria-hidden="true" />
      </label>
      <button
        type="button"
        className="icon-button theme-toggle"
        aria-label={themeName}
        title={themeName}
        onClick={() =>
          savePreferences({ ...preferences, theme: theme === 'light' ? 'dark' : 'light' }).catch(() => undefined)
        }
      >
        {theme === 'light' ? <Sun size={19} aria-hidden="true" /> : <Moon size={19} aria-hidden="true" />}
      </button>
    </header>
  );
}
