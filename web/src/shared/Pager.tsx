import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useI18n } from '../i18n/I18nProvider';

/**
 * The range of a page of rows read from the core ("51–100 of 1,944") with previous and next
 * buttons. `label` names the list, so two pagers in one dialog have distinct button names; a page
 * with one list leaves it out.
 */
export function Pager({
  page,
  pageSize,
  total,
  label,
  rangeOf,
  previous,
  next,
  onPage,
}: {
  page: number;
  pageSize: number;
  total: number;
  label?: string;
  rangeOf: string;
  previous: string;
  next: string;
  onPage: (page: number) => void;
}) {
  const { formatNumber } = useI18n();
  if (total <= 0) return null;
  const first = (page - 1) * pageSize + 1;
  const last = Math.min(total, page * pageSize);
  return (
    <div className="pagination pager" aria-label={label} role={label ? 'group' : undefined}>
      <span>
        {formatNumber(first)}–{formatNumber(last)} {rangeOf} {formatNumber(total)}
      </span>
      <div className="pagination-controls">
        <button
          type="button"
          className="icon-button"
          aria-label={label ? `${previous} · ${label}` : previous}
          disabled={page <= 1}
          onClick={() => onPage(page - 1)}
        >
          <ChevronLeft size={16} aria-hidden="true" />
        </button>
        <span>{formatNumber(page)}</span>
        <button
          type="button"
          className="icon-button"
          aria-label={label ? `${next} · ${label}` : next}
          disabled={page * pageSize >= total}
          onClick={() => onPage(page + 1)}
        >
          <ChevronRight size={16} aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}
