import { Download, Filter, RefreshCw, Search, ShieldCheck } from 'lucide-react';
import { useCallback, useState, type FormEvent } from 'react';
import { AppClient } from '../../client/appClient';
import { useI18n } from '../../i18n/I18nProvider';
import { fillPlaceholders } from '../../i18n/format';
import { StatusPill } from '../../shared/StatusPill';
import { useQuery } from '../../shared/useQuery';
import {
  actorTypeKey,
  auditActorTypes,
  auditCategories,
  auditPageCount,
  buildAuditQuery,
  categoryKey,
  entityTypeKey,
  categoryTone,
  emptyAuditPage,
  exportMessage,
  initialFilters,
  type AuditExportResult,
  type AuditFilters,
  type AuditPage,
  type AuditQuery,
} from './auditModel';
import { DateTimeInput } from '../../shared/DateTimeInput';
import { reportFieldProblems } from '../../shared/fieldChecks';

type ExportFormat = 'csv' | 'json';

/** The redacted audit log: filters, pages of 50 events and the CSV / JSON export. */
export function AuditTrail({ embedded = false }: { embedded?: boolean }) {
  const { t, formatDate, formatNumber, count } = useI18n();
  const [filters, setFilters] = useState<AuditFilters>(initialFilters);
  const [applied, setApplied] = useState<AuditQuery>(() => buildAuditQuery(initialFilters));
  const [exporting, setExporting] = useState<ExportFormat | null>(null);
  const [message, setMessage] = useState('');
  const query = useQuery(useCallback(() => AppClient.listAuditEvents({ ...applied }).then((page): AuditPage => page), [applied]));
  const events = query.data ?? emptyAuditPage;
  const { loading, reload } = query;
  const [actionFailed, setFailed] = useState(false);
  const failed = actionFailed || Boolean(query.error);

  const set = (field: keyof AuditFilters) => (value: string) => setFilters((current) => ({ ...current, [field]: value }));

  const apply = (event?: FormEvent) => {
    event?.preventDefault();
    if (event && !reportFieldProblems(event.currentTarget as HTMLFormElement, t)) return;
    setMessage('');
    setApplied(buildAuditQuery(filters, 1));
  };

  const clear = () => {
    setFilters(initialFilters);
    setMessage('');
    setApplied(buildAuditQuery(initialFilters, 1));
  };

  const goToPage = (page: number) => setApplied((current) => ({ ...current, page }));

  const runExport = async (format: ExportFormat) => {
    setExporting(format);
    setFailed(false);
    setMessage('');
    try {
      const result: AuditExportResult | null = await AppClient.exportAuditEvents({ ...applied }, format);
      if (result) setMessage(exportMessage(result, t, count));
      reload();
    } catch {
      setFailed(true);
    } finally {
      setExporting(null);
    }
  };

  const pageCount = auditPageCount(events.total, events.pageSize || applied.pageSize);
  const page = applied.page;
  const HeadingTag = embedded ? 'h2' : 'h1';

  return (
    <div className="audit-trail">
      <div className="section-heading audit-heading">
        <div>
          <HeadingTag>{t('audit.title')}</HeadingTag>
          <p>{t('audit.subtitle')}</p>
        </div>
        <div className="audit-export-buttons">
          {(['csv', 'json'] as const).map((format) => (
            <button
              key={format}
              type="button"
              className={`button button-secondary audit-export-${format}`}
              disabled={exporting !== null}
              onClick={() => void runExport(format)}
            >
              <Download size={15} aria-hidden="true" />
              {t(format === 'csv' ? 'audit.exportCsv' : 'audit.exportJson')}
            </button>
          ))}
        </div>
      </div>

      <div className="inline-info audit-note">
        <ShieldCheck size={16} aria-hidden="true" />
        <span>
          <strong>{t('audit.noteTitle')}</strong> {t('audit.noteDetail')}
        </span>
      </div>

      <form className="audit-filters" onSubmit={apply} noValidate>
        <div className="section-heading">
          <div>
            <h3>{t('audit.filtersTitle')}</h3>
            <p>{t('audit.filtersDetail')}</p>
          </div>
          <button type="button" className="button button-secondary button-small audit-clear" onClick={clear}>
            {t('audit.clear')}
          </button>
        </div>
        <div className="audit-filter-grid">
          <label>
            <span>{t('audit.filterCategory')}</span>
            <select name="category" value={filters.category} onChange={(e) => set('category')(e.target.value)}>
              <option value="all">{t('audit.category.all')}</option>
              {auditCategories.map((category) => (
                <option key={category} value={category}>
                  {t(categoryKey(category))}
                </option>
              ))}
            </select>
          </label>
          <label>
            <span>{t('audit.filterActor')}</span>
            <select name="actorType" value={filters.actorType} onChange={(e) => set('actorType')(e.target.value)}>
              <option value="">{t('audit.actor.all')}</option>
              {auditActorTypes.map((actor) => (
                <option key={actor} value={actor}>
                  {t(actorTypeKey(actor))}
                </option>
              ))}
            </select>
          </label>
          <label>
            <span>{t('audit.exactAction')}</span>
            <input
              name="eventType"
              value={filters.eventType}
              placeholder={t('audit.exactActionPlaceholder')}
              onChange={(e) => set('eventType')(e.target.value)}
            />
          </label>
          <label className="audit-search">
            <span>{t('audit.search')}</span>
            <span className="audit-search-box">
              <Search size={14} aria-hidden="true" />
              <input
                type="search"
                name="search"
                value={filters.search}
                placeholder={t('audit.searchPlaceholder')}
                onChange={(e) => set('search')(e.target.value)}
              />
            </span>
          </label>
          <label>
            <span>{t('audit.fromDate')}</span>
            <DateTimeInput kind="date" name="fromDate" value={filters.fromDate} onChange={set('fromDate')} />
          </label>
          <label>
            <span>{t('audit.toDate')}</span>
            <DateTimeInput kind="date" name="toDate" value={filters.toDate} onChange={set('toDate')} />
          </label>
        </div>
        <div className="audit-filter-actions">
          <button type="submit" className="button button-primary audit-apply">
            <Filter size={15} aria-hidden="true" />
            {t('audit.apply')}
          </button>
        </div>
      </form>

      {message ? (
        <p className="inline-success audit-message" role="status">
          {message}
        </p>
      ) : null}
      {failed ? (
        <p className="inline-warning audit-error" role="alert">
          {t('audit.error')}
        </p>
      ) : null}

      <section className="audit-events" aria-labelledby="audit-events-title">
        <div className="section-heading">
          <div>
            <h3 id="audit-events-title">{t('audit.recorded')}</h3>
            <p className="audit-total">{count('audit.matching', events.total)}</p>
          </div>
          <button
            type="button"
            className="button button-secondary button-small audit-refresh"
            disabled={loading}
            onClick={reload}
          >
            <RefreshCw size={14} aria-hidden="true" className={loading ? 'spin' : undefined} />
            {t('audit.refresh')}
          </button>
        </div>
        {loading ? (
          <p className="audit-state" role="status">
            {t('audit.loading')}
          </p>
        ) : events.data.length === 0 ? (
          <p className="audit-state audit-empty">{t('audit.empty')}</p>
        ) : (
          <ul className="audit-list">
            {events.data.map((event) => (
              <li key={event.id} className="audit-row" data-category={event.category}>
                <div className="audit-row-title">
                  <StatusPill tone={categoryTone(event.category)}>{t(categoryKey(event.category))}</StatusPill>
                  <code>{event.eventType}</code>
                </div>
                <p className="audit-row-meta">
                  <span>
                    {t('audit.entity')}: {t(entityTypeKey(event.entityType))}
                  </span>
                  <span>
                    {t('audit.localId')}: {event.entityId}
                  </span>
                  <span>
                    {t('audit.actor')}: {event.actorName ?? t(actorTypeKey(event.actorType))}
                  </span>
                </p>
                {event.metadata.length > 0 ? (
                  <dl className="audit-metadata">
                    {event.metadata.map((item) => (
                      <div key={item.key}>
                        <dt>{item.key}</dt>
                        <dd>{item.value}</dd>
                      </div>
                    ))}
                  </dl>
                ) : null}
                <time className="audit-time" dateTime={new Date(event.occurredAt).toISOString()}>
                  {formatDate(event.occurredAt)}
                </time>
              </li>
            ))}
          </ul>
        )}
        <nav className="audit-pager" aria-label={t('audit.pagination')}>
          <button
            type="button"
            className="button button-secondary button-small audit-previous"
            disabled={loading || page <= 1}
            onClick={() => goToPage(page - 1)}
          >
            {t('audit.previous')}
          </button>
          <span className="audit-page-of">
            {fillPlaceholders(t('audit.pageOf'), { page: formatNumber(page), total: formatNumber(pageCount) })}
          </span>
          <button
            type="button"
            className="button button-secondary button-small audit-next"
            disabled={loading || page >= pageCount}
            onClick={() => goToPage(page + 1)}
          >
            {t('audit.next')}
          </button>
        </nav>
      </section>
    </div>
  );
}
