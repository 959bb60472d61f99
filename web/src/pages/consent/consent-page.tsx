import { Ban, History, ShieldCheck, UserRoundCheck, type LucideIcon } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { useApp } from '../../app/context';
import { CONTACT_SYNC_APPLIED_EVENT } from '../../app/events';
import { AppClient } from '../../client/appClient';
import { useI18n } from '../../i18n/I18nProvider';
import { PageHeader } from '../../shared/PageHeader';
import { detailOrMessage } from '../../shared/errorText';
import { usePageFor } from '../../shared/usePageFor';
import { useQuery } from '../../shared/useQuery';
import { ConsentHistory } from './ConsentHistory';
import { CONSENT_PAGE_SIZE, readConsentDashboard, workingAccount } from './consentModel';
import { PolicyForm } from './PolicyForm';
import { RecordConsentForm } from './RecordConsentForm';
import { SuppressionForm } from './SuppressionForm';
import { SuppressionRegister } from './SuppressionRegister';

/** Where an action started: its notice or error shows beside that form. */
export type ConsentSource = 'policy' | 'record' | 'suppress' | 'reverse';
export interface ConsentOutcome {
  source: ConsentSource;
  kind: 'notice' | 'error';
  text: string;
  /** The error object, so a form can highlight the field the detail names. */
  failure?: unknown;
}

export function ConsentPage() {
  const { t, formatNumber } = useI18n();
  const { snapshot, refresh } = useApp();
  const account = workingAccount(snapshot);
  const [showReversed, setShowReversed] = useState(false);
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<ConsentOutcome | null>(null);
  const [policyDraft, setPolicyDraft] = useState<string | null>(null);

  const [historyPage, setHistoryPage] = useState(1);
  const [registerPage, setRegisterPage] = usePageFor(String(showReversed));
  const query = useQuery(
    useCallback(
      () => readConsentDashboard((page) => AppClient.getConsentDashboard(page, CONSENT_PAGE_SIZE, showReversed), historyPage, registerPage),
      [showReversed, historyPage, registerPage],
    ),
  );
  const { reload } = query;
  const dashboard = query.data ?? null;
  const policy = policyDraft ?? dashboard?.settings.unknownConsentPolicy ?? 'exclude';
  const loadError = query.error ? detailOrMessage(t, query.error) : '';

  useEffect(() => {
    window.addEventListener(CONTACT_SYNC_APPLIED_EVENT, reload);
    return () => window.removeEventListener(CONTACT_SYNC_APPLIED_EVENT, reload);
  }, [reload]);

  /**
   * Runs one action: busy while it runs; on success its notice beside the form used and a
   * reload; otherwise the error's detail there. Resolves true on success so the form resets.
   */
  const act = useCallback(
    async (source: ConsentSource, action: () => Promise<unknown>, notice: string, always?: () => void): Promise<boolean> => {
      setBusy(true);
      setOutcome(null);
      try {
        await action();
        setOutcome({ source, kind: 'notice', text: t(notice) });
        reload();
        return true;
      } catch (failure) {
        setOutcome({ source, kind: 'error', text: detailOrMessage(t, failure), failure });
        return false;
      } finally {
        always?.();
        setBusy(false);
      }
    },
    [reload, t],
  );
  const outcomeOf = (source: ConsentSource) => (outcome?.source === source ? outcome : null);

  if (!dashboard && !loadError) {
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
      {loadError ? (
        <div className="form-error" role="alert">
          {loadError}{' '}
          <button type="button" className="text-button" onClick={reload}>
            {t('common.retry')}
          </button>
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
            outcome={outcomeOf('policy')}
            onChange={setPolicyDraft}
            onSubmit={() =>
              act(
                'policy',
                async () => {
                  // The draft stays: it now equals the saved policy, and dropping it would show the
                  // old value until the dashboard is read again.
                  await AppClient.saveConsentSettings({ unknownConsentPolicy: policy });
                  await refresh();
                },
                'consent.noticePolicySaved',
              )
            }
          />
          <RecordConsentForm
            account={account}
            busy={busy}
            outcome={outcomeOf('record')}
            onSubmit={(input) =>
              act(
                'record',
                () => AppClient.recordConsent(input),
                // Without a contact the record is history only: say that no contact's state moved.
                input.contactId ? 'consent.noticeRecorded' : 'consent.noticeRecordedUnlinked',
              )
            }
          />
          <SuppressionForm
            account={account}
            busy={busy}
            outcome={outcomeOf('suppress')}
            onSubmit={(input) => act('suppress', () => AppClient.suppressDestination(input), 'consent.noticeSuppressed')}
          />
        </div>
        <div className="consent-tables">
          <ConsentHistory
            records={dashboard?.consentRecords ?? []}
            total={dashboard?.totalConsentRecords ?? 0}
            page={dashboard?.page ?? 1}
            onPage={setHistoryPage}
          />
          <SuppressionRegister
            rows={dashboard?.suppressions ?? []}
            total={dashboard?.totalSuppressions ?? 0}
            page={dashboard?.suppressionPage ?? 1}
            onPage={setRegisterPage}
            busy={busy}
            outcome={outcomeOf('reverse')}
            showReversed={showReversed}
            onShowReversed={setShowReversed}
            onReverse={(id, note, confirmed, close) =>
              void act('reverse', () => AppClient.reverseSuppression(id, note, confirmed), 'consent.noticeReversed', close)
            }
          />
        </div>
      </div>
    </div>
  );
}
