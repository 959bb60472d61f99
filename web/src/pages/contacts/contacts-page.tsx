import {
  Archive,
  Ban,
  ChevronLeft,
  ChevronRight,
  ContactRound,
  Download,
  Filter,
  History,
  Pencil,
  Phone,
  Plus,
  RotateCcw,
  Search,
  Settings2,
  SlidersHorizontal,
  Trash2,
  Upload,
  UsersRound,
} from 'lucide-react';
import { useCallback, useDeferredValue, useEffect, useMemo, useState, type CSSProperties } from 'react';
import { CONTACT_SYNC_APPLIED_EVENT } from '../../app/events';
import { useApp } from '../../app/context';
import { AppClient } from '../../client/appClient';
import { useI18n } from '../../i18n/I18nProvider';
import { EmptyState } from '../../shared/EmptyState';
import { messageKeyText } from '../../shared/errorText';
import { PageHeader } from '../../shared/PageHeader';
import { fetchNonEmptyPage } from '../../shared/paging';
import { StatusPill } from '../../shared/StatusPill';
import { useLatestRequest } from '../../shared/useLatestRequest';
import { ContactTimelineDialog } from '../timeline/ContactTimelineDialog';
import { ConfirmContactAction } from './ConfirmContactAction';
import { ContactForm } from './ContactForm';
import { CustomVariablesDialog } from './CustomVariablesDialog';
import {
  ACTION_TEXT,
  COLUMNS_KEY,
  CUSTOM_PREFIX,
  FILTER_FIELD_KEY,
  FILTER_VALUE_KEY,
  READINESS_LABEL,
  STANDARD_COLUMNS,
  LOCKED_COLUMNS,
  allOnPageSelected,
  buildListQuery,
  bulkActions,
  consentPill,
  customCellText,
  isReady,
  pageCounters,
  pageRange,
  parseColumns,
  readinessOf,
  sourceDisplayName,
  textCell,
  toggleColumn,
  toggleOne,
  toggleSelectPage,
  type ConsentFilter,
  type ContactPage,
  type ContactRow,
  type ContactSort,
  type FieldDefinition,
  type LeadSource,
  type Lifecycle,
  type PendingAction,
} from './contactModel';

function stored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function store(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Storage may be unavailable; the setting then lasts for this visit only.
  }
}

const VIEW_TEXT: Record<Lifecycle, { title: string; subtitle: string; tab: string; empty: string; emptyDetail: string }> = {
  active: {
    title: 'contacts.title',
    subtitle: 'contacts.pageDetail',
    tab: 'contacts.view.active',
    empty: 'contacts.empty',
    emptyDetail: 'contacts.emptyDetail',
  },
  archived: {
    title: 'contacts.archiveTitle',
    subtitle: 'contacts.archiveDetail',
    tab: 'contacts.view.archived',
    empty: 'contacts.emptyArchive',
    emptyDetail: 'contacts.emptyArchiveDetail',
  },
  deleted: {
    title: 'contacts.trashTitle',
    subtitle: 'contacts.trashDetail',
    tab: 'contacts.view.deleted',
    empty: 'contacts.emptyTrash',
    emptyDetail: 'contacts.emptyTrashDetail',
  },
};

const BULK_TEXT = {
  archive: 'contacts.action.archive',
  restore: 'contacts.action.restore',
  trash: 'contacts.action.trash',
  delete: 'contacts.action.delete',
} as const;

type FormTarget = { kind: 'closed' } | { kind: 'new' } | { kind: 'edit'; contact: ContactRow };

