import { Ban, History, ShieldCheck, UserRoundCheck, type LucideIcon } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { useApp } from '../../app/context';
import { CONTACT_SYNC_APPLIED_EVENT } from '../../app/events';
import { AppClient } from '../../client/appClient';
import { AppClientError } from '../../client/errors';
import { useI18n } from '../../i18n/I18nProvider';
import { PageHeader } from '../../shared/PageHeader';
import { useLatestRequest } from '../../shared/useLatestRequest';
import { ConsentHistory } from './ConsentHistory';
import { type ConsentDashboard, type ContactOption, workingAccount } from './consentModel';
import { PolicyForm } from './PolicyForm';
import { RecordConsentForm } from './RecordConsentForm';
import { SuppressionForm } from './SuppressionForm';
import { SuppressionRegister } from './SuppressionRegister';

function errorKeyOf(failure: unknown): string {
  if (failure instanceof AppClientError && failure.dto.messageKey.startsWith('errors.')) return failure.dto.messageKey;
  return 'errors.internal';
}

function contactOptions(answer: unknown): ContactOption[] {
  const data = (answer as { data?: unknown } | null)?.data;
  if (!Array.isArray(data)) return [];
  return data.map((row: { id: string; displayName: string; phone?: string | null }) => ({
    id: row.id,
    displayName: row.displayName,
    phone: row.phone ?? null,
  }));
}

export function ConsentPage() {
  const { t, formatNumber } = useI18n();
  const { snapshot, refresh } = useApp();
  const account = workingAccount(snapshot);
  const [dashboard, setDashboard] = useState<ConsentDashboard | null>(null);
  const [contacts, setContacts] = useState<ContactOption[]>([]);
  const [showReversed, setShowReversed] = useState(false);
  const [loading, setLoading] = useState(true);
  const [busy, setBusy] = useState(false);
  const [errorKey, setErrorKey] = useState('');
  const [noticeKey, setNoticeKey] = useState('');
  const [policy, setPolicy] = useState('exclude');
  const begin = useLatestRequest();

  const load = useCallback(async () => {
    const isCurrent = begin();
    setLoading(true);
    setErrorKey('');
    try {
      const [next, people] = await Promise.all([
        AppClient.getConsentDashboard(1, 50, showReversed) as Promise<ConsentDashboard>,
        AppClient.listContacts({ page: 1, pageSize: 100, lifecycleState: 'active' }),
      ]);
      if (!isCurrent()) return;
      setDashboard(next);
      setContacts(contactOptions(people));
      setPolicy(next.settings.unknownConsentPolicy);
    } catch (failure) {
      if (isCurrent()) setErrorKey(errorKeyOf(failure));
    } finally {
      if (isCurrent()) setLoading(false);
    }
  }, [begin, showReversed]);

  useEffect(() => {
    void load();
    const onSync = () => void load();
    window.addEventListener(CONTACT_SYNC_APPLIED_EVENT, onSync);
    return () => window.removeEventListener(CONTACT_SYNC_APPLIED_EVENT, onSync);
  }, [load]);

  /** Runs one action: busy while it runs, its notice and a reload on success, its error otherwise. */
  const act = useCallback(
    async (action: () => Promise<unknown>, notice: string, always?: () => void) => {
      setBusy(true);
      setErrorKey('');
      setNoticeKey('');
      try {
        await action();
        setNoticeKey(notice);
        void load();
      } catch (failure) {
        setErrorKey(errorKeyOf(failure));
      } finally {
        always?.();
        setBusy(false);
      }
    },
    [load],
  );

  if (loading && !dashboard && !errorKey) {
    return (
      <div className="consent-page page" role="status">
        {t('common.loading')}
      </div>
    );
  }

  const summary = dashboard?.summary;
  const metrics: [LucideIcon, number, string][] = [
    [UserRoundCheck, summary?.optedIn ?? 0, t('consent.metricOptedIn')],
    [History, summary?.unknown ?? 0, t('consent.metricUnknown')],
    [Ban, summary?.optedOut ?? 0, t('consent.metricOptedOut')],
    [ShieldCheck, summary?.activeSuppressions ?? 0, t('consent.metricSuppressions')],
  ];

  return (
    <div className="consent-page page-stack">
      <PageHeader title={t('consent.title')} subtitle={t('consent.subtitle')} />
      {errorKey ? (
        <div className="form-error" role="alert">
          {t(errorKey) || t('errors.internal')}
        </div>
      ) : null}
      {noticeKey ? (
        <div className="inline-success consent-notice" role="status">
          {t(noticeKey)}
        </div>
      ) : null}

      <section className="consent-metrics" aria-label={t('consent.summaryLabel')}>
        {metrics.map(([Icon, value, label]) => (
          <div className="consent-metric surface" key={label}>
            <Icon size={20} aria-hidden="true" />
            <div>
              <strong>{formatNumber(value)}</strong>
              <span>{label}</span>
            </div>
          </div>
        ))}
      </section>

      <div className="consent-workspace-grid">
        <div className="consent-forms">
          <PolicyForm
            policy={policy}
            busy={busy}
            onChange={setPolicy}
            onSubmit={() =>
              act(async () => {
                await AppClient.saveConsentSettings({ unknownConsentPolicy: policy });
                await refresh();
              }, 'consent.noticePolicySaved')
            }
          />
          <RecordConsentForm
            account={account}
            contacts={contacts}
            busy={busy}
            onSubmit={(input) => act(() => AppClient.recordConsent(input), 'consent.noticeRecorded')}
          />
          <SuppressionForm
            account={account}
            contacts={contacts}
            busy={busy}
            onSubmit={(input) => act(() => AppClient.suppressDestination(input), 'consent.noticeSuppressed')}
          />
        </div>
        <div className="consent-tables">
          <ConsentHistory records={dashboard?.consentRecords ?? []} total={dashboard?.totalConsentRecords ?? 0} />
          <SuppressionRegister
            rows={dashboard?.suppressions ?? []}
            busy={busy}
            showReversed={showReversed}
            onShowReversed={setShowReversed}
            onReverse={(id, note, confirmed, close) =>
              act(() => AppClient.reverseSuppression(id, note, confirmed), 'consent.noticeReversed', close)
            }
          />
        </div>
      </div>
    </div>
  );
}
