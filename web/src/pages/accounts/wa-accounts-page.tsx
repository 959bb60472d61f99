import {
  Activity, CircleHelp, CirclePlus, ExternalLink, Gauge, Link, Link2Off, MessageCircle, RefreshCw, ShieldCheck, Trash2, X,
} from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type FormEvent } from 'react';
import { useApp } from '../../app/context';
import { AppClient } from '../../client/appClient';
import { AppClientError } from '../../client/errors';
import { useI18n } from '../../i18n/I18nProvider';
import { coreDetailText } from '../../shared/errorText';
import { PageHeader } from '../../shared/PageHeader';
import { StatusPill } from '../../shared/StatusPill';
import { reportFieldProblems } from '../../shared/fieldChecks';
import {
  adapterStatusKey, canSubmit, capabilityKeys, connectionState, healthLevel, primaryAction, queued, reasonKey,
  transportKey, type AccountRecord, type DiagnosticsView, type HealthEntry,
} from './accountsModel';

const links = {
  wabaAccounts: 'https://business.facebook.com/settings/whatsapp-business-accounts',
  apps: 'https://developers.facebook.com/apps/',
  systemUsers: 'https://business.facebook.com/settings/system-users',
  setup: 'https://developers.facebook.com/docs/whatsapp/cloud-api/get-started',
};

type Notice = { tone: 'success' | 'error'; text: string } | null;

function MetaLink({ href, label }: { href: string; label: string }) {
  return (
    <a href={href} target="_blank" rel="noreferrer noopener" className="external-link">
      {label} <ExternalLink size={14} aria-hidden="true" />
    </a>
  );
}

