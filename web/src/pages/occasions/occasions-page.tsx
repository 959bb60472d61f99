import {
  Archive,
  CalendarHeart,
  Clock3,
  Copy,
  Ellipsis,
  Eye,
  History,
  Pause,
  Pencil,
  Play,
  Plus,
  Search,
  ShieldCheck,
  Trash2,
} from 'lucide-react';
import { useCallback, useDeferredValue, useEffect, useRef, useState } from 'react';
import { useApp } from '../../app/context';
import { CONTACT_SYNC_APPLIED_EVENT } from '../../app/events';
import { AppClientError } from '../../client/errors';
import { useI18n } from '../../i18n/I18nProvider';
import { EmptyState } from '../../shared/EmptyState';
import { closeDisclosureOnEscape } from '../../shared/disclosure';
import { detailOrKey } from '../../shared/errorText';
import { languageName } from '../../shared/meta-template-model';
import { PageHeader } from '../../shared/PageHeader';
import { useQuery } from '../../shared/useQuery';
import { StatusPill } from '../../shared/StatusPill';
import { OccasionEditor } from './OccasionEditor';
import {
  activateAction,
  approvedTemplates,
  createAccount,
  formatInZone,
  listQuery,
  newRule,
  runErrorKey,
  statusTone,
} from './occasionModel';
import {
  occasionApi,
  type ContactOption,
  type FieldOption,
  type OccasionDto,
  type OccasionOccurrence,
  type OccasionPage,
  type OccasionRule,
  type OccasionRun,
  type TagOption,
  type TemplateOption,
} from './occasionTypes';

type Tab = 'automations' | 'upcoming' | 'history';
const tabs: { id: Tab; icon: typeof CalendarHeart }[] = [
  { id: 'automations', icon: CalendarHeart },
  { id: 'upcoming', icon: Clock3 },
  { id: 'history', icon: History },
];

interface Loaded {
  occasions: OccasionPage;
  upcoming: OccasionOccurrence[];
  runs: OccasionRun[];
  tags: TagOption[];
  templates: TemplateOption[];
  contacts: ContactOption[];
  fields: FieldOption[];
}

const loadErrorText = (t: (key: string) => string, failure: unknown) =>
  failure instanceof AppClientError ? detailOrKey(t, failure, 'errors.database') : t('errors.internal');
const actionErrorText = (t: (key: string) => string, failure: unknown) =>
  failure instanceof AppClientError ? detailOrKey(t, failure, 'errors.internal') : t('errors.internal');

