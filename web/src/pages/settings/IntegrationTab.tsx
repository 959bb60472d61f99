import { RefreshCw, ShieldCheck } from 'lucide-react';
import { useEffect, useState } from 'react';
import { raiseContactSyncApplied, syncChangedContacts } from '../../app/events';
import { AppClient } from '../../client/appClient';
import type { ContactSyncStatus } from '../../client/types';
import { fillPlaceholders } from '../../i18n/format';
import { useI18n } from '../../i18n/I18nProvider';
import { coreDetailText } from '../../shared/errorText';
import { Switch } from '../../shared/Switch';
import { enableOutcomeText, syncOutcomeText } from './contactSyncModel';

const peerIcon = (appId: string) => `/assets/${appId}-icon.png`;

export function IntegrationTab() {
  const i18n = useI18n();
  const { t, formatDate } = i18n;
  const [status, setStatus] = useState<ContactSyncStatus | null>(null);
  const [loadFailed, setLoadFailed] = useState(false);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState('');

  const reload = async () => setStatus(await AppClient.contactSyncStatus());

  useEffect(() => {
    let live = true;
    AppClient.contactSyncStatus().then(
      (next) => live && setStatus(next),
      () => live && setLoadFailed(true),
    );
    return () => {
      live = false;
    };
  }, []);

  const change = async (mode: string, appId: string | null, enabled: boolean | null) => {
    if (busy || !status) return;
    setBusy(true);
    setMessage('');
    try {
      setStatus(await AppClient.updateContactSync(mode, appId, enabled));
      const result = await AppClient.runContactSync(true);
      await reload();
      // Turning a companion on runs the first sync: say what it shared, or the next
      // "Sync now" would be the first thing to speak, with nothing left to publish.
      if (enabled) setMessage(enableOutcomeText(i18n, mode, result));
      if (syncChangedContacts(result)) raiseContactSyncApplied();
    } catch {
      await reload().catch(() => undefined);
      setMessage(t('contactSync.saveError'));
    } finally {
      setBusy(false);
    }
  };

  const syncNow = async () => {
    setBusy(true);
    setMessage('');
    try {
      const result = await AppClient.runContactSync(false);
      await reload();
      setMessage(syncOutcomeText(i18n, result));
      raiseContactSyncApplied();
    } catch {
      await reload().catch(() => undefined);
      setMessage(t('contactSync.runError'));
    } finally {
      setBusy(false);
    }
  };

  if (!status) {
    return (
      <div className="contact-sync-settings">
        <p className="contact-sync-loading">{loadFailed ? t('contactSync.loadError') : t('common.loading')}</p>
      </div>
    );
  }

  const detected = status.peers.filter((peer) => peer.detected);
  const anyEnabled = status.peers.some((peer) => peer.enabled);

  return (
    <div className="contact-sync-settings">
      <div className="contact-sync-heading">
        <div>
          <h2>{t('contactSync.title')}</h2>
          <p>{t('contactSync.description')}</p>
        </div>
        <div className="contact-sync-icons" aria-label={t('contactSync.detectedApps')}>
          {detected.map((peer) => (
            <span key={peer.appId} className={`contact-sync-icon ${peer.appId}`} title={peer.name}>
              <img src={peerIcon(peer.appId)} alt="" />
            </span>
          ))}
        </div>
      </div>
      {detected.length === 0 ? (
        <p className="contact-sync-empty">{t('contactSync.noneDetected')}</p>
      ) : (
        <div className="contact-sync-peers">
          {status.peers.map((peer) => (
            <div key={peer.appId} className="contact-sync-peer">
              <img src={peerIcon(peer.appId)} alt="" />
              <div>
                <strong>{peer.name}</strong>
                <small>{peer.detected ? t('contactSync.detected') : t('contactSync.notDetected')}</small>
              </div>
              <Switch
                checked={peer.enabled}
                disabled={busy || !peer.detected}
                label={fillPlaceholders(t('contactSync.syncWith'), { app: peer.name })}
                onChange={(enabled) => void change(status.mode, peer.appId, enabled)}
              />
            </div>
          ))}
        </div>
      )}
      <fieldset className="contact-sync-modes">
        <legend>{t('contactSync.mode')}</legend>
        {(['manual', 'live'] as const).map((mode) => (
          <label key={mode} className={status.mode === mode ? 'selected' : undefined}>
            <input
              type="radio"
              name="contact-sync-mode"
              value={mode}
              checked={status.mode === mode}
              onChange={() => void change(mode, null, null)}
            />
            <strong>{t(`contactSync.${mode}`)}</strong>
            <small>{t(`contactSync.${mode}Detail`)}</small>
          </label>
        ))}
      </fieldset>
      <div className="contact-sync-actions">
        <button type="button" className="button button-primary" disabled={busy || !anyEnabled} onClick={() => void syncNow()}>
          <RefreshCw size={16} aria-hidden="true" className={busy ? 'spin' : undefined} />
          {busy ? t('contactSync.syncing') : t('contactSync.syncNow')}
        </button>
        <small>
          {status.lastSyncAt !== null
            ? fillPlaceholders(t('contactSync.lastSync'), { date: formatDate(status.lastSyncAt) })
            : t('contactSync.neverSynced')}
        </small>
      </div>
      <p className="contact-sync-security">
        <ShieldCheck size={16} aria-hidden="true" />
        {t('contactSync.localOnly')}
      </p>
      {status.lastError ? (
        <p className="contact-sync-message" role="alert">
          {fillPlaceholders(t('contactSync.lastError'), { error: coreDetailText(t, status.lastError) })}
        </p>
      ) : null}
      {message ? (
        <p className="contact-sync-message" role="status">
          {message}
        </p>
      ) : null}
    </div>
  );
}
