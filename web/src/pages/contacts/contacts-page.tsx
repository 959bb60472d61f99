import { ContactRound, Download, Plus, Settings2, Upload } from 'lucide-react';
import { useDeferredValue, useMemo, useState } from 'react';
import { useApp } from '../../app/context';
import { requestImportWorkspace } from '../../app/events';
import { AppClient } from '../../client/appClient';
import { useI18n } from '../../i18n/I18nProvider';
import { EmptyState } from '../../shared/EmptyState';
import { messageKeyText } from '../../shared/errorText';
import { PageHeader } from '../../shared/PageHeader';
import { useMutation } from '../../shared/useMutation';
import { ContactTimelineDialog } from '../timeline/ContactTimelineDialog';
import { ConfirmContactAction } from './ConfirmContactAction';
import { ContactFilters, type FilterValues } from './ContactFilters';
import { ContactForm } from './ContactForm';
import { BulkActionBar, ContactMetrics } from './ContactOverview';
import { ContactTable } from './ContactTable';
import { CustomVariablesDialog } from './CustomVariablesDialog';
import {
  ACTION_TEXT,
  COLUMNS_KEY,
  CUSTOM_PREFIX,
  FILTER_FIELD_KEY,
  FILTER_VALUE_KEY,
  STANDARD_COLUMNS,
  buildListQuery,
  isFilteredQuery,
  pageCounters,
  parseColumns,
  type ContactRow,
  type Lifecycle,
  type PendingAction,
} from './contactModel';
import { store, stored } from './storedSetting';
import { useContactData } from './useContactData';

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

type FormTarget = { kind: 'closed' } | { kind: 'new' } | { kind: 'edit'; contact: ContactRow };

