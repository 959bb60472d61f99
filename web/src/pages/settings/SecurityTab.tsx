import { KeyRound, LockKeyhole } from 'lucide-react';
import { useEffect, useId, useState } from 'react';
import { useApp } from '../../app/context';
import { AppClient } from '../../client/appClient';
import type { ConfigureAppLockInput, SecurityStatusDto } from '../../client/types';
import { useI18n } from '../../i18n/I18nProvider';
import { digitsOnly } from '../../shared/pin';
import { StatusPill } from '../../shared/StatusPill';
import { Switch } from '../../shared/Switch';

type Message = 'saved' | 'disabled' | 'error' | null;
const autoLockChoices = [0, 5, 15, 30, 60];

/** Whether the configure button may be pressed. */
export function canConfigureLock(enabled: boolean, current: string, pin: string, confirm: string): boolean {
  if (pin.length < 6 || confirm !== pin) return false;
  return !enabled || current.length >= 6;
}

/**
 * Why the configure button is still disabled, once the user has typed enough for it to matter
 * (key of the text), or null. A confirmation still being typed as the start of the PIN says nothing.
 */
export function lockBlocker(enabled: boolean, current: string, pin: string, confirm: string): string | null {
  const typingConfirmation = confirm.length < pin.length && pin.startsWith(confirm);
  if (confirm !== '' && confirm !== pin && !typingConfirmation) return 'privacy.security.pinMismatch';
  if (pin !== '' && pin.length < 6 && confirm.length >= pin.length) return 'privacy.security.pinTooShort';
  if (enabled && pin.length >= 6 && confirm === pin && current.length < 6) return 'privacy.security.currentPinNeeded';
  return null;
}

export function configureLockInput(
  enabled: boolean,
  current: string,
  pin: string,
  confirm: string,
  autoLockMinutes: number,
  lockOnMinimize: boolean,
): ConfigureAppLockInput {
  const input: ConfigureAppLockInput = { pin, confirmPin: confirm, autoLockMinutes, lockOnMinimize };
  if (enabled) input.currentPin = current;
  return input;
}

