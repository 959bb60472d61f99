import { History } from 'lucide-react';
import { useI18n } from '../../i18n/I18nProvider';
import { EmptyState } from '../../shared/EmptyState';
import { Pager } from '../../shared/Pager';
import { StatusPill } from '../../shared/StatusPill';
import { SideScrollBox } from '../../shared/SideScrollBox';
import { runErrorKey, statusTone } from './occasionModel';
import type { OccasionRun, PageOf } from './occasionTypes';

/** The runs of the occasions, a page at a time; a failure of the read shows in place of the table. */
export function HistoryTab({
  runs,
  failure,
  onPage,
}: {
  runs: PageOf<OccasionRun> | undefined;
  failure: string;
  onPage: (page: number) => void;
}) {
  const { t, locale, formatNumber } = useI18n();
  const formatTime = (ms: number) => new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(ms));
  const rows = runs?.data ?? [];

  return (
    <section className="surface occasion-list-surface">
      <div className="occasion-toolbar">
        <div>
          <h2>{t('occasions.historyTitle')}</h2>
          <p>{t('occasions.historyHelp')}</p>
        </div>
      </div>
      {failure ? (
        <p className="form-error occasion-tab-error" role="alert">
          {failure}
        </p>
      ) : null}
      <SideScrollBox className="occasion-table-wrap" hint={t('occasions.scrollSideways')}>
        {rows.length > 0 ? (
          <table className="occasion-table occasion-history-table">
            <colgroup>
              <col className="occasion-history-rule" />
              <col className="occasion-history-date" />
              <col className="occasion-history-count" />
              <col className="occasion-history-count" />
              <col className="occasion-history-count" />
              <col className="occasion-history-status" />
              <col className="occasion-history-reason" />
            </colgroup>
            <thead>
              <tr>
                <th>{t('occasions.occasion')}</th>
                <th>{t('occasions.runDate')}</th>
                <th>{t('occasions.queued')}</th>
                <th>{t('reports.accepted')}</th>
                <th>{t('reports.failed')}</th>
                <th>{t('occasions.status')}</th>
                <th>{t('occasions.runReason')}</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((run) => {
                const reasonKey = runErrorKey(run.errorCode);
                const reason = reasonKey ? t(reasonKey) : '';
                return (
                  <tr key={run.id}>
                    <td>
                      <strong className="occasion-cell-text" title={run.ruleName}>
                        {run.ruleName}
                      </strong>
                    </td>
                    <td>{formatTime(run.scheduledAt)}</td>
                    <td>{formatNumber(run.queuedCount)}</td>
                    <td>{formatNumber(run.accepted)}</td>
                    <td>{formatNumber(run.failed)}</td>
                    <td>
                      <StatusPill tone={statusTone(run.status)}>{t(`occasions.runStatus.${run.status}`)}</StatusPill>
                    </td>
                    <td className="occasion-run-reason">
                      {reason ? (
                        <span className="occasion-cell-text" title={reason}>
                          {reason}
                        </span>
                      ) : null}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        ) : null}
      </SideScrollBox>
      {runs && rows.length > 0 ? (
        <Pager
          page={runs.page}
          pageSize={runs.pageSize}
          total={runs.total}
          label={t('occasions.historyTitle')}
          rangeOf={t('occasions.rangeOf')}
          previous={t('occasions.previousPage')}
          next={t('occasions.nextPage')}
          onPage={onPage}
        />
      ) : null}
      {runs && rows.length === 0 ? (
        <EmptyState icon={History} title={t('occasions.noHistory')} detail={t('occasions.noHistoryHelp')} />
      ) : null}
    </section>
  );
}
