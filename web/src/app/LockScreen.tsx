import { LockKeyhole } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import type { SecurityStatusDto } from '../client/types';
import { useI18n } from '../i18n/I18nProvider';
import { digitsOnly, unlockFailureKey } from '../shared/pin';

export function LockScreen({
  status,
  onUnlock,
}: {
  status: SecurityStatusDto;
  onUnlock: (pin: string) => Promise<void>;
}) {
  const { t } = useI18n();
  const [pin, setPin] = useState('');
  const [running, setRunning] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setRunning(true);
    setFailure(null);
    try {
      await onUnlock(pin);
      setPin('');
    } catch (error) {
      setFailure(unlockFailureKey(status, error));
      setPin('');
    } finally {
      setRunning(false);
    }
  };

  return (
    <main className="app-lock-screen">
      <form className="app-lock-card" onSubmit={submit}>
        <img src="/assets/icon.png" alt="" />
        <span className="app-lock-icon">
          <LockKeyhole size={24} aria-hidden="true" />
        </span>
        <h1>{t('privacy.lock.title')}</h1>
        <p>{t('privacy.lock.subtitle')}</p>
        <label>
          <span>{t('privacy.lock.pin')}</span>
          <input
            type="password"
            autoFocus
            autoComplete="current-password"
            inputMode="numeric"
            pattern="[0-9]{6,12}"
            minLength={6}
            maxLength={12}
            value={pin}
            onChange={(event) => setPin(digitsOnly(event.target.value))}
          />
        </label>
        {failure && (
          <p className="error-text" role="alert">
            {t(failure)}
          </p>
        )}
        <button type="submit" className="button button-primary button-full" disabled={running || pin.length < 6}>
          {running ? t('privacy.lock.unlocking') : t('privacy.lock.unlock')}
        </button>
        <small>{t('privacy.lock.localOnly')}</small>
      </form>
    </main>
  );
}
