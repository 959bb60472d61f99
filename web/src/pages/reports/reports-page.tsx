import { ChartColumn, ChevronRight } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useApp } from '../../app/context';
import { AppClient } from '../../client/appClient';
import { useI18n } from '../../i18n/I18nProvider';
import { EmptyState } from '../../shared/EmptyState';
import { detailOrKey } from '../../shared/errorText';
import { PageHeader } from '../../shared/PageHeader';
import { Pager } from '../../shared/Pager';
import { fetchNonEmptyPage } from '../../shared/paging';
import { usePageFor } from '../../shared/usePageFor';
import { StatusPill } from '../../shared/StatusPill';
import { listStatusTone, reportProgressPercent, statusKey } from '../campaigns/campaignModel';
import type { CampaignReportDetail, CampaignReportPage, CampaignReportSummary } from '../campaigns/campaignTypes';
import { CampaignReportView } from './campaign-report';

const REPORT_LIST_SIZE = 50;

export function ReportsPage() {
  const { t, locale, formatNumber } = useI18n();
  const { snapshot } = useApp();
  const accountId = snapshot.account.id ?? undefined;
  const [entries, setEntries] = useState<CampaignReportSummary[]>([]);
  const [listPage, setListPage] = usePageFor(accountId ?? '');
  const [shown, setShown] = useState({ page: 1, total: 0 });
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState('');
  const [report, setReport] = useState<CampaignReportDetail | null>(null);
  const latest = useRef(0);

  const load = useCallback(async () => {
    const ticket = ++latest.current;
    try {
      const page = await fetchNonEmptyPage<CampaignReportSummary, CampaignReportPage>(
        (at) => AppClient.listCampaignReports(at, REPORT_LIST_SIZE, accountId) as unknown as Promise<CampaignReportPage>,
        listPage,
      );
      if (ticket !== latest.current) return;
      setEntries(page.data);
      setShown({ page: page.page, total: page.total });
      setError('');
    } catch (failure) {
      if (ticket === latest.current) setError(detailOrKey(t, failure, 'errors.database'));
    } finally {
      if (ticket === latest.current) setLoading(false);
    }
  }, [accountId, listPage, t]);

  useEffect(() => {
    // Reads on open and when the account changes; state is set after the awaited answer.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void load();
    return () => {
      latest.current += 1;
    };
  }, [load]);

  const open = async (campaignId: string) => {
    setLoading(true);
    setError('');
    try {
      setReport((await AppClient.getCampaignReport(campaignId, 1, 100)) as unknown as CampaignReportDetail);
    } catch (failure) {
      setError(detailOrKey(t, failure, 'errors.database'));
    } finally {
      setLoading(false);
    }
  };

  if (report) {
    return (
      <div className="reports-page page-stack">
        <CampaignReportView
          report={report}
          onClose={() => {
            setReport(null);
            void load();
          }}
        />
      </div>
    );
  }

  const day = new Intl.DateTimeFormat(locale, { dateStyle: 'medium' });
  return (
    <div className="reports-page page-stack">
      <PageHeader title={t('reports.title')} subtitle={t('reports.subtitle')} />
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
      {!loading && entries.length === 0 ? (
        <section className="surface">
          <EmptyState icon={ChartColumn} title={t('reports.empty')} detail={t('reports.emptyHelp')} />
        </section>
      ) : (
        <section className="surface reports-list" aria-label={t('reports.title')} aria-busy={loading}>
          {entries.map((entry) => {
            const campaign = entry.campaign;
            const owner =
              entry.reportKind === 'occasion'
                ? `${t('reports.occasion')} · ${entry.occasionRuleName ?? campaign.accountName}`
                : campaign.accountName;
            const progress = reportProgressPercent(entry);
            return (
              <button type="button" key={campaign.id} className="reports-list-row" disabled={loading} onClick={() => void open(campaign.id)}>
                <span className="reports-list-identity">
                  <strong>{campaign.name}</strong>
                  <small>
                    {owner} · {day.format(new Date(campaign.updatedAt))}
                  </small>
                </span>
                <StatusPill tone={listStatusTone(campaign.status)}>{t(statusKey(campaign.status))}</StatusPill>
                <span className="report-list-metrics">
                  <span>
                    <strong>{formatNumber(entry.acknowledged)}</strong> <small>{t('reports.accepted')}</small>
                  </span>
                  <span>
                    <strong>{formatNumber(entry.failed)}</strong> <small>{t('reports.failed')}</small>
                  </span>
                  <span>
                    <strong>{formatNumber(entry.pending)}</strong> <small>{t('reports.pending')}</small>
                  </span>
                </span>
                <span className="report-list-progress" aria-label={`${progress}%`}>
                  <i>
                    <b style={{ width: `${progress}%` }} />
                  </i>
                  <small>{progress}%</small>
                </span>
                <ChevronRight size={17} aria-hidden="true" />
              </button>
            );
          })}
          <Pager page={shown.page} pageSize={REPORT_LIST_SIZE} total={shown.total} onPage={setListPage} />
        </section>
      )}
    </div>
  );
}