export function ContactsPage() {
  const { t, formatNumber, formatDate } = useI18n();
  const { setRoute } = useApp();
  const [search, setSearch] = useState('');
  const deferredSearch = useDeferredValue(search);
  const [view, setView] = useState<Lifecycle>('active');
  const [consent, setConsent] = useState<ConsentFilter>('');
  const [sourceId, setSourceId] = useState('');
  const [sort, setSort] = useState<ContactSort>('updated_desc');
  const [page, setPage] = useState(1);
  const [filterField, setFilterField] = useState(() => stored(FILTER_FIELD_KEY) ?? 'company');
  const [filterValue, setFilterValue] = useState(() => stored(FILTER_VALUE_KEY) ?? '');
  const [columns, setColumns] = useState(() => parseColumns(stored(COLUMNS_KEY)));
  const [result, setResult] = useState<ContactPage | null>(null);
  const [definitions, setDefinitions] = useState<FieldDefinition[]>([]);
  const [sources, setSources] = useState<LeadSource[]>([]);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [pending, setPending] = useState<{ action: PendingAction; contact: ContactRow | null } | null>(null);
  const [loading, setLoading] = useState(true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const [reload, setReload] = useState(0);
  const [formTarget, setFormTarget] = useState<FormTarget>({ kind: 'closed' });
  const [variablesOpen, setVariablesOpen] = useState(false);
  const [timelineContact, setTimelineContact] = useState<ContactRow | null>(null);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [filterRowOpen, setFilterRowOpen] = useState(false);
  const begin = useLatestRequest();
  const bump = useCallback(() => setReload((n) => n + 1), []);

  const query = useMemo(
    () =>
      buildListQuery(t, {
        search: deferredSearch,
        view,
        consent,
        sourceId,
        sort,
        page,
        filterField,
        filterValue,
      }),
    [t, deferredSearch, view, consent, sourceId, sort, page, filterField, filterValue],
  );

  useEffect(() => {
    const isCurrent = begin();
    setLoading(true);
    setError('');
    fetchNonEmptyPage<ContactRow, ContactPage>(
      (target) => AppClient.listContacts({ ...query, page: target }) as Promise<ContactPage>,
      query.page as number,
    )
      .then((answer) => {
        if (!isCurrent()) return;
        setResult(answer);
        setSelected(new Set());
        if (answer.page !== query.page) setPage(answer.page);
      })
      .catch((failure) => {
        if (isCurrent()) setError(messageKeyText(t, failure));
      })
      .finally(() => {
        if (isCurrent()) setLoading(false);
      });
  }, [begin, query, reload, t]);

  const loadDefinitions = useCallback(async () => {
    try {
      const [defs, srcs] = await Promise.all([AppClient.listContactCustomFields(false), AppClient.listLeadSources(false)]);
      setDefinitions(defs as FieldDefinition[]);
      setSources(srcs as LeadSource[]);
    } catch {
      setError(t('errors.database'));
    }
  }, [t]);

  useEffect(() => {
    void loadDefinitions();
  }, [loadDefinitions]);

  useEffect(() => {
    const onSync = () => {
      bump();
      void loadDefinitions();
    };
    window.addEventListener(CONTACT_SYNC_APPLIED_EVENT, onSync);
    return () => window.removeEventListener(CONTACT_SYNC_APPLIED_EVENT, onSync);
  }, [bump, loadDefinitions]);

  const changeColumns = (next: string[]) => {
    setColumns(next);
    store(COLUMNS_KEY, JSON.stringify(next));
  };

  const changeExtraFilter = (field: string, value: string) => {
    setFilterField(field);
    setFilterValue(value);
    setPage(1);
    store(FILTER_FIELD_KEY, field);
    store(FILTER_VALUE_KEY, value);
  };

  const clearFilters = () => {
    setSearch('');
    setConsent('');
    setSourceId('');
    changeExtraFilter(filterField, '');
    setSort('updated_desc');
    setPage(1);
  };

  const switchView = (next: Lifecycle) => {
    setView(next);
    setPage(1);
    setSelected(new Set());
  };

  const columnHeader = (key: string): string => {
    if (key.startsWith(CUSTOM_PREFIX)) {
      const def = definitions.find((d) => CUSTOM_PREFIX + d.id === key);
      return def ? def.label : key;
    }
    const standard = STANDARD_COLUMNS.find(([k]) => k === key);
    return standard ? t(standard[1]) : key;
  };

  const allColumns: string[] = [
    ...STANDARD_COLUMNS.map(([k]) => k),
    ...definitions.map((d) => CUSTOM_PREFIX + d.id),
  ];

  const cell = (contact: ContactRow, key: string) => {
    if (key.startsWith(CUSTOM_PREFIX)) return customCellText(contact, key.slice(CUSTOM_PREFIX.length));
    switch (key) {
      case 'readiness':
        return (
          <StatusPill tone={isReady(contact) ? 'success' : 'warning'}>{t(READINESS_LABEL[readinessOf(contact)])}</StatusPill>
        );
      case 'consentState': {
        const pill = consentPill(contact.consentState);
        return <StatusPill tone={pill.tone}>{t(pill.key)}</StatusPill>;
      }
      case 'sourceName': {
        const source = sources.find((s) => s.id === contact.sourceId);
        return source ? sourceDisplayName(t, source) : textCell(contact.sourceName);
      }
      case 'updatedAt':
        return formatDate(contact.updatedAt);
      default:
        return textCell((contact as unknown as Record<string, unknown>)[key]);
    }
  };

  const confirmPending = async () => {
    if (!pending) return;
    setBusy(true);
    setError('');
    try {
      if (pending.contact) {
        const id = pending.contact.id;
        if (pending.action === 'archive') await AppClient.archiveContact(id, true);
        else if (pending.action === 'trash') await AppClient.trashContact(id, true);
        else await AppClient.permanentlyDeleteContact(id, true);
      } else {
        await AppClient.bulkContactAction([...selected], pending.action, true);
      }
      setNotice(t(ACTION_TEXT[pending.action].notice));
      setPending(null);
      bump();
    } catch (failure) {
      setError(messageKeyText(t, failure));
    } finally {
      setBusy(false);
    }
  };

  const restore = async (contact: ContactRow | null) => {
    setError('');
    try {
      if (contact) await AppClient.restoreContact(contact.id);
      else await AppClient.bulkContactAction([...selected], 'restore', true);
      setNotice(t('contacts.notice.restored'));
      bump();
    } catch (failure) {
      setError(messageKeyText(t, failure));
    }
  };

  const exportList = async (format: 'csv' | 'txt') => {
    setBusy(true);
    setError('');
    try {
      const answer = (await AppClient.exportContacts(query, [...selected], format)) as { rows: number; cancelled: boolean };
      if (!answer.cancelled) setNotice(`${t('contacts.notice.exported')} ${formatNumber(answer.rows)}`);
    } catch (failure) {
      setError(messageKeyText(t, failure));
    } finally {
      setBusy(false);
    }
  };

  const rows = result?.data ?? [];
  const total = result?.total ?? 0;
  const pageSize = result?.pageSize ?? 25;
  const counters = pageCounters(rows);
  const range = pageRange(page, pageSize, total);
  const viewText = VIEW_TEXT[view];
  const pageChecked = allOnPageSelected(rows, selected);
  const selectedCount = selected.size;

  return (
    <div className="contacts-page page-stack">
      <PageHeader
        title={t(viewText.title)}
        subtitle={t(viewText.subtitle)}
        actions={
          <>
            {view === 'active' ? (
              <>
                <button type="button" className="button button-primary contact-add" onClick={() => setFormTarget({ kind: 'new' })}>
                  <Plus size={16} aria-hidden="true" />
                  {t('contacts.add')}
                </button>
                <button type="button" className="button button-secondary" onClick={() => setRoute('tools')}>
                  <Upload size={16} aria-hidden="true" />
                  {t('contacts.import')}
                </button>
              </>
            ) : null}
            <div className="contact-export-actions">
              <button type="button" className="button button-secondary contact-export-csv" disabled={busy} onClick={() => void exportList('csv')}>
                <Download size={16} aria-hidden="true" />
                {t('contacts.exportCsv')}
              </button>
              <button type="button" className="button button-secondary contact-export-txt" disabled={busy} onClick={() => void exportList('txt')}>
                {t('contacts.exportTxt')}
              </button>
            </div>
            <button type="button" className="button button-secondary contact-manage-variables" onClick={() => setVariablesOpen(true)}>
              <Settings2 size={16} aria-hidden="true" />
              {t('contacts.manageVariables')}
            </button>
          </>
        }
      />

      <nav className="contacts-view-tabs" aria-label={t('contacts.viewsLabel')}>
        {(['active', 'archived', 'deleted'] as const).map((key) => (
          <button
            key={key}
            type="button"
            className="contacts-view-tab"
            data-view={key}
            aria-current={view === key ? 'page' : undefined}
            onClick={() => switchView(key)}
          >
            {t(VIEW_TEXT[key].tab)}
          </button>
        ))}
      </nav>

      <section className="contacts-overview">
        <div className="contacts-metric">
          <UsersRound size={18} aria-hidden="true" />
          <span>{t('contacts.metric.total')}</span>
          <strong>{formatNumber(total)}</strong>
        </div>
        <div className="contacts-metric">
          <Phone size={18} aria-hidden="true" />
          <span>{t('contacts.metric.ready')}</span>
          <strong>{formatNumber(counters.ready)}</strong>
        </div>
        <div className="contacts-metric">
          <Phone size={18} aria-hidden="true" />
          <span>{t('contacts.metric.needsPhone')}</span>
          <strong>{formatNumber(counters.needsPhone)}</strong>
        </div>
        <div className="contacts-metric">
          <Ban size={18} aria-hidden="true" />
          <span>{t('contacts.metric.optedOut')}</span>
          <strong>{formatNumber(counters.optedOut)}</strong>
        </div>
      </section>

      <section className="surface contacts-filters">
        <div className="contacts-filter-row">
          <label className="search-field contacts-search">
            <Search size={16} aria-hidden="true" />
            <input
              type="search"
              value={search}
              placeholder={t('contacts.searchPlaceholder')}
              aria-label={t('contacts.searchPlaceholder')}
              onChange={(event) => {
                setSearch(event.target.value);
                setPage(1);
              }}
            />
          </label>
          <button type="button" className="button button-secondary contacts-add-filter" aria-expanded={filterRowOpen} onClick={() => setFilterRowOpen(!filterRowOpen)}>
            <Filter size={16} aria-hidden="true" />
            {t('contacts.addFilter')}
          </button>
          <label className="contacts-select">
            <span>{t('contacts.filter.consent')}</span>
            <select
              className="contacts-consent-filter"
              value={consent}
              onChange={(event) => {
                setConsent(event.target.value as ConsentFilter);
                setPage(1);
              }}
            >
              <option value="">{t('common.all')}</option>
              <option value="unknown">{t('contacts.consent.unknown')}</option>
              <option value="opted_in">{t('contacts.consent.optedIn')}</option>
              <option value="opted_out">{t('contacts.consent.optedOut')}</option>
            </select>
          </label>
          <label className="contacts-select">
            <span>{t('contacts.filter.source')}</span>
            <select
              value={sourceId}
              onChange={(event) => {
                setSourceId(event.target.value);
                setPage(1);
              }}
            >
              <option value="">{t('common.all')}</option>
              {sources.map((s) => (
                <option key={s.id} value={s.id}>
                  {sourceDisplayName(t, s)}
                </option>
              ))}
            </select>
          </label>
          <label className="contacts-select">
            <span>{t('contacts.filter.sort')}</span>
            <select
              className="contacts-sort"
              value={sort}
              onChange={(event) => {
                setSort(event.target.value as ContactSort);
                setPage(1);
              }}
            >
              <option value="updated_desc">{t('contacts.sort.updated')}</option>
              <option value="created_desc">{t('contacts.sort.created')}</option>
              <option value="name_asc">{t('contacts.sort.nameAsc')}</option>
              <option value="name_desc">{t('contacts.sort.nameDesc')}</option>
            </select>
          </label>
          <button type="button" className="button button-secondary contacts-clear-filters" onClick={clearFilters}>
            <RotateCcw size={16} aria-hidden="true" />
            {t('contacts.clearFilters')}
          </button>
          <button type="button" className="button button-secondary contacts-manage-columns" aria-expanded={pickerOpen} onClick={() => setPickerOpen(!pickerOpen)}>
            <SlidersHorizontal size={16} aria-hidden="true" />
            {t('contacts.manageColumns')}
          </button>
        </div>
        {filterRowOpen ? (
          <div className="contacts-extra-filter">
            <label className="contacts-select">
              <span>{t('contacts.filter.variable')}</span>
              <select value={filterField} onChange={(event) => changeExtraFilter(event.target.value, filterValue)}>
                {allColumns
                  .filter((k) => k !== 'updatedAt')
                  .map((k) => (
                    <option key={k} value={k}>
                      {columnHeader(k)}
                    </option>
                  ))}
              </select>
            </label>
            <label className="contacts-select">
              <span>{t('contacts.filter.contains')}</span>
              {filterField === 'readiness' ? (
                <select value={filterValue} onChange={(event) => changeExtraFilter(filterField, event.target.value)}>
                  <option value="">{t('common.all')}</option>
                  {(['ready', 'incomplete', 'missing'] as const).map((code) => (
                    <option key={code} value={t(READINESS_LABEL[code])}>
                      {t(READINESS_LABEL[code])}
                    </option>
                  ))}
                </select>
              ) : (
                <input
                  className="contacts-filter-value"
                  value={filterValue}
                  placeholder={t('contacts.filter.valuePlaceholder')}
                  onChange={(event) => changeExtraFilter(filterField, event.target.value)}
                />
              )}
            </label>
          </div>
        ) : null}
        {filterValue ? (
          <button type="button" className="filter-chip" onClick={() => changeExtraFilter(filterField, '')}>
            {`${columnHeader(filterField)}: ${filterValue} ×`}
          </button>
        ) : null}
        {pickerOpen ? (
          <fieldset className="contacts-column-picker" aria-label={t('contacts.columnsLabel')}>
            <legend>{t('contacts.columnsLabel')}</legend>
            {allColumns.map((k) => (
              <label key={k} className="contacts-column-option">
                <input
                  type="checkbox"
                  checked={columns.includes(k)}
                  disabled={LOCKED_COLUMNS.has(k)}
                  onChange={() => changeColumns(toggleColumn(columns, k))}
                />
                {columnHeader(k)}
              </label>
            ))}
          </fieldset>
        ) : null}
      </section>

      <section className="surface contacts-surface">
        <div
          className={`bulk-action-bar${selectedCount > 0 ? ' bulk-action-bar-active' : ''}`}
          role="region"
          aria-label={t('contacts.bulkLabel')}
        >
          <span className="contacts-selection-count">
            {formatNumber(selectedCount)} {t('contacts.selected')}
          </span>
          <span className="muted">
            {formatNumber(total)} {t('common.records')}
          </span>
          {selectedCount > 0
            ? bulkActions(view).map((action) => (
                <button
                  key={action}
                  type="button"
                  className={`button button-small ${action === 'delete' || action === 'trash' ? 'button-danger-ghost' : 'button-secondary'} contacts-bulk-${action}`}
                  onClick={() => (action === 'restore' ? void restore(null) : setPending({ action, contact: null }))}
                >
                  {action === 'restore' ? <RotateCcw size={14} aria-hidden="true" /> : action === 'archive' ? <Archive size={14} aria-hidden="true" /> : <Trash2 size={14} aria-hidden="true" />}
                  {t(BULK_TEXT[action])}
                </button>
              ))
            : null}
        </div>
        {notice ? (
          <p className="inline-success contacts-notice" role="status">
            {notice}
          </p>
        ) : null}
        {error ? (
          <p className="inline-error contacts-error" role="alert">
            {error}{' '}
            <button type="button" className="text-button" onClick={bump}>
              {t('common.retry')}
            </button>
          </p>
        ) : null}
        {loading ? (
          <p className="muted">{t('common.loading')}</p>
        ) : rows.length === 0 ? (
          <EmptyState
            icon={ContactRound}
            title={t(viewText.empty)}
            detail={t(viewText.emptyDetail)}
            action={
              view === 'active' ? (
                <button type="button" className="button button-primary" onClick={() => setFormTarget({ kind: 'new' })}>
                  <Plus size={16} aria-hidden="true" />
                  {t('contacts.add')}
                </button>
              ) : undefined
            }
          />
        ) : (
          <>
            <div className="contacts-table-wrap">
              <table className="contacts-table" style={{ '--contact-column-count': columns.length } as CSSProperties}>
                <thead>
                  <tr>
                    <th scope="col" className="contacts-select-cell">
                      <input
                        type="checkbox"
                        aria-label={t('contacts.selectPage')}
                        checked={pageChecked}
                        onChange={() => setSelected(toggleSelectPage(rows, selected))}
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
                    return (
                      <tr key={contact.id} className="contact-row" data-contact-id={contact.id}>
                        <td className="contacts-select-cell">
                          <input
                            type="checkbox"
                            aria-label={name}
                            checked={selected.has(contact.id)}
                            onChange={() => setSelected(toggleOne(selected, contact.id))}
                          />
                        </td>
                        {columns.map((k) => (
                          <td key={k} className={k === 'email' ? 'contact-email-cell' : undefined} data-column={k}>
                            {cell(contact, k)}
                          </td>
                        ))}
                        <td className="contact-row-actions">
                          <button type="button" className="icon-button contact-open-timeline" aria-label={label('contacts.action.timeline')} title={label('contacts.action.timeline')} onClick={() => setTimelineContact(contact)}>
                            <History size={16} aria-hidden="true" />
                          </button>
                          <button type="button" className="icon-button contact-edit" aria-label={label('contacts.action.edit')} title={label('contacts.action.edit')} onClick={() => setFormTarget({ kind: 'edit', contact })}>
                            <Pencil size={16} aria-hidden="true" />
                          </button>
                          {contact.lifecycleState === 'active' ? (
                            <button type="button" className="icon-button contact-archive" aria-label={label('contacts.action.archive')} title={label('contacts.action.archive')} onClick={() => setPending({ action: 'archive', contact })}>
                              <Archive size={16} aria-hidden="true" />
                            </button>
                          ) : (
                            <button type="button" className="icon-button contact-restore" aria-label={label('contacts.action.restore')} title={label('contacts.action.restore')} onClick={() => void restore(contact)}>
                              <RotateCcw size={16} aria-hidden="true" />
                            </button>
                          )}
                          {contact.lifecycleState === 'deleted' ? (
                            <button type="button" className="icon-button button-danger-ghost contact-delete" aria-label={label('contacts.action.delete')} title={label('contacts.action.delete')} onClick={() => setPending({ action: 'delete', contact })}>
                              <Trash2 size={16} aria-hidden="true" />
                            </button>
                          ) : (
                            <button type="button" className="icon-button button-danger-ghost contact-trash" aria-label={label('contacts.action.trash')} title={label('contacts.action.trash')} onClick={() => setPending({ action: 'trash', contact })}>
                              <Trash2 size={16} aria-hidden="true" />
                            </button>
                          )}
                        </td>
                      </tr>
                    );
                  })}
                </tbody>
              </table>
            </div>
            {total > 0 ? (
              <footer className="pagination contacts-pagination">
                <span>
                  {formatNumber(range.first)}–{formatNumber(range.last)} {t('contacts.rangeOf')} {formatNumber(total)}
                </span>
                <div className="pagination-controls">
                  <button type="button" className="icon-button" aria-label={t('contacts.previousPage')} disabled={page <= 1} onClick={() => setPage(Math.max(1, page - 1))}>
                    <ChevronLeft size={16} aria-hidden="true" />
                  </button>
                  <span>{formatNumber(page)}</span>
                  <button type="button" className="icon-button" aria-label={t('contacts.nextPage')} disabled={page * pageSize >= total} onClick={() => setPage(page + 1)}>
                    <ChevronRight size={16} aria-hidden="true" />
                  </button>
                </div>
              </footer>
            ) : null}
          </>
        )}
      </section>

      {formTarget.kind !== 'closed' ? (
        <ContactForm
          contact={formTarget.kind === 'edit' ? formTarget.contact : null}
          definitions={definitions}
          sources={sources}
          onClose={() => setFormTarget({ kind: 'closed' })}
          onSaved={() => {
            const edited = formTarget.kind === 'edit';
            setFormTarget({ kind: 'closed' });
            void loadDefinitions();
            setNotice(t(edited ? 'contacts.notice.updated' : 'contacts.notice.created'));
            bump();
          }}
        />
      ) : null}
      {variablesOpen ? (
        <CustomVariablesDialog
          definitions={definitions}
          onChanged={() => {
            void loadDefinitions().then(() => setNotice(t('contacts.notice.variablesUpdated')));
          }}
          onClose={() => setVariablesOpen(false)}
        />
      ) : null}
      {timelineContact ? (
        <ContactTimelineDialog
          contactId={timelineContact.id}
          displayName={timelineContact.displayName}
          onClose={() => setTimelineContact(null)}
        />
      ) : null}
      {pending ? (
        <ConfirmContactAction action={pending.action} busy={busy} onCancel={() => setPending(null)} onConfirm={() => void confirmPending()} />
      ) : null}
    </div>
  );
}
