import { Archive, Ban, Phone, RotateCcw, Trash2, UsersRound } from 'lucide-react';
import { useI18n } from '../../i18n/I18nProvider';
import { fillPlaceholders } from '../../i18n/format';
import { bulkActions, type Lifecycle, type PageCounters } from './contactModel';

const BULK_TEXT = {
  archive: 'contacts.action.archive',
  restore: 'contacts.action.restore',
  trash: 'contacts.action.trash',
  delete: 'contacts.action.delete',
} as const;

export type BulkAction = keyof typeof BULK_TEXT;

/** The four counters above the list; the first counts the matches while a search or filter narrows the list. */
export function ContactMetrics({ total, filtered, counters }: { total: number; filtered: boolean; counters: PageCounters }) {
  const { t, formatNumber } = useI18n();
  const metrics: Array<[typeof UsersRound, string, number]> = [
    [UsersRound, filtered ? 'contacts.metric.matching' : 'contacts.metric.total', total],
    [Phone, 'contacts.metric.ready', counters.ready],
    [Phone, 'contacts.metric.needsPhone', counters.needsPhone],
    [Ban, 'contacts.metric.optedOut', counters.optedOut],
  ];
  return (
    <section className="contacts-overview">
      {metrics.map(([Icon, key, value]) => (
        <div key={key} className="contacts-metric">
          <Icon size={18} aria-hidden="true" />
          <span>{t(key)}</span>
          <strong>{formatNumber(value)}</strong>
        </div>
      ))}
    </section>
  );
}

/** The selection count and the actions for the selected contacts of the view. */
export function BulkActionBar({
  view,
  selectedCount,
  total,
  onAction,
}: {
  view: Lifecycle;
  selectedCount: number;
  total: number;
  onAction: (action: BulkAction) => void;
}) {
  const { t, formatNumber, count: countText } = useI18n();
  return (
    <div className={`bulk-action-bar${selectedCount > 0 ? ' bulk-action-bar-active' : ''}`} role="region" aria-label={t('contacts.bulkLabel')}>
      <span className="contacts-selection-count">
        {fillPlaceholders(t('contacts.selected'), { count: formatNumber(selectedCount) })}
      </span>
      <span className="muted">
        {formatNumber(total)} {countText('common.records', total)}
      </span>
      {selectedCount > 0
        ? bulkActions(view).map((action) => (
            <button
              key={action}
              type="button"
              className={`button button-small ${action === 'delete' || action === 'trash' ? 'button-danger-ghost' : 'button-secondary'} contacts-bulk-${action}`}
              onClick={() => onAction(action)}
            >
              {action === 'restore' ? (
                <RotateCcw size={14} aria-hidden="true" />
              ) : action === 'archive' ? (
                <Archive size={14} aria-hidden="true" />
              ) : (
                <Trash2 size={14} aria-hidden="true" />
              )}
              {t(BULK_TEXT[action])}
            </button>
          ))
        : null}
    </div>
  );
}
