import { Archive, ChevronLeft, ChevronRight, History, Pencil, RotateCcw, Trash2 } from 'lucide-react';
import type { CSSProperties, ReactNode } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import { StatusPill } from '../../shared/StatusPill';
import { SideScrollBox } from '../../shared/SideScrollBox';
import {
  CUSTOM_PREFIX,
  READINESS_LABEL,
  READINESS_TONE,
  allOnPageSelected,
  consentPill,
  customCellText,
  pageRange,
  readinessOf,
  sourceDisplayName,
  textCell,
  toggleOne,
  toggleSelectPage,
  type ContactRow,
  type LeadSource,
  type PendingAction,
} from './contactModel';

/**
 * Each column's width in a window of 900 px or less, where contacts.css lays the table out by these widths
 * instead of by the longest value in a column: room for the header's longest word and the usual values in
 * every language. The e-mail column takes what is left (at least its width here), cut with an ellipsis.
 * The widths add up to the table's least width, so columns beyond the default ones make it scroll sideways.
 */
const NARROW_WIDTH: Record<string, number> = {
  // A usual long given or family name ("Muhammad", "Hafizuddin") fits whole on a line.
  firstName: 86,
  lastName: 78,
  email: 60,
  phone: 110,
  readiness: 84,
  consentState: 98,
  company: 76,
  updatedAt: 88,
};
const NARROW_OTHER_WIDTH = 80;
const narrowWidth = (key: string) => NARROW_WIDTH[key] ?? NARROW_OTHER_WIDTH;

/** What a row's buttons ask the page to do. */
export interface RowActions {
  timeline: (contact: ContactRow) => void;
  edit: (contact: ContactRow) => void;
  confirm: (action: PendingAction, contact: ContactRow) => void;
  restore: (contact: ContactRow) => void;
}

