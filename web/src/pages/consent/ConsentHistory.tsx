import { useI18n } from '../../i18n/I18nProvider';
import { Pager } from '../../shared/Pager';
import { StatusPill } from '../../shared/StatusPill';
import { CONSENT_PAGE_SIZE, type ConsentRecordRow, sourceKey, stateLabel } from './consentModel';

export function ConsentHistory({
  records,
  total,
  page,
  onPage,
}: {
  records: ConsentRecordRow[];
  total: number;
  page: number;
  onPage: (page: number) => void;
}) {
  const { t, formatNumber, formatDate } = useI18n();
  return (
    <section className="surface consent-panel consent-history" aria-label={t('consent.historyHeading')}>
      <div className="section-heading">
        <div>
          <h2>{t('consent.historyHeading')}</h2>
          <p>{t('consent.historyHelp')}</p>
        </div>
        <span className="record-count">{formatNumber(total)}</span>
      </div>
      {records.length === 0 ? (
        <p className="consent-empty muted">{t('consent.noHistory')}</p>
      ) : (
        <div className="consent-table" role="table">
          <div className="consent-table-head" role="row">
            <span role="columnheader">{t('consent.contact')}</span>
            <span role="columnheader">{t('consent.state')}</span>
            <span role="columnheader">{t('consent.source')}</span>
            <span role="columnheader">{t('consent.recorded')}</span>
          </div>
          {records.map((record) => {
            const state = stateLabel(record.state);
            return (
              <div className="consent-table-row" role="row" key={record.id} data-record-id={record.id}>
                <span role="cell" className="consent-who">
                  <strong title={record.contactName ?? record.normalizedDestination}>{record.contactName ?? record.normalizedDestination}</strong>
                  <small title={record.normalizedDestination}>{record.normalizedDestination}</small>
                </span>
                <span role="cell">
                  <StatusPill tone={state.tone}>{t(state.key)}</StatusPill>
                </span>
                <span role="cell">{t(sourceKey(record.source))}</span>
                <span role="cell">{formatDate(record.recordedAt)}</span>
              </div>
            );
          })}
        </div>
      )}
      <Pager page={page} pageSize={CONSENT_PAGE_SIZE} total={total} label={t('consent.historyHeading')} onPage={onPage} />
    </section>
  );
}