export function OccasionsPage() {
  const { t, locale } = useI18n();
  const { snapshot, setRoute } = useApp();
  const accountId = snapshot.account.id;
  const accounts = snapshot.accounts.map((item) => ({ id: item.id, displayName: item.displayName }));
  const [tab, setTab] = useState<Tab>('automations');
  const [range, setRange] = useState(30);
  const [search, setSearch] = useState('');
  const deferredSearch = useDeferredValue(search);
  const [statusFilter, setStatusFilter] = useState('all');
  const [typeFilter, setTypeFilter] = useState('all');
  const [editing, setEditing] = useState<OccasionRule | null>(null);
  // An action's failure belongs to the content it was made on: the next successful load clears it.
  const [actionError, setActionError] = useState<{ text: string; on: Loaded | undefined } | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const query = useQuery(
    useCallback((): Promise<Loaded> => {
      const account = accountId ?? undefined;
      return Promise.all([
        occasionApi.list(listQuery({ accountId, search: deferredSearch, status: statusFilter, occasionType: typeFilter })),
        occasionApi.upcoming(range, account),
        occasionApi.runs(account),
        occasionApi.tags(),
        occasionApi.templates(),
        occasionApi.contacts(),
        occasionApi.fields(),
      ]).then(([occasions, upcoming, runs, tags, templates, contacts, fields]) => ({
        occasions,
        upcoming: upcoming.data,
        runs: runs.data,
        tags: tags.data,
        templates: approvedTemplates(templates.data),
        contacts: contacts.data,
        fields,
      }));
    }, [accountId, deferredSearch, statusFilter, typeFilter, range]),
  );
  const { reload, loading } = query;
  const loaded = query.data ?? null;
  const error = query.error
    ? loadErrorText(t, query.error)
    : actionError && actionError.on === query.data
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
      if (mounted.current) setActionError({ text: actionErrorText(t, failure), on: query.data });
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

  const formatTime = (ms: number | null | undefined) =>
    ms == null ? '—' : new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(ms));
  const tile = (ms: number) => {
    const date = new Date(ms);
    return {
      day: new Intl.DateTimeFormat(locale, { day: '2-digit' }).format(date),
      month: new Intl.DateTimeFormat(locale, { month: 'short' }).format(date),
    };
  };

  const noAccount = snapshot.accounts.length === 0;
  const createButton = (
    <button type="button" className="button button-primary" disabled={noAccount} onClick={create}>
      <Plus size={16} aria-hidden="true" />
      {t('occasions.create')}
    </button>
  );
  const summary = loaded?.occasions.summary;
  const rules = loaded?.occasions.data ?? [];
  const zoneOfRule = new Map(rules.map((rule) => [rule.id, rule.schedule.timeZone]));
  const zonedTime = (ms: number | null | undefined, timeZone: string | undefined) => formatInZone(locale, ms, timeZone);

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
                  onChange={(event) => setSearch(event.target.value)}
                />
              </label>
              <label>
                <span>{t('occasions.status')}</span>
                <select value={statusFilter} onChange={(event) => setStatusFilter(event.target.value)}>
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
                <select value={typeFilter} onChange={(event) => setTypeFilter(event.target.value)}>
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
              <div className="occasion-table-wrap">
                <table className="occasion-table">
                  <thead>
                    <tr>
                      <th>{t('occasions.occasion')}</th>
                      <th>{t('occasions.audience')}</th>
                      <th>{t('occasions.template')}</th>
                      <th>{t('occasions.scheduleLabel')}</th>
                      <th>{t('occasions.nextRun')}</th>
                      <th>{t('occasions.status')}</th>
                      <th>
                        <span className="sr-only">{t('common.actions')}</span>
                      </th>
                    </tr>
                  </thead>
                  <tbody>
                    {rules.map((rule) => (
                      <tr key={rule.id}>
                        <td>
                          <strong>{rule.name}</strong>
                          <small>{t(`occasions.type.${rule.occasionType}`)}</small>
                        </td>
                        <td>
                          {rule.audience.contactIds.length > 0 ? (
                            <strong>{rule.audience.contactIds.length}</strong>
                          ) : (
                            <strong>{t('occasions.allMatching')}</strong>
                          )}
                          <small>
                            {rule.audience.tagIds.length > 0
                              ? `${rule.audience.tagIds.length} ${t('occasions.tags')}`
                              : t('occasions.consentOptedIn')}
                          </small>
                        </td>
                        <td>
                          <strong>{rule.templateName}</strong>
                          <small>{languageName(rule.templateLanguage)}</small>
                        </td>
                        <td>
                          <strong>{rule.schedule.sendTime}</strong>
                          <small>{rule.schedule.timeZone}</small>
                        </td>
                        <td className="occasion-next-run">
                          <ZonedTime ms={rule.nextRunAt} timeZone={rule.schedule.timeZone} />
                        </td>
                        <td>
                          <StatusPill tone={statusTone(rule.status)}>{t(`occasions.status.${rule.status}`)}</StatusPill>
                        </td>
                        <td>
                          <details className="occasion-actions" onKeyDown={closeDisclosureOnEscape}>
                            <summary aria-label={t('common.actions')} title={t('common.actions')}>
                              <Ellipsis size={18} aria-hidden="true" />
                            </summary>
                            <div className="occasion-actions-menu">
                              <button type="button" onClick={() => void edit(rule)}>
                                <Pencil size={15} aria-hidden="true" />
                                {t('common.edit')}
                              </button>
                              {rule.status === 'active' ? (
                                <button type="button" onClick={() => void control(rule, 'pause')}>
                                  <Pause size={15} aria-hidden="true" />
                                  {t('occasions.pause')}
                                </button>
                              ) : (
                                <button type="button" onClick={() => void control(rule, activateAction(rule.status))}>
                                  <Play size={15} aria-hidden="true" />
                                  {t('occasions.activate')}
                                </button>
                              )}
                              <button type="button" onClick={() => void control(rule, 'clone')}>
                                <Copy size={15} aria-hidden="true" />
                                {t('common.clone')}
                              </button>
                              <button type="button" onClick={() => setTab('history')}>
                                <Eye size={15} aria-hidden="true" />
                                {t('occasions.viewHistory')}
                              </button>
                              <button type="button" onClick={() => void control(rule, 'archive')}>
                                <Archive size={15} aria-hidden="true" />
                                {t('common.archive')}
                              </button>
                              <button type="button" className="danger" onClick={() => remove(rule)}>
                                <Trash2 size={15} aria-hidden="true" />
                                {t('common.delete')}
                              </button>
                            </div>
                          </details>
                        </td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              </div>
            )}
          </section>
        </>
      ) : null}

      {tab === 'upcoming' ? (
        <section className="surface occasion-list-surface">
          <div className="occasion-toolbar">
            <div>
              <h2>{t('occasions.upcomingTitle')}</h2>
              <p>{t('occasions.upcomingHelp')}</p>
              <p className="occasion-upcoming-note">{t('occasions.upcomingExcludedNote')}</p>
            </div>
            <label>
              <span>{t('occasions.range')}</span>
              <select value={range} onChange={(event) => setRange(Number(event.target.value))}>
                {[7, 30, 90].map((days) => (
                  <option key={days} value={days}>
                    {days} {t('occasions.days')}
                  </option>
                ))}
              </select>
            </label>
          </div>
          {(loaded?.upcoming.length ?? 0) > 0 ? (
            <div className="occasion-upcoming-list">
              {loaded!.upcoming.map((occurrence) => {
                const date = tile(occurrence.sendAt);
                return (
                  <article key={`${occurrence.ruleId}-${occurrence.contactId}-${occurrence.occurrenceKey}`}>
                    <div className="occasion-date-tile">
                      <strong>{date.day}</strong>
                      <span>{date.month}</span>
                    </div>
                    <div>
                      <strong>{occurrence.contactName}</strong>
                      <small>
                        {occurrence.ruleName} · {occurrence.phone}
                      </small>
                    </div>
                    <div>
                      <strong>{zonedTime(occurrence.sendAt, zoneOfRule.get(occurrence.ruleId)).time}</strong>
                      <small>{[zoneOfRule.get(occurrence.ruleId), occurrence.templateName].filter(Boolean).join(' · ')}</small>
                    </div>
                    <button type="button" className="button button-secondary button-small" onClick={() => void skip(occurrence)}>
                      {t('occasions.skipThis')}
                    </button>
                  </article>
                );
              })}
            </div>
          ) : (
            <EmptyState icon={Clock3} title={t('occasions.noUpcoming')} detail={t('occasions.noUpcomingHelp')} />
          )}
        </section>
      ) : null}

      {tab === 'history' ? (
        <section className="surface occasion-list-surface">
          <div className="occasion-toolbar">
            <div>
              <h2>{t('occasions.historyTitle')}</h2>
              <p>{t('occasions.historyHelp')}</p>
            </div>
          </div>
          {(loaded?.runs.length ?? 0) > 0 ? (
            <div className="occasion-table-wrap">
              <table className="occasion-table occasion-history-table">
                <thead>
                  <tr>
                    <th>{t('occasions.occasion')}</th>
                    <th>{t('occasions.runDate')}</th>
                    <th>{t('occasions.queued')}</th>
                    <th>{t('reports.accepted')}</th>
                    <th>{t('reports.failed')}</th>
                    <th>{t('occasions.status')}</th>
                    <th>{t('occasions.runReason')}</th>
                  </tr>
                </thead>
                <tbody>
                  {loaded!.runs.map((run) => (
                    <tr key={run.id}>
                      <td>
                        <strong>{run.ruleName}</strong>
                      </td>
                      <td>{formatTime(run.scheduledAt)}</td>
                      <td>{run.queuedCount}</td>
                      <td>{run.accepted}</td>
                      <td>{run.failed}</td>
                      <td>
                        <StatusPill tone={statusTone(run.status)}>{t(`occasions.runStatus.${run.status}`)}</StatusPill>
                      </td>
                      <td className="occasion-run-reason">{runErrorKey(run.errorCode) ? t(runErrorKey(run.errorCode)!) : ''}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          ) : (
            <EmptyState icon={History} title={t('occasions.noHistory')} detail={t('occasions.noHistoryHelp')} />
          )}
        </section>
      ) : null}

      {editing ? (
        <OccasionEditor
          initial={editing}
          accounts={accounts}
          tags={loaded?.tags ?? []}
          templates={loaded?.templates ?? []}
          contacts={loaded?.contacts ?? []}
          fields={loaded?.fields ?? []}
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

/** A time of an occasion in the occasion's own zone, with the zone under it. */
function ZonedTime({ ms, timeZone }: { ms: number | null | undefined; timeZone: string }) {
  const { locale } = useI18n();
  const { time, zone } = formatInZone(locale, ms, timeZone);
  return (
    <>
      <strong>{time}</strong>
      {zone && ms != null ? <small>{zone}</small> : null}
    </>
  );
}
