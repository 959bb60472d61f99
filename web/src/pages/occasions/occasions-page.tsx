import { CalendarHeart, Clock3, History, Plus, Search, ShieldCheck } from 'lucide-react';
import { useCallback, useDeferredValue, useEffect, useRef, useState } from 'react';
import { useApp } from '../../app/context';
import { CONTACT_SYNC_APPLIED_EVENT } from '../../app/events';
import { AppClientError } from '../../client/errors';
import { useI18n } from '../../i18n/I18nProvider';
import { EmptyState } from '../../shared/EmptyState';
import { detailOrKey } from '../../shared/errorText';
import { PageHeader } from '../../shared/PageHeader';
import { Pager } from '../../shared/Pager';
import { fetchNonEmptyPage } from '../../shared/paging';
import { useQuery } from '../../shared/useQuery';
import { HistoryTab } from './HistoryTab';
import { OccasionEditor } from './OccasionEditor';
import { approvedTemplates, createAccount, listQuery, newRule, rulesWithUnapprovedTemplate } from './occasionModel';
import {
  occasionApi,
  type ContactOption,
  type FieldOption,
  type OccasionDto,
  type OccasionOccurrence,
  type OccasionPage,
  type OccasionRule,
  type TagOption,
  type TemplateOption,
} from './occasionTypes';
import { RulesTable } from './RulesTable';
import { UpcomingTab, type UpcomingView } from './UpcomingTab';

type Tab = 'automations' | 'upcoming' | 'history';
const tabs: { id: Tab; icon: typeof CalendarHeart }[] = [
  { id: 'automations', icon: CalendarHeart },
  { id: 'upcoming', icon: Clock3 },
  { id: 'history', icon: History },
];

/** What the editor picks from, read apart from the lists so that a failure of one hides nothing else. */
interface EditorLists {
  tags: TagOption[];
  templates: TemplateOption[];
  contacts: ContactOption[];
  fields: FieldOption[];
}

const loadErrorText = (t: (key: string) => string, failure: unknown) =>
  failure instanceof AppClientError ? detailOrKey(t, failure, 'errors.database') : t('errors.internal');
const actionErrorText = (t: (key: string) => string, failure: unknown) =>
  failure instanceof AppClientError ? detailOrKey(t, failure, 'errors.internal') : t('errors.internal');

/**
 * A page of coming occurrences. The core refuses the whole list while an active rule's template is
 * not approved; the rules that cause it are then found (every active rule against every template),
 * so the tab can name them instead of showing the refusal alone.
 */
async function loadUpcoming(days: number, page: number, accountId?: string): Promise<UpcomingView> {
  try {
    // The zones of the rules, for the times: a rule on another page of the rule list is still listed here.
    const [found, rules] = await Promise.all([
      fetchNonEmptyPage((n) => occasionApi.upcoming(days, n, accountId), page),
      occasionApi.activeRules(accountId),
    ]);
    return { kind: 'page', page: found, zones: new Map(rules.map((rule) => [rule.id, rule.schedule.timeZone])) };
  } catch (failure) {
    if (failure instanceof AppClientError && failure.dto.code === 'CONFLICT') {
      const [rules, templates] = await Promise.all([occasionApi.activeRules(accountId), occasionApi.templates()]);
      const blocking = rulesWithUnapprovedTemplate(rules, templates);
      if (blocking.length > 0) return { kind: 'blocked', rules: blocking };
    }
    return { kind: 'failed', failure };
  }
}