export function SecurityTab() {
  const { t } = useI18n();
  const { lockApp, refresh } = useApp();
  const [status, setStatus] = useState<SecurityStatusDto | null>(null);
  const [current, setCurrent] = useState('');
  const [pin, setPin] = useState('');
  const [confirm, setConfirm] = useState('');
  const [minutes, setMinutes] = useState(15);
  const [lockOnMinimize, setLockOnMinimize] = useState(true);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<Message>(null);
  const blockerId = useId();

  const show = (next: SecurityStatusDto) => {
    setStatus(next);
    setMinutes(next.autoLockMinutes);
    setLockOnMinimize(next.lockOnMinimize);
  };
  const reload = async () => show(await AppClient.getSecurityStatus());

  useEffect(() => {
    let live = true;
    AppClient.getSecurityStatus().then(
      (next) => {
        if (!live) return;
        setStatus(next);
        setMinutes(next.autoLockMinutes);
        setLockOnMinimize(next.lockOnMinimize);
      },
      () => live && setMessage('error'),
    );
    return () => {
      live = false;
    };
  }, []);

  const enabled = Boolean(status?.appLockEnabled);

  const configure = async () => {
    setBusy(true);
    setMessage(null);
    try {
      await AppClient.configureAppLock(configureLockInput(enabled, current, pin, confirm, minutes, lockOnMinimize));
      setCurrent('');
      setPin('');
      setConfirm('');
      setMessage('saved');
      await Promise.all([reload(), refresh()]);
    } catch {
      setMessage('error');
    } finally {
      setBusy(false);
    }
  };

  const disable = async () => {
    setBusy(true);
    setMessage(null);
    try {
      await AppClient.disableAppLock(current);
      setCurrent('');
      setPin('');
      setConfirm('');
      setMessage('disabled');
      await Promise.all([reload(), refresh()]);
    } catch {
      setMessage('error');
    } finally {
      setBusy(false);
    }
  };

  const messageLine =
    message === 'saved' ? (
      <p className="save-confirmation" role="status">
        {t('privacy.security.saved')}
      </p>
    ) : message === 'disabled' ? (
      <p className="save-confirmation" role="status">
        {t('privacy.security.disabled')}
      </p>
    ) : message === 'error' ? (
      <p className="error-text" role="status">
        {t('privacy.error')}
      </p>
    ) : null;

  if (!status) {
    return (
      <div className="security-settings">
        <h2>{t('settings.security')}</h2>
        {message === 'error' ? messageLine : <p role="status">{t('privacy.loading')}</p>}
      </div>
    );
  }

  const blocker = lockBlocker(enabled, current, pin, confirm);
  const mismatch = blocker === 'privacy.security.pinMismatch';

  const pinField = (label: string, value: string, set: (v: string) => void, autoComplete: string, name: string, help?: string) => (
    <label className={name === 'confirm-pin' && mismatch ? 'field-invalid' : undefined}>
      <span>{label}</span>
      <input
        type="password"
        name={name}
        inputMode="numeric"
        autoComplete={autoComplete}
        minLength={name === 'current-pin' ? undefined : 6}
        maxLength={12}
        value={value}
        aria-invalid={name === 'confirm-pin' && mismatch ? true : undefined}
        aria-describedby={name === 'confirm-pin' && blocker ? blockerId : undefined}
        onChange={(event) => set(digitsOnly(event.target.value))}
      />
      {help ? <small>{help}</small> : null}
    </label>
  );

  return (
    <div className="security-settings">
      <h2>{t('settings.security')}</h2>
      <section className="security-lock-panel" aria-labelledby="security-lock-title">
        <div className="settings-section-heading">
          <span className="settings-icon">
            <LockKeyhole size={22} aria-hidden="true" />
          </span>
          <div>
            <h3 id="security-lock-title">{t('settings.appLock')}</h3>
            <p>{t('settings.appLockDetail')}</p>
          </div>
        </div>
        <div className={enabled ? 'security-pin-grid security-pin-grid-enabled' : 'security-pin-grid'}>
          {enabled ? pinField(t('privacy.security.currentPin'), current, setCurrent, 'current-password', 'current-pin') : null}
          {pinField(
            enabled ? t('privacy.security.newPin') : t('privacy.security.pin'),
            pin,
            setPin,
            'new-password',
            'new-pin',
            t('privacy.security.pinHelp'),
          )}
          {pinField(t('privacy.security.confirmPin'), confirm, setConfirm, 'new-password', 'confirm-pin')}
        </div>
        <div className="security-behavior-grid">
          <label>
            <span>{t('privacy.security.autoLock')}</span>
            <select value={minutes} onChange={(event) => setMinutes(Number(event.target.value))}>
              {autoLockChoices.map((choice) => (
                <option key={choice} value={choice}>
                  {choice === 0 ? t('privacy.security.autoLockNever') : `${choice} ${t('privacy.security.minutes')}`}
                </option>
              ))}
            </select>
          </label>
          <div className="security-toggle-row">
            <div>
              <strong>{t('privacy.security.lockOnMinimize')}</strong>
              <small>{t('privacy.security.localBoundary')}</small>
            </div>
            <Switch checked={lockOnMinimize} label={t('privacy.security.lockOnMinimize')} onChange={setLockOnMinimize} />
          </div>
        </div>
        {blocker ? (
          <p id={blockerId} className="field-error security-lock-blocker" role="status">
            {t(blocker)}
          </p>
        ) : null}
        <div className="security-actions">
          <button
            type="button"
            className="button button-primary"
            aria-describedby={blocker ? blockerId : undefined}
            disabled={busy || !canConfigureLock(enabled, current, pin, confirm)}
            onClick={() => void configure()}
          >
            <KeyRound size={16} aria-hidden="true" />
            {enabled ? t('privacy.security.updateLock') : t('privacy.security.enableLock')}
          </button>
          {enabled ? (
            <>
              <button type="button" className="button button-secondary" disabled={busy} onClick={() => void lockApp().catch(() => setMessage('error'))}>
                {t('privacy.security.lockNow')}
              </button>
              <button
                type="button"
                className="button button-danger-ghost"
                disabled={busy || current.length < 6}
                onClick={() => void disable()}
              >
                {t('privacy.security.disableLock')}
              </button>
            </>
          ) : null}
        </div>
      </section>
      <section className="security-storage-status">
        <span className="settings-icon">
          <KeyRound size={20} aria-hidden="true" />
        </span>
        <div>
          <strong>{t('settings.secretStorage')}</strong>
          <small>{t('privacy.security.secretStorageDetail')}</small>
        </div>
        <StatusPill tone={status.secureStorageAvailable ? 'success' : 'danger'}>
          {status.secureStorageAvailable ? t('privacy.available') : t('privacy.unavailable')}
        </StatusPill>
      </section>
      {messageLine}
    </div>
  );
}
