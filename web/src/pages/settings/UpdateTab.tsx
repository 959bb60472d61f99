import { CircleAlert, CircleCheck, Download, LoaderCircle, RefreshCw, ShieldCheck, Sparkles } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { UPDATE_STATUS_EVENT } from '../../app/events';
import { AppClient } from '../../client/appClient';
import type { UpdateStatusDto } from '../../client/types';
import { useI18n } from '../../i18n/I18nProvider';
import { parsePublishedAt, updateResultKind } from './updateModel';

type Action = 'loading' | 'checking' | 'ignoring' | 'clearing' | 'opening' | null;

const resultCards = {
  ignored: { icon: ShieldCheck, title: 'update.ignoredTitle', detail: 'update.ignoredDetail' },
  available: { icon: Sparkles, title: 'update.availableTitle', detail: 'update.availableDetail' },
  current: { icon: CircleCheck, title: 'update.upToDateTitle', detail: 'update.upToDateDetail' },
  error: { icon: CircleAlert, title: 'update.errorTitle', detail: 'update.errorDetail' },
  'not-checked': { icon: RefreshCw, title: 'update.notCheckedTitle', detail: 'update.notCheckedDetail' },
} as const;

export function UpdateTab() {
  const { t, formatDate } = useI18n();
  const [status, setStatus] = useState<UpdateStatusDto | null>(null);
  const [action, setAction] = useState<Action>('loading');
  const [failed, setFailed] = useState(false);

  const load = useCallback(async () => {
    setAction('loading');
    setFailed(false);
    try {
      setStatus(await AppClient.getUpdateStatus());
    } catch {
      setFailed(true);
    } finally {
      setAction(null);
    }
  }, []);

  useEffect(() => {
    let live = true;
    AppClient.getUpdateStatus()
      .then(
        (next) => live && setStatus(next),
        () => live && setFailed(true),
      )
      .finally(() => live && setAction(null));
    const onStatus = (event: Event) => setStatus((event as CustomEvent<UpdateStatusDto>).detail);
    window.addEventListener(UPDATE_STATUS_EVENT, onStatus);
    return () => {
      live = false;
      window.removeEventListener(UPDATE_STATUS_EVENT, onStatus);
    };
  }, []);

  const run = async (next: Exclude<Action, 'loading' | null>) => {
    setAction(next);
    setFailed(false);
    try {
      if (next === 'checking') setStatus(await AppClient.checkForUpdates(true));
      else if (next === 'ignoring' && status?.latestVersion) setStatus(await AppClient.ignoreUpdateVersion(status.latestVersion));
      else if (next === 'clearing') setStatus(await AppClient.clearIgnoredUpdate());
      else if (next === 'opening') await AppClient.openUpdateDownload();
    } catch {
      setFailed(true);
    } finally {
      setAction(null);
    }
  };

  if (!status) {
    return (
      <div className="software-update-settings">
        <div className="update-loading" role="status">
          <LoaderCircle size={36} aria-hidden="true" className={action === 'loading' ? 'spin' : undefined} />
          <span>{failed ? t('update.actionError') : t('update.loading')}</span>
          {failed ? (
            <button type="button" className="button button-secondary" onClick={() => void load()}>
              <RefreshCw size={16} aria-hidden="true" />
              {t('common.retry')}
            </button>
          ) : null}
        </div>
      </div>
    );
  }

  const kind = updateResultKind(status);
  const card = resultCards[kind];
  const CardIcon = card.icon;
  const published = status.latestVersion ? parsePublishedAt(status.publishedAt) : null;
  const groups = [
    { key: 'update.notesAdded', lines: status.notes?.added ?? [] },
    { key: 'update.notesUpdated', lines: status.notes?.updated ?? [] },
    { key: 'update.notesFixed', lines: status.notes?.fixed ?? [] },
  ].filter((group) => group.lines.length > 0);
  const busy = action !== null;

  return (
    <div className="software-update-settings">
      <div className="update-heading settings-section-heading">
        <span className="settings-icon">
          <RefreshCw size={22} aria-hidden="true" />
        </span>
        <div>
          <h2>{t('update.title')}</h2>
          <p>{t('update.description')}</p>
        </div>
      </div>
      <dl className="update-summary" aria-label={t('update.versionSummary')}>
        <div>
          <dt>{t('update.currentVersion')}</dt>
          <dd>v{status.currentVersion}</dd>
        </div>
        <div>
          <dt>{t('update.latestVersion')}</dt>
          <dd>{status.latestVersion ? `v${status.latestVersion}` : t('update.notAvailable')}</dd>
        </div>
        <div>
          <dt>{t('update.channel')}</dt>
          <dd>{t('update.stable')}</dd>
        </div>
        <div>
          <dt>{t('update.lastChecked')}</dt>
          <dd>{status.lastCheckedAt !== null ? formatDate(status.lastCheckedAt) : t('update.neverChecked')}</dd>
        </div>
      </dl>
      <section className={`update-result update-result-${kind}`} aria-live="polite">
        <span className="update-result-icon">
          <CardIcon size={22} aria-hidden="true" />
        </span>
        <div>
          <strong>{t(card.title)}</strong>
          <p>{t(card.detail)}</p>
          {published !== null ? (
            <small>
              {t('update.publishedAt')}: {formatDate(published)}
            </small>
          ) : null}
        </div>
      </section>
      {groups.length > 0 ? (
        <section className="update-release-notes" aria-labelledby="update-notes-title">
          <h3 id="update-notes-title">{t('update.releaseNotes')}</h3>
          <div className="update-release-groups">
            {groups.map((group) => (
              <div key={group.key}>
                <h4>{t(group.key)}</h4>
                <ul>
                  {group.lines.map((line, index) => (
                    <li key={index}>{line}</li>
                  ))}
                </ul>
              </div>
            ))}
          </div>
        </section>
      ) : null}
      <div className="update-actions">
        <button type="button" className="button button-secondary" disabled={busy} onClick={() => void run('checking')}>
          {action === 'checking' ? (
            <LoaderCircle size={16} aria-hidden="true" className="spin" />
          ) : (
            <RefreshCw size={16} aria-hidden="true" />
          )}
          {action === 'checking' ? t('update.checking') : t('update.checkNow')}
        </button>
        {status.updateAvailable ? (
          <button type="button" className="button button-primary" disabled={busy} onClick={() => void run('opening')}>
            <Download size={16} aria-hidden="true" />
            {t('update.openDownload')}
          </button>
        ) : null}
        {status.updateAvailable && !status.ignored ? (
          <button type="button" className="button button-ghost" disabled={busy} onClick={() => void run('ignoring')}>
            {t('update.ignoreVersion')}
          </button>
        ) : null}
        {status.ignored ? (
          <button type="button" className="button button-ghost" disabled={busy} onClick={() => void run('clearing')}>
            {t('update.showAgain')}
          </button>
        ) : null}
      </div>
      <p className="update-safety-note">
        <ShieldCheck size={16} aria-hidden="true" />
        {t('update.safeNotice')}
      </p>
      {failed ? (
        <p className="error-text" role="alert">
          {t('update.actionError')}
        </p>
      ) : null}
    </div>
  );
}