export function OccasionsPage() {
  const { t } = useI18n();
  const { snapshot, setRoute } = useApp();
  const accountId = snapshot.account.id;
  const account = accountId ?? undefined;
  const accounts = snapshot.accounts.map((item) => ({ id: item.id, displayName: item.displayName }));
  const [tab, setTab] = useState<Tab>('automations');
  const [range, setRange] = useState(30);
  const [search, setSearch] = useState('');
  const deferredSearch = useDeferredValue(search);
  const [statusFilter, setStatusFilter] = useState('all');
  const [typeFilter, setTypeFilter] = useState('all');
  const [rulesPage, setRulesPage] = useState(1);
  const [upcomingPage, setUpcomingPage] = useState(1);
  const [runsPage, setRunsPage] = useState(1);
  const [editing, setEditing] = useState<OccasionRule | null>(null);
  // An action's failure belongs to the content it was made on: the next successful load clears it.
  const [actionError, setActionError] = useState<{ text: string; on: OccasionPage | undefined } | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // The rules with the summary, the upcoming list, the history and the editor's choices load each
  // on its own: one that fails leaves the others on the page.
  const rulesQuery = useQuery(
    useCallback(
      () =>
        fetchNonEmptyPage(
          (page) => occasionApi.list(listQuery({ accountId, search: deferredSearch, status: statusFilter, occasionType: typeFilter, page })),
          rulesPage,
        ),
      [accountId, deferredSearch, statusFilter, typeFilter, rulesPage],
    ),
  );
  const upcomingQuery = useQuery(useCallback(() => loadUpcoming(range, upcomingPage, account), [range, upcomingPage, account]));
  const runsQuery = useQuery(useCallback(() => fetchNonEmptyPage((page) => occasionApi.runs(page, account), runsPage), [runsPage, account]));
  const listsQuery = useQuery(
    useCallback(
      (): Promise<EditorLists> =>
        Promise.all([occasionApi.tags(), occasionApi.templates(), occasionApi.contacts(), occasionApi.fields()]).then(
          ([tags, templates, contacts, fields]) => ({
            tags: tags.data,
            templates: approvedTemplates(templates),
            contacts: contacts.data,
            fields,
          }),
        ),
      [],
    ),
  );
  const reloadRules = rulesQuery.reload;
  const reloadUpcoming = upcomingQuery.reload;
  const reloadRuns = runsQuery.reload;
  const reloadLists = listsQuery.reload;
  const reload = useCallback(() => {
    reloadRules();
    reloadUpcoming();
    reloadRuns();
    reloadLists();
  }, [reloadRules, reloadUpcoming, reloadRuns, reloadLists]);
  const loading = rulesQuery.loading;
  const lists = listsQuery.data;
  const loadFailure = rulesQuery.error ?? listsQuery.error;
  const error = loadFailure
    ? loadErrorText(t, loadFailure)
    : actionError && actionError.on === rulesQuery.data
      ? actionError.text
      : '';

  useEffect(() => {
    window.addEventListener(CONTACT_SYNC_APPLIED_EVENT, reload);
    return () => window.removeEventListener(CONTACT_SYNC_APPLIED_EVENT, reload);
  }, [reload]);

  const act = async (run: () => Promise<unknown>) => {
    try {
      await run();
      if (mounted.current) reload();
    } catch (failure) {
      if (mounted.current) setActionError({ text: actionErrorText(t, failure), on: rulesQuery.data });
    }
  };

  const create = () => setEditing(newRule(createAccount(accountId, snapshot.accounts)));
  const edit = (rule: OccasionDto) =>
    act(async () => {
      const form = await occasionApi.get(rule.id);
      if (mounted.current) setEditing(form);
    });
  const control = (rule: OccasionDto, action: string) => act(() => occasionApi.control(rule.id, action, false));
  const remove = (rule: OccasionDto) => {
    if (!window.confirm(t('occasions.deleteConfirm'))) return;
    void act(() => occasionApi.control(rule.id, 'delete', true));
  };
  // A refused skip is shown like any other failed action, so the user knows the occurrence
  // will still be sent.
  const skip = (occurrence: OccasionOccurrence) =>
    act(() => occasionApi.skip(occurrence.ruleId, occurrence.contactId, occurrence.occurrenceKey));
  // A new filter starts its list at the first page.
  const filter = (set: (value: string) => void) => (value: string) => {
    set(value);
    setRulesPage(1);
  };

  const noAccount = snapshot.accounts.length === 0;
  const createButton = (
    <button type="button" className="button button-primary" disabled={noAccount} onClick={create}>
      <Plus size={16} aria-hidden="true" />
      {t('occasions.create')}
    </button>
  );
  const summary = rulesQuery.data?.summary;
  const rulesFound = rulesQuery.data;
  const rules = rulesFound?.data ?? [];

  return (
    <div className="occasions-page page-stack">
      <PageHeader title={t('occasions.title')} subtitle={t('occasions.subtitle')} actions={createButton} />
      <div className="occasion-tabs" role="tablist">
        {tabs.map(({ id, icon: Icon }) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            className={tab === id ? 'active' : undefined}
            onClick={() => setTab(id)}
          >
            <Icon size={16} aria-hidden="true" />
            {t(`occasions.tab.${id}`)}
          </button>
        ))}
      </div>
      <div className="occasion-runtime-note">
        <Clock3 size={18} aria-hidden="true" />
        <div>
          <strong>{t('occasions.runtimeTitle')}</strong>
          <p>{t('occasions.runtimeHelp')}</p>
        </div>
      </div>
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}

      {tab === 'automations' ? (
        <>
          <div className="occasion-summary">
            <div className="surface">
              <CalendarHeart size={20} aria-hidden="true" />
              <strong>{summary?.active ?? 0}</strong>
              <span>{t('occasions.active')}</span>
            </div>
            <div className="surface">
              <Clock3 size={20} aria-hidden="true" />
              <strong>{summary?.upcoming30Days ?? 0}</strong>
              <span>{t('occasions.next30Days')}</span>
            </div>
            <div className="surface">
              <ShieldCheck size={20} aria-hidden="true" />
              <strong>{summary?.attention ?? 0}</strong>
              <span>{t('occasions.attention')}</span>
            </div>
          </div>
          <section className="surface occasion-list-surface">
            <div className="occasion-toolbar">
              <label className="search-field occasions-search">
                <Search size={16} aria-hidden="true" />
                <input
                  type="search"
                  aria-label={t('occasions.search')}
                  placeholder={t('occasions.search')}
                  value={search}
                  onChange={(event) => filter(setSearch)(event.target.value)}
                />
              </label>
              <label>
                <span>{t('occasions.status')}</span>
                <select value={statusFilter} onChange={(event) => filter(setStatusFilter)(event.target.value)}>
                  <option value="all">{t('common.all')}</option>
                  {['active', 'draft', 'paused'].map((value) => (
                    <option key={value} value={value}>
                      {t(`occasions.status.${value}`)}
                    </option>
                  ))}
                </select>
              </label>
              <label>
                <span>{t('occasions.occasion')}</span>
                <select value={typeFilter} onChange={(event) => filter(setTypeFilter)(event.target.value)}>
                  <option value="all">{t('common.all')}</option>
                  {['birthday', 'anniversary', 'custom_date'].map((value) => (
                    <option key={value} value={value}>
                      {t(`occasions.type.${value}`)}
                    </option>
                  ))}
                </select>
              </label>
            </div>
            {!loading && rules.length === 0 ? (
              <EmptyState
                icon={CalendarHeart}
                title={t('occasions.empty')}
                detail={t('occasions.emptyHelp')}
                action={createButton}
              />
            ) : (
              <>
                <RulesTable
                  rules={rules}
                  onEdit={(rule) => void edit(rule)}
                  onControl={(rule, action) => void control(rule, action)}
                  onRemove={remove}
                  onHistory={() => setTab('history')}
                />
                {rulesFound ? (
                  <Pager
                    page={rulesFound.page}
                    pageSize={rulesFound.pageSize}
                    total={rulesFound.total}
                    label={t('occasions.tab.automations')}
                    rangeOf={t('occasions.rangeOf')}
                    previous={t('occasions.previousPage')}
                    next={t('occasions.nextPage')}
                    onPage={setRulesPage}
                  />
                ) : null}
              </>
            )}
          </section>
        </>
      ) : null}

      {tab === 'upcoming' ? (
        <UpcomingTab
          view={upcomingQuery.data}
          failureText={(failure) => loadErrorText(t, failure)}
          range={range}
          onRange={(days) => {
            setRange(days);
            setUpcomingPage(1);
          }}
          onPage={setUpcomingPage}
          onSkip={(occurrence) => void skip(occurrence)}
          onEdit={(rule) => void edit(rule)}
          onPause={(rule) => void control(rule, 'pause')}
        />
      ) : null}

      {tab === 'history' ? (
        <HistoryTab runs={runsQuery.data} failure={runsQuery.error ? loadErrorText(t, runsQuery.error) : ''} onPage={setRunsPage} />
      ) : null}

      {editing ? (
        <OccasionEditor
          initial={editing}
          accounts={accounts}
          tags={lists?.tags ?? []}
          templates={lists?.templates ?? []}
          contacts={lists?.contacts ?? []}
          fields={lists?.fields ?? []}
          onClose={() => setEditing(null)}
          onSaved={() => {
            setEditing(null);
            reload();
          }}
          onManageTemplates={() => {
            setEditing(null);
            setRoute('templates');
          }}
        />
      ) : null}
    </div>
  );
}
