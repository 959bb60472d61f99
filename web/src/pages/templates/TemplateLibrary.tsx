import { Archive, FileText, Paperclip, Pencil, Search, Trash2 } from 'lucide-react';
import type { RefObject } from 'react';
import { useI18n } from '../../i18n/I18nProvider';
import { Pager } from '../../shared/Pager';
import { StatusPill } from '../../shared/StatusPill';
import { metaStatusKey, metaStatusOf, metaStatusTone, templateCategoryLabel } from './templateModel';
import type { ReplyTemplate, ReplyTemplatePage } from './templateTypes';

export function TemplateLibrary({
  page,
  search,
  category,
  showArchived,
  searchRef,
  onSearch,
  onCategory,
  onShowArchived,
  onArchive,
  onEdit,
  onDelete,
  onPage,
}: {
  page: ReplyTemplatePage | undefined;
  search: string;
  category: string;
  showArchived: boolean;
  searchRef: RefObject<HTMLInputElement | null>;
  onSearch: (text: string) => void;
  onCategory: (category: string) => void;
  onShowArchived: (show: boolean) => void;
  onArchive: (record: ReplyTemplate) => void;
  onEdit: (record: ReplyTemplate) => void;
  onDelete: (record: ReplyTemplate) => void;
  onPage: (page: number) => void;
}) {
  const { t, formatDate } = useI18n();
  const rows = page?.data ?? [];

  return (
    <section className="surface template-list" aria-label={t('templates.library')}>
      <div className="template-filters">
        <label className="search-field template-search">
          <Search size={16} aria-hidden="true" />
          <span className="sr-only">{t('templates.search')}</span>
          <input
            ref={searchRef}
            type="search"
            value={search}
            placeholder={t('templates.search')}
            onChange={(event) => onSearch(event.target.value)}
          />
          <kbd aria-hidden="true">/</kbd>
        </label>
        <label>
          <span className="sr-only">{t('templates.filterCategory')}</span>
          <select aria-label={t('templates.filterCategory')} value={category} onChange={(event) => onCategory(event.target.value)}>
            <option value="">{t('templates.allCategories')}</option>
            {(page?.categories ?? []).map((item) => (
              <option key={item} value={item}>
                {templateCategoryLabel(t, item)}
              </option>
            ))}
          </select>
        </label>
        <label className="template-archived-toggle">
          <input type="checkbox" checked={showArchived} onChange={(event) => onShowArchived(event.target.checked)} />
          <span>{t('templates.showArchived')}</span>
        </label>
      </div>
      <div className="template-table-header" aria-hidden="true">
        <span>{t('templates.name')}</span>
        <span>{t('templates.body')}</span>
        <span>{t('templates.reviewStatus')}</span>
        <span>{t('templates.updated')}</span>
        <span />
      </div>
      <div className="template-results" role="list">
        {rows.map((record) => {
          const status = metaStatusOf(record);
          return (
            <article className="template-result-row" role="listitem" key={record.id}>
              <div className="template-result-name">
                <strong>{record.name}</strong>
                {record.attachment ? (
                  <small>
                    <Paperclip size={12} aria-hidden="true" />
                    {record.attachment.fileName}
                  </small>
                ) : null}
              </div>
              <p className="template-result-body">{record.body}</p>
              <div>
                {record.archivedAt !== null ? (
                  <StatusPill tone="neutral">{t('templates.archived')}</StatusPill>
                ) : (
                  <StatusPill tone={metaStatusTone[status]}>{t(metaStatusKey(status))}</StatusPill>
                )}
              </div>
              <time className="template-result-date" dateTime={new Date(record.updatedAt).toISOString()}>
                {formatDate(record.updatedAt)}
              </time>
              <div className="template-result-actions">
                <button
                  type="button"
                  className="icon-button"
                  aria-label={`${t('templates.archive')} ${record.name}`}
                  title={t('templates.archive')}
                  disabled={record.archivedAt !== null}
                  onClick={() => onArchive(record)}
                >
                  <Archive size={16} aria-hidden="true" />
                </button>
                <button
                  type="button"
                  className="button button-secondary button-small template-edit-button"
                  aria-label={`${t('common.edit')} ${record.name}`}
                  onClick={() => onEdit(record)}
                >
                  <Pencil size={14} aria-hidden="true" />
                  {t('common.edit')}
                </button>
                <button
                  type="button"
                  className="icon-button icon-button-danger"
                  aria-label={`${t('common.delete')} ${record.name}`}
                  onClick={() => onDelete(record)}
                >
                  <Trash2 size={16} aria-hidden="true" />
                </button>
              </div>
            </article>
          );
        })}
      </div>
      {page && rows.length === 0 ? (
        <div className="template-empty">
          <FileText size={24} aria-hidden="true" />
          <strong>{t('templates.empty')}</strong>
          <p>{t('templates.emptyDetail')}</p>
        </div>
      ) : null}
      {page ? <Pager page={page.page} pageSize={page.pageSize} total={page.total} onPage={onPage} /> : null}
    </section>
  );
}