/** The contact rows with their selection boxes and actions, and the pagination below. */
export function ContactTable({
  rows,
  columns,
  columnHeader,
  sources,
  selected,
  onSelect,
  actions,
  page,
  pageSize,
  total,
  onPage,
}: {
  rows: ContactRow[];
  columns: string[];
  columnHeader: (key: string) => string;
  sources: LeadSource[];
  selected: ReadonlySet<string>;
  onSelect: (next: ReadonlySet<string>) => void;
  actions: RowActions;
  page: number;
  pageSize: number;
  total: number;
  onPage: (page: number) => void;
}) {
  const { t, formatNumber, formatDate } = useI18n();
  const range = pageRange(page, pageSize, total);

  const cell = (contact: ContactRow, key: string): ReactNode => {
    if (key.startsWith(CUSTOM_PREFIX)) return <CellText text={customCellText(contact, key.slice(CUSTOM_PREFIX.length))} />;
    switch (key) {
      case 'readiness':
        return <StatusPill tone={READINESS_TONE[readinessOf(contact)]}>{t(READINESS_LABEL[readinessOf(contact)])}</StatusPill>;
      case 'consentState': {
        const pill = consentPill(contact.consentState);
        return <StatusPill tone={pill.tone}>{t(pill.key)}</StatusPill>;
      }
      case 'sourceName': {
        const source = sources.find((s) => s.id === contact.sourceId);
        return <CellText text={source ? sourceDisplayName(t, source) : textCell(contact.sourceName)} />;
      }
      case 'updatedAt':
        return formatDate(contact.updatedAt);
      default:
        return <CellText text={textCell((contact as unknown as Record<string, unknown>)[key])} />;
    }
  };

  return (
    <>
      <SideScrollBox className="contacts-table-wrap" hint={t('contacts.scrollSideways')}>
        <table
          className="contacts-table"
          style={
            {
              '--contact-column-count': columns.length,
              '--contact-columns-width': `${columns.reduce((sum, k) => sum + narrowWidth(k), 0)}px`,
            } as CSSProperties
          }
        >
          <colgroup>
            <col className="contacts-select-col" />
            {columns.map((k) => (
              <col key={k} data-column={k} style={k === 'email' ? undefined : ({ '--narrow-width': `${narrowWidth(k)}px` } as CSSProperties)} />
            ))}
            <col className="contacts-actions-col" />
          </colgroup>
          <thead>
            <tr>
              <th scope="col" className="contacts-select-cell">
                <input
                  type="checkbox"
                  aria-label={t('contacts.selectPage')}
                  checked={allOnPageSelected(rows, selected)}
                  onChange={() => onSelect(toggleSelectPage(rows, selected))}
                />
              </th>
              {columns.map((k) => (
                <th key={k} scope="col">
                  {columnHeader(k)}
                </th>
              ))}
              <th scope="col">{t('contacts.actions')}</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((contact) => {
              const name = contact.displayName;
              const label = (key: string) => `${t(key)} ${name}`;
              const button = (className: string, key: string, onClick: () => void, icon: ReactNode) => (
                <button type="button" className={className} aria-label={label(key)} title={label(key)} onClick={onClick}>
                  {icon}
                </button>
              );
              return (
                <tr key={contact.id} className="contact-row" data-contact-id={contact.id}>
                  <td className="contacts-select-cell">
                    <input type="checkbox" aria-label={name} checked={selected.has(contact.id)} onChange={() => onSelect(toggleOne(selected, contact.id))} />
                  </td>
                  {columns.map((k) => (
                    <td key={k} data-column={k}>
                      {cell(contact, k)}
                    </td>
                  ))}
                  <td className="contact-row-actions">
                    {button('icon-button contact-open-timeline', 'contacts.action.timeline', () => actions.timeline(contact), <History size={16} aria-hidden="true" />)}
                    {button('icon-button contact-edit', 'contacts.action.edit', () => actions.edit(contact), <Pencil size={16} aria-hidden="true" />)}
                    {contact.lifecycleState === 'active'
                      ? button('icon-button contact-archive', 'contacts.action.archive', () => actions.confirm('archive', contact), <Archive size={16} aria-hidden="true" />)
                      : button('icon-button contact-restore', 'contacts.action.restore', () => actions.restore(contact), <RotateCcw size={16} aria-hidden="true" />)}
                    {contact.lifecycleState === 'deleted'
                      ? button('icon-button button-danger-ghost contact-delete', 'contacts.action.delete', () => actions.confirm('delete', contact), <Trash2 size={16} aria-hidden="true" />)
                      : button('icon-button button-danger-ghost contact-trash', 'contacts.action.trash', () => actions.confirm('trash', contact), <Trash2 size={16} aria-hidden="true" />)}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </SideScrollBox>
      {total > 0 ? (
        <footer className="pagination contacts-pagination">
          <span>
            {formatNumber(range.first)}–{formatNumber(range.last)} {t('contacts.rangeOf')} {formatNumber(total)}
          </span>
          <div className="pagination-controls">
            <button type="button" className="icon-button" aria-label={t('contacts.previousPage')} disabled={page <= 1} onClick={() => onPage(Math.max(1, page - 1))}>
              <ChevronLeft size={16} aria-hidden="true" />
            </button>
            <span>{formatNumber(page)}</span>
            <button type="button" className="icon-button" aria-label={t('contacts.nextPage')} disabled={page * pageSize >= total} onClick={() => onPage(page + 1)}>
              <ChevronRight size={16} aria-hidden="true" />
            </button>
          </div>
        </footer>
      ) : null}
    </>
  );
}

/**
 * A text value in its cell: long words wrap, and what does not fit in a few lines (or, for an e-mail or
 * a phone number, on one line) is cut with an ellipsis, the whole text kept as the tooltip.
 */
function CellText({ text }: { text: string }) {
  return (
    <span className="contact-cell-text" title={text === '—' ? undefined : text}>
      {text}
    </span>
  );
}
