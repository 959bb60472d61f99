import { ChevronLeft, ChevronRight } from 'lucide-react';
import { fillPlaceholders } from '../i18n/format';
import { useI18n } from '../i18n/I18nProvider';

/**
 * The range of a page of rows read from the core ("51–100 of 1,944") with previous and next
 * buttons. `label` names the list, so two pagers in one dialog have distinct button names; a page
 * with one list leaves it out. The words default to the common ones.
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
  rangeOf?: string;
  previous?: string;
  next?: string;
  onPage: (page: number) => void;
}) {
  const { t, formatNumber } = useI18n();
  if (total <= 0) return null;
  rangeOf ??= t('common.rangeOf');
  previous ??= t('common.previousPage');
  next ??= t('common.nextPage');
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

/**
 * "Showing 200 of 1,234." under a list that holds fewer rows than the core counts (a picker
 * read up to a bound, or the first matches of a search); nothing when every row is shown.
 * `textKey` names a text of the list's own with the same {shown} and {total}.
 */
export function ShownOfTotal({ shown, total, textKey = 'common.shownOfTotal' }: { shown: number; total: number; textKey?: string }) {
  const { t, formatNumber } = useI18n();
  if (shown >= total) return null;
  return (
    <p className="muted shown-of-total" role="status">
      {fillPlaceholders(t(textKey), { shown: formatNumber(shown), total: formatNumber(total) })}
    </p>
  );
}
