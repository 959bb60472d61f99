import { Inbox, TriangleAlert } from 'lucide-react';
import type { ReactNode } from 'react';
import { useI18n } from '../i18n/I18nProvider';
import { EmptyState } from './EmptyState';
import { messageKeyText } from './errorText';
import { PageHeader } from './PageHeader';
import { useQuery } from './useQuery';

/** Reads the number of records out of a page-shaped answer (or a list). */
export function recordCount(answer: unknown): number {
  if (Array.isArray(answer)) return answer.length;
  if (answer && typeof answer === 'object') {
    const record = answer as { total?: unknown; data?: unknown };
    if (typeof record.total === 'number') return record.total;
    if (Array.isArray(record.data)) return record.data.length;
  }
  return 0;
}

/**
 * The frame of a page whose workspace is still being built: its header, the result of its
 * first list read and, when that read fails, the page's error line with the error's text.
 */
export function PageFrame({
  className,
  titleKey,
  subtitleKey,
  emptyKey,
  emptyDetailKey,
  load,
  actions,
}: {
  className: string;
  titleKey: string;
  subtitleKey: string;
  emptyKey: string;
  emptyDetailKey: string;
  load: () => Promise<unknown>;
  actions?: ReactNode;
}) {
  const { t, formatNumber, count: countText } = useI18n();
  const query = useQuery(load);
  const error = query.error ? messageKeyText(t, query.error) : '';
  const count = query.loading || query.data === undefined ? null : recordCount(query.data);

  return (
    <div className={`${className} page-stack`}>
      <PageHeader title={t(titleKey)} subtitle={t(subtitleKey)} actions={actions} />
      {error ? (
        <div className="inline-error" role="alert">
          <TriangleAlert size={18} aria-hidden="true" />
          <span>{error}</span>
          <button type="button" className="text-button" onClick={query.reload}>
            {t('common.retry')}
          </button>
        </div>
      ) : null}
      {count === 0 ? (
        <section className="surface">
          <EmptyState icon={Inbox} title={t(emptyKey)} detail={t(emptyDetailKey)} />
        </section>
      ) : null}
      {count !== null && count > 0 ? (
        <section className="surface page-frame-summary" role="status">
          <strong>{formatNumber(count)}</strong> <span>{countText('common.records', count)}</span>
        </section>
      ) : null}
      {count === null && !error ? (
        <div className="table-skeleton surface" role="status" aria-label={t('common.loading')} />
      ) : null}
    </div>
  );
}