export function WaAccountsPage() {
  const { t, formatDate, formatNumber } = useI18n();
  const { snapshot, refresh } = useApp();
  const accounts = snapshot.accounts as unknown as AccountRecord[];
  const [createOpen, setCreateOpen] = useState(false);
  const [helpOpen, setHelpOpen] = useState(false);
  const [form, setForm] = useState({ displayName: '', wabaId: '', phoneNumberId: '' });
  const [hasToken, setHasToken] = useState(false);
  const tokenBox = useRef<HTMLInputElement>(null);
  const [working, setWorking] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<string | null>(null);
  const [diagnostics, setDiagnostics] = useState<DiagnosticsView | null>(null);
  const [health, setHealth] = useState<HealthEntry[]>([]);
  const [notice, setNotice] = useState<Notice>(null);

  const errorText = useCallback(
    (error: unknown) =>
      error instanceof AppClientError
        ? (error.dto.detailSafe ? coreDetailText(t, error.dto.detailSafe) : '') || t(error.dto.messageKey) || t('accounts.actionFailed')
        : t('accounts.actionFailed'),
    [t],
  );

  const loadHealth = useCallback(async () => {
    try {
      setHealth((await AppClient.listAccountSendingHealth()) as HealthEntry[]);
    } catch {
      setNotice({ tone: 'error', text: t('accounts.healthLoadFailed') });
    }
  }, [t]);

  useEffect(() => {
    // Loads once on open: the state is set after the awaited answer, not during the effect.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void loadHealth();
  }, [loadHealth]);

  useEffect(() => {
    if (!helpOpen) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setHelpOpen(false);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [helpOpen]);

  const runAction = async (accountId: string, action: () => Promise<unknown>, after?: () => void) => {
    setWorking(accountId);
    setNotice(null);
    try {
      await action();
      after?.();
      setNotice({ tone: 'success', text: t('accounts.stateUpdated') });
    } catch (error) {
      setNotice({ tone: 'error', text: errorText(error) });
    } finally {
      await Promise.all([refresh(), loadHealth()]);
      setWorking(null);
    }
  };

  const primary = (account: AccountRecord) => {
    const kind = primaryAction(account.connectionState);
    const call =
      kind === 'disconnect'
        ? () => AppClient.disconnectMessagingAccount(account.id)
        : kind === 'connect'
          ? () => AppClient.connectMessagingAccount(account.id)
          : () => AppClient.reconnectMessagingAccount(account.id);
    return { kind, call };
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!reportFieldProblems(event.currentTarget as HTMLFormElement, t)) return;
    const token = tokenBox.current?.value ?? '';
    setWorking('create');
    setNotice(null);
    try {
      await AppClient.createMetaCloudAccount({ ...form, accessToken: token });
      setForm({ displayName: '', wabaId: '', phoneNumberId: '' });
      setCreateOpen(false);
      await Promise.all([refresh(), loadHealth()]);
      setNotice({ tone: 'success', text: t('accounts.created') });
    } catch (error) {
      setNotice({ tone: 'error', text: errorText(error) });
    } finally {
      if (tokenBox.current) tokenBox.current.value = '';
      setHasToken(false);
      setWorking(null);
    }
  };

  const showDiagnostics = async (accountId: string) => {
    setWorking(accountId);
    setNotice(null);
    try {
      setDiagnostics((await AppClient.messagingAccountDiagnostics(accountId)) as DiagnosticsView);
    } catch {
      setNotice({ tone: 'error', text: t('accounts.diagnosticsFailed') });
    } finally {
      setWorking(null);
    }
  };

  const remove = (accountId: string) =>
    runAction(
      accountId,
      () => AppClient.removeMessagingAccount(accountId, true),
      () => {
        setConfirming(null);
        setDiagnostics((d) => (d && d.account.id === accountId ? null : d));
      },
    );

  return (
    <section className="accounts-page page-stack">
      <PageHeader
        title={t('nav.waAccounts')}
        subtitle={t('accounts.intro')}
        actions={
          <button type="button" className="button button-primary" onClick={() => setCreateOpen(true)}>
            <CirclePlus size={18} aria-hidden="true" /> {t('accounts.add')}
          </button>
        }
      />
      <p className="info-box">
        <ShieldCheck size={18} aria-hidden="true" /> {t('accounts.disclaimer')}
      </p>

      {createOpen ? (
        <section className="surface account-create" aria-labelledby="account-create-title">
          <header className="panel-header">
            <h2 id="account-create-title">{t('accounts.createTitle')}</h2>
            <button
              type="button"
              className="icon-button"
              aria-label={t('accounts.close')}
              onClick={() => {
                setCreateOpen(false);
                setHelpOpen(false);
              }}
            >
              <X size={18} aria-hidden="true" />
            </button>
          </header>
          <p>{t('accounts.createIntro')}</p>
          <p className="account-create-links">
            <MetaLink href={links.wabaAccounts} label={t('accounts.linkFindWaba')} />
            <button type="button" className="button button-secondary" onClick={() => setHelpOpen(true)}>
              <CircleHelp size={16} aria-hidden="true" /> {t('accounts.howTo')}
            </button>
            <span className="muted">{t('accounts.graphManaged')}</span>
          </p>
          <form onSubmit={submit} className="form-grid" noValidate>
            <label>
              {t('accounts.fieldDisplayName')}
              <input
                required
                maxLength={80}
                value={form.displayName}
                onChange={(e) => setForm({ ...form, displayName: e.target.value })}
              />
            </label>
            <label>
              {t('accounts.fieldWabaId')}
              <input
                required
                inputMode="numeric"
                pattern="[0-9]{5,32}"
                data-hint="accounts.check.digits"
                maxLength={32}
                value={form.wabaId}
                onChange={(e) => setForm({ ...form, wabaId: e.target.value })}
              />
            </label>
            <label>
              {t('accounts.fieldPhoneNumberId')}
              <input
                required
                inputMode="numeric"
                pattern="[0-9]{5,32}"
                data-hint="accounts.check.digits"
                maxLength={32}
                value={form.phoneNumberId}
                onChange={(e) => setForm({ ...form, phoneNumberId: e.target.value })}
              />
            </label>
            <label>
              {t('accounts.fieldAccessToken')}
              <input
                ref={tokenBox}
                type="password"
                required
                minLength={20}
                maxLength={4096}
                autoComplete="off"
                spellCheck={false}
                onChange={(e) => setHasToken(e.target.value !== '')}
              />
            </label>
            <p className="muted">{t('accounts.tokenNote')}</p>
            <p className="muted">{t('accounts.outboundNote')}</p>
            <button type="submit" className="button button-primary" disabled={!canSubmit(form, hasToken, working === 'create')}>
              {working === 'create' ? t('accounts.validating') : t('accounts.submit')}
            </button>
          </form>
        </section>
      ) : null}

      {helpOpen ? (
        <div className="modal-backdrop" onPointerDown={(e) => e.target === e.currentTarget && setHelpOpen(false)}>
          <section className="modal-card" role="dialog" aria-modal="true" aria-labelledby="account-help-title">
            <h2 id="account-help-title">{t('accounts.helpTitle')}</h2>
            <p>{t('accounts.helpIntro')}</p>
            <ol className="help-steps">
              {([
                ['1', links.wabaAccounts, 'accounts.linkWabaAccounts'],
                ['2', links.apps, 'accounts.linkApps'],
                ['3', links.systemUsers, 'accounts.linkSystemUsers'],
                ['4', links.setup, 'accounts.linkSetup'],
              ] as const).map(([n, href, label]) => (
                <li key={n}>
                  <strong>{t(`accounts.step${n}Title`)}</strong>
                  <p>{t(`accounts.step${n}Text`)}</p>
                  <MetaLink href={href} label={t(label)} />
                </li>
              ))}
            </ol>
            <p className="info-box">
              <ShieldCheck size={18} aria-hidden="true" /> {t('accounts.securityNote')}
            </p>
            <div className="dialog-actions">
              <button type="button" className="button button-secondary" onClick={() => setHelpOpen(false)}>
                {t('accounts.close')}
              </button>
            </div>
          </section>
        </div>
      ) : null}

      {notice ? (
        <p
          className={notice.tone === 'error' ? 'account-notice account-notice-error' : 'account-notice'}
          role={notice.tone === 'error' ? 'alert' : 'status'}
        >
          {notice.text}
        </p>
      ) : null}

      {accounts.length === 0 ? (
        <p className="empty-note">
          <MessageCircle size={18} aria-hidden="true" /> {t('accounts.none')}
        </p>
      ) : (
        <div className="account-cards">
          {accounts.map((account) => {
            const state = connectionState(account.connectionState);
            const entry = health.find((h) => h.accountId === account.id);
            const busy = working === account.id;
            const { kind, call } = primary(account);
            return (
              <article key={account.id} className="surface account-card" aria-label={account.displayName}>
                <header className="account-card-header">
                  <MessageCircle size={22} aria-hidden="true" />
                  <div>
                    <h2>{account.displayName}</h2>
                    <p className="account-identity">{account.identityDisplay ?? t('common.notConfigured')}</p>
                  </div>
                  <StatusPill tone={state.tone}>{t(state.key)}</StatusPill>
                </header>
                <dl className="account-facts">
                  <dt>{t('accounts.transport')}</dt>
                  <dd>{t(transportKey(account.transportType))}</dd>
                  <dt>{t('accounts.lastConnected')}</dt>
                  <dd>{account.lastConnectedAt ? formatDate(account.lastConnectedAt) : t('accounts.never')}</dd>
                  <dt>{t('accounts.lastError')}</dt>
                  <dd>{account.lastErrorCode ?? t('accounts.noneValue')}</dd>
                  {account.metaCloud ? (
                    <>
                      <dt>{t('accounts.fieldWabaId')}</dt>
                      <dd>{account.metaCloud.wabaId}</dd>
                      <dt>{t('accounts.fieldPhoneNumberId')}</dt>
                      <dd>{account.metaCloud.phoneNumberId}</dd>
                      <dt>{t('accounts.graphVersion')}</dt>
                      <dd>{account.metaCloud.graphApiVersion}</dd>
                    </>
                  ) : null}
                </dl>
                {entry ? (
                  <section className="account-health">
                    <h3>
                      <Gauge size={16} aria-hidden="true" /> {t('accounts.healthTitle')}
                    </h3>
                    <StatusPill tone={healthLevel(entry.level).tone}>{t(healthLevel(entry.level).key)}</StatusPill>
                    <p>{`${t('accounts.localHeuristic')}: ${entry.localHeuristicScore}/100`}</p>
                    <dl className="account-figures">
                      <dt>{t('accounts.failureRate')}</dt>
                      <dd>{`${formatNumber(entry.metrics.failureRatePercent ?? 0)}%`}</dd>
                      <dt>{t('accounts.replies')}</dt>
                      <dd>{formatNumber(entry.metrics.replies)}</dd>
                      <dt>{t('accounts.optOuts')}</dt>
                      <dd>{formatNumber(entry.metrics.optOuts)}</dd>
                      <dt>{t('accounts.unknownConsent')}</dt>
                      <dd>{formatNumber(entry.metrics.unknownConsent)}</dd>
                      <dt>{t('accounts.queued')}</dt>
                      <dd>{formatNumber(queued(entry))}</dd>
                      <dt>{t('accounts.paused')}</dt>
                      <dd>{formatNumber(entry.metrics.queuePaused)}</dd>
                    </dl>
                    {entry.reasons.length > 0 ? (
                      <ul className="account-reasons">
                        {entry.reasons.map((r) => (
                          <li key={r}>{t(reasonKey(r))}</li>
                        ))}
                      </ul>
                    ) : null}
                  </section>
                ) : null}
                <ul className="capability-chips" aria-label={t('accounts.capabilities')}>
                  {capabilityKeys.map(([flag, key]) => (
                    <li key={flag} className={account.capabilities?.[flag] ? 'capability-on' : undefined}>
                      {t(key)}
                    </li>
                  ))}
                </ul>
                <div className="account-actions">
                  <button type="button" className="button button-primary" disabled={busy} onClick={() => runAction(account.id, call)}>
                    {kind === 'disconnect' ? <Link2Off size={16} aria-hidden="true" /> : kind === 'connect' ? <Link size={16} aria-hidden="true" /> : <RefreshCw size={16} aria-hidden="true" />}{' '}
                    {t(kind === 'disconnect' ? 'accounts.disconnect' : kind === 'connect' ? 'accounts.connect' : 'accounts.reconnect')}
                  </button>
                  <button type="button" className="button button-secondary" disabled={busy} onClick={() => showDiagnostics(account.id)}>
                    <Activity size={16} aria-hidden="true" /> {t('accounts.diagnostics')}
                  </button>
                  <button type="button" className="button button-danger" disabled={busy} onClick={() => setConfirming(account.id)}>
                    <Trash2 size={16} aria-hidden="true" /> {t('accounts.remove')}
                  </button>
                </div>
                {confirming === account.id ? (
                  <div className="account-confirm" role="alert">
                    <p>{t('accounts.removeConfirm')}</p>
                    <button type="button" className="button button-secondary" onClick={() => setConfirming(null)}>
                      {t('accounts.cancel')}
                    </button>
                    <button type="button" className="button button-danger" disabled={busy} onClick={() => remove(account.id)}>
                      {t('accounts.removeAccount')}
                    </button>
                  </div>
                ) : null}
              </article>
            );
          })}
        </div>
      )}

      {diagnostics ? (
        <section className="surface account-diagnostics" aria-labelledby="account-diagnostics-title">
          <header className="panel-header">
            <h2 id="account-diagnostics-title">{t('accounts.diagnosticsTitle')}</h2>
            <button type="button" className="icon-button" aria-label={t('accounts.close')} onClick={() => setDiagnostics(null)}>
              <X size={18} aria-hidden="true" />
            </button>
          </header>
          <dl className="account-facts">
            <dt>{t('accounts.adapterStatus')}</dt>
            <dd>{t(adapterStatusKey(diagnostics.adapter.status))}</dd>
            <dt>{t('accounts.diagnosticCode')}</dt>
            <dd>{diagnostics.adapter.detailCode ?? t('accounts.noneValue')}</dd>
          </dl>
          <h3>{t('accounts.recentEvents')}</h3>
          <ul className="account-events">
            {diagnostics.recentEvents.map((e, i) => (
              <li key={i}>
                {t(connectionState(e.state).key)} · {e.errorCode ?? t('accounts.noneValue')} · {formatDate(e.occurredAt)}
              </li>
            ))}
          </ul>
        </section>
      ) : null}
    </section>
  );
}