export function ContactsPage() {
  const { t, formatNumber } = useI18n();
  const { setRoute } = useApp();
  const [filters, setFilters] = useState<FilterValues>(() => ({
    search: '',
    consent: '',
    sourceId: '',
    sort: 'updated_desc',
    filterField: stored(FILTER_FIELD_KEY) ?? 'company',
    filterValue: stored(FILTER_VALUE_KEY) ?? '',
  }));
  const deferredSearch = useDeferredValue(filters.search);
  const [view, setView] = useState<Lifecycle>('active');
  const [page, setPage] = useState(1);
  const [columns, setColumns] = useState(() => parseColumns(stored(COLUMNS_KEY)));
  const [pending, setPending] = useState<{ action: PendingAction; contact: ContactRow | null } | null>(null);
  const [notice, setNotice] = useState('');
  const [formTarget, setFormTarget] = useState<FormTarget>({ kind: 'closed' });
  const [variablesOpen, setVariablesOpen] = useState(false);
  const [timelineContact, setTimelineContact] = useState<ContactRow | null>(null);

  const query = useMemo(
    () => buildListQuery(t, { ...filters, search: deferredSearch, view, page }),
    [t, filters, deferredSearch, view, page],
  );
  const data = useContactData(query);
  const { result, definitions, sources, selected, setSelected, reloadList, reloadLookups } = data;

  const change = useMutation(async (action: () => Promise<unknown>, doneText: string) => {
    await action();
    setNotice(doneText);
    setPending(null);
    reloadList();
  });
  const exporter = useMutation((format: 'csv' | 'txt') => AppClient.exportContacts(query, [...selected], format));

  const failure = change.error ?? exporter.error ?? data.listError;
  const error = failure ? messageKeyText(t, failure) : data.lookupError ? t('errors.database') : '';
  const busy = change.busy || exporter.busy;

  const updateFilters = (patch: Partial<FilterValues>) => {
    setFilters((current) => ({ ...current, ...patch }));
    setPage(1);
  };
  const changeExtraFilter = (filterField: string, filterValue: string) => {
    updateFilters({ filterField, filterValue });
    store(FILTER_FIELD_KEY, filterField);
    store(FILTER_VALUE_KEY, filterValue);
  };
  const clearFilters = () => {
    updateFilters({ search: '', consent: '', sourceId: '', sort: 'updated_desc' });
    changeExtraFilter(filters.filterField, '');
  };
  const changeColumns = (next: string[]) => {
    setColumns(next);
    store(COLUMNS_KEY, JSON.stringify(next));
  };
  const switchView = (next: Lifecycle) => {
    setView(next);
    setPage(1);
  };

  const columnHeader = (key: string): string => {
    if (key.startsWith(CUSTOM_PREFIX)) {
      const def = definitions.find((d) => CUSTOM_PREFIX + d.id === key);
      return def ? def.label : key;
    }
    const standard = STANDARD_COLUMNS.find(([k]) => k === key);
    return standard ? t(standard[1]) : key;
  };
  const allColumns: string[] = [...STANDARD_COLUMNS.map(([k]) => k), ...definitions.map((d) => CUSTOM_PREFIX + d.id)];

  const confirmPending = () => {
    if (!pending) return;
    const { action, contact } = pending;
    const run = () => {
      if (!contact) return AppClient.bulkContactAction([...selected], action, true);
      if (action === 'archive') return AppClient.archiveContact(contact.id, true);
      if (action === 'trash') return AppClient.trashContact(contact.id, true);
      return AppClient.permanentlyDeleteContact(contact.id, true);
    };
    void change.run(run, t(ACTION_TEXT[action].notice));
  };

  const restore = (contact: ContactRow | null) => {
    const run = () => (contact ? AppClient.restoreContact(contact.id) : AppClient.bulkContactAction([...selected], 'restore', true));
    void change.run(run, t('contacts.notice.restored'));
  };

  const exportList = async (format: 'csv' | 'txt') => {
    const answer = await exporter.run(format);
    if (answer && !answer.cancelled) setNotice(`${t('contacts.notice.exported')} ${formatNumber(answer.rows)}`);
  };

  const rows = result?.data ?? [];
  const total = result?.total ?? 0;
  const shownPage = result?.page ?? page;
  const viewText = VIEW_TEXT[view];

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
                <button
                  type="button"
                  className="button button-secondary"
                  onClick={() => {
                    requestImportWorkspace();
                    setRoute('tools');
                  }}
                >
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

      <ContactMetrics total={total} filtered={isFilteredQuery(query)} counters={pageCounters(rows)} />

      <ContactFilters
        values={filters}
        sources={sources}
        allColumns={allColumns}
        columns={columns}
        columnHeader={columnHeader}
        onChange={updateFilters}
        onExtraFilter={changeExtraFilter}
        onClear={clearFilters}
        onColumns={changeColumns}
      />

      <section className="surface contacts-surface">
        <BulkActionBar
          view={view}
          selectedCount={selected.size}
          total={total}
          onAction={(action) => (action === 'restore' ? restore(null) : setPending({ action, contact: null }))}
        />
        {notice ? (
          <p className="inline-success contacts-notice" role="status">
            {notice}
          </p>
        ) : null}
        {error ? (
          <p className="inline-error contacts-error" role="alert">
            {error}{' '}
            <button
              type="button"
              className="text-button"
              onClick={() => {
                change.reset();
                exporter.reset();
                reloadList();
                reloadLookups();
              }}
            >
              {t('common.retry')}
            </button>
          </p>
        ) : null}
        {data.loading ? (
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
          <ContactTable
            rows={rows}
            columns={columns}
            columnHeader={columnHeader}
            sources={sources}
            selected={selected}
            onSelect={setSelected}
            actions={{
              timeline: setTimelineContact,
              edit: (contact) => setFormTarget({ kind: 'edit', contact }),
              confirm: (action, contact) => setPending({ action, contact }),
              restore,
            }}
            page={shownPage}
            pageSize={result?.pageSize ?? 25}
            total={total}
            onPage={setPage}
          />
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
            reloadLookups();
            setNotice(t(edited ? 'contacts.notice.updated' : 'contacts.notice.created'));
            reloadList();
          }}
        />
      ) : null}
      {variablesOpen ? (
        <CustomVariablesDialog
          definitions={definitions}
          onChanged={() => {
            reloadLookups();
            setNotice(t('contacts.notice.variablesUpdated'));
          }}
          onClose={() => setVariablesOpen(false)}
        />
      ) : null}
      {timelineContact ? (
        <ContactTimelineDialog contactId={timelineContact.id} displayName={timelineContact.displayName} onClose={() => setTimelineContact(null)} />
      ) : null}
      {pending ? (
        <ConfirmContactAction action={pending.action} busy={busy} onCancel={() => setPending(null)} onConfirm={confirmPending} />
      ) : null}
    </div>
  );
}
