import { Check, Download, FileSpreadsheet, GitMerge, TriangleAlert, Upload, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { AppClient } from '../../client/appClient';
import { useI18n } from '../../i18n/I18nProvider';
import { fillPlaceholders } from '../../i18n/format';
import { fetchNonEmptyPage, lastPageNumber } from '../../shared/paging';
import { Pager } from '../../shared/Pager';
import { StatusPill } from '../../shared/StatusPill';
import { useFollow } from '../../shared/useFollow';
import {
  anyInProgress,
  autoCreateKey,
  canValidate,
  countKeys,
  importFields,
  initialMapping,
  offendingValue,
  readyCount,
  REVIEW_PAGE_SIZE,
  rowContactName,
  rowErrorText,
  rowIdentity,
  rowFilters,
  rowStatusKey,
  rowStatusTone,
  sessionStatusKey,
  sessionInProgress,
  sessionStatusTone,
  startButtonState,
  unmappedHeaders,
  type CustomDefinition,
  type DuplicateContact,
  type DuplicatePair,
  type ExistingPolicy,
  type ImportPreview,
  type ImportSessionSummary,
  type ImportTab,
  type Mapping,
  type StagedImport,
  type UnknownColumnsPolicy,
} from './importModel';

/** Duplicate pairs per page of the review. */
const DUPLICATE_PAGE_SIZE = 25;

interface Definition extends CustomDefinition {
  id: string;
}

/**
 * The contact import wizard (stage, map, review, start) and duplicate review.
 * The staged session, mapping and preview live only while the workspace is shown.
 */
export function ImportWorkspace({ onJobsChanged }: { onJobsChanged: () => void }) {
  const { t, formatDate, formatNumber, count: countText } = useI18n();
  const [tab, setTab] = useState<ImportTab>('import');
  const [pasted, setPasted] = useState('');
  const [staged, setStaged] = useState<StagedImport | null>(null);
  const [mapping, setMapping] = useState<Mapping>({});
  const [existingPolicy, setExistingPolicy] = useState<ExistingPolicy>('skip');
  const [unknownPolicy, setUnknownPolicy] = useState<UnknownColumnsPolicy>('map');
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  const [filter, setFilter] = useState<string>('all');
  // The mapping and policy the shown review was validated with: the offending cells are read
  // through that mapping, and the ready count depends on that policy, whatever the form shows now.
  const [applied, setApplied] = useState<{ mapping: Mapping; policy: ExistingPolicy }>({ mapping: {}, policy: 'skip' });
  const reviewRef = useRef<HTMLTableElement>(null);
  const [sessions, setSessions] = useState<ImportSessionSummary[]>([]);
  const [pairs, setPairs] = useState<DuplicatePair[]>([]);
  // The review pages through every pair the core finds, not only its first page.
  const [pairsPage, setPairsPage] = useState(1);
  const [pairsTotal, setPairsTotal] = useState(0);
  const [definitions, setDefinitions] = useState<Definition[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(false);

  const loadSessions = async () => setSessions((await AppClient.listContactImportSessions()) as ImportSessionSummary[]);

  // A started import runs on the job queue: the review and the recent list follow it until its
  // job is final, so the counts, rows and buttons show what was written, not what was queued.
  const following = (preview !== null && sessionInProgress(preview.session.status)) || anyInProgress(sessions);
  const wasFollowing = useRef(false);
  useFollow(following, async () => {
    const [page, listed] = await Promise.all([
      staged && preview
        ? AppClient.previewContactImport(staged.session.id, filter === 'all' ? null : filter, preview.page, REVIEW_PAGE_SIZE)
        : null,
      AppClient.listContactImportSessions(),
    ]);
    setSessions(listed as ImportSessionSummary[]);
    // A filter change or a new staging meanwhile has replaced what this read was for.
    if (page) setPreview((current) => (current && current.session.id === (page as ImportPreview).session.id ? (page as ImportPreview) : current));
  });
  useEffect(() => {
    // The queue panel shows the job's final state too.
    if (wasFollowing.current && !following) onJobsChanged();
    wasFollowing.current = following;
  }, [following, onJobsChanged]);
  const loadPairs = async (page = pairsPage) => {
    const answer = await fetchNonEmptyPage((at) => AppClient.listContactDuplicates(at, DUPLICATE_PAGE_SIZE), page);
    setPairs(answer.data as DuplicatePair[]);
    setPairsTotal(answer.total);
    setPairsPage(answer.page);
  };

  useEffect(() => {
    let live = true;
    // Each list is shown as soon as it comes, whatever happens to the others.
    const settle = <T,>(read: Promise<T>, show: (value: T) => void) =>
      read.then(
        (value) => {
          if (live) show(value);
        },
        () => {
          if (live) setError(true);
        },
      );
    void settle(AppClient.listContactImportSessions(), (loaded) => setSessions(loaded as ImportSessionSummary[]));
    void settle(AppClient.listContactDuplicates(1, DUPLICATE_PAGE_SIZE), (page) => {
      setPairs((page as { data: DuplicatePair[] }).data);
      setPairsTotal(page.total);
    });
    void settle(AppClient.listContactCustomFields(false), (defs) => setDefinitions(defs as Definition[]));
    return () => {
      live = false;
    };
  }, []);

  const stage = async (fromFile: boolean) => {
    setBusy(true);
    setError(false);
    try {
      const result = (fromFile
        ? await AppClient.stageContactImportFile()
        : await AppClient.stageContactImportPaste(pasted, t('imports.pastedLabel'))) as StagedImport | null;
      if (result === null) return;
      setStaged(result);
      setMapping(initialMapping(result, definitions));
      setPreview(null);
      await loadSessions();
    } catch {
      setError(true);
    } finally {
      setBusy(false);
    }
  };

  const validate = async () => {
    if (!staged) return;
    setBusy(true);
    setError(false);
    try {
      const next: Mapping = { ...mapping };
      const unmapped = unmappedHeaders(staged.headers, next);
      if (unknownPolicy === 'reject' && unmapped.length > 0) {
        setError(true);
        return;
      }
      if (unknownPolicy === 'auto_create') {
        const known: CustomDefinition[] = [...definitions];
        const made: Definition[] = [];
        for (const header of unmapped) {
          const key = autoCreateKey(header);
          if (!key) continue;
          if (!known.some((d) => d.fieldKey === key)) {
            const created = (await AppClient.saveContactCustomField({
              fieldKey: key,
              label: header,
              fieldType: 'text',
              options: [],
              sortOrder: definitions.length + made.length,
            })) as Definition;
            made.push(created);
            known.push(created);
          }
          next[`custom:${key}`] = header;
        }
        if (made.length > 0) setDefinitions([...definitions, ...made]);
      }
      setMapping(next);
      const result = (await AppClient.prepareContactImport({
        sessionId: staged.session.id,
        mapping: next,
        existingPolicy,
      })) as ImportPreview;
      setApplied({ mapping: next, policy: existingPolicy });
      setPreview(result);
      setFilter('all');
      await loadSessions();
    } catch {
      setError(true);
    } finally {
      setBusy(false);
    }
  };

  const loadReview = async (value: string, page: number) => {
    if (!staged || !preview) return;
    setBusy(true);
    try {
      setPreview(
        (await AppClient.previewContactImport(staged.session.id, value === 'all' ? null : value, page, REVIEW_PAGE_SIZE)) as ImportPreview,
      );
    } catch {
      setError(true);
    } finally {
      setBusy(false);
    }
  };

  const changeFilter = async (value: string) => {
    setFilter(value);
    await loadReview(value, 1);
  };

  const showErrors = async () => {
    await changeFilter('invalid');
    reviewRef.current?.scrollIntoView({ block: 'start' });
  };

  const start = async (includeMissingRequired: boolean) => {
    if (!staged) return;
    const question = includeMissingRequired
      ? t('imports.continueConfirm')
      : countText('imports.startConfirm', count);
    if (!window.confirm(question)) return;
    setBusy(true);
    setError(false);
    try {
      await AppClient.startContactImport(staged.session.id, true, includeMissingRequired);
      setPreview((await AppClient.previewContactImport(staged.session.id, null)) as ImportPreview);
      setFilter('all');
      await loadSessions();
      onJobsChanged();
    } catch {
      setError(true);
    } finally {
      setBusy(false);
    }
  };

  const cancelStaged = () => {
    setStaged(null);
    setPreview(null);
    setMapping({});
  };

  const merge = async (target: DuplicateContact, source: DuplicateContact) => {
    if (!window.confirm(t('imports.mergeConfirm'))) return;
    setBusy(true);
    setError(false);
    try {
      await AppClient.mergeContacts({ targetContactId: target.id, sourceContactId: source.id, useSourceFields: [], confirmed: true });
      await loadPairs();
    } catch {
      setError(true);
    } finally {
      setBusy(false);
    }
  };

  const fieldOptions = [
    ...importFields.map((f) => ({ key: f.key, label: t(f.label) })),
    ...definitions.map((d) => ({ key: `custom:${d.fieldKey}`, label: `${d.label} (${t('imports.customVariable')})` })),
  ];
  const count = preview ? readyCount(preview.session, applied.policy) : 0;
  const lastReviewPage = preview ? lastPageNumber(preview.total, preview.pageSize) : 1;
  const startState = startButtonState(preview?.session.status ?? 'ready');
  const completed = startState === 'completed';
  const invalidCount = preview?.session.invalidRows ?? 0;

  return (
    <section className="surface import-workspace" aria-labelledby="import-workspace-title">
      <div className="section-heading import-heading">
        <div>
          <h2 id="import-workspace-title">
            <Upload size={18} aria-hidden="true" /> {t('imports.workspaceTitle')}
          </h2>
          <p>{t('imports.workspaceSubtitle')}</p>
        </div>
      </div>
      <div className="import-tabs" role="tablist">
        <button type="button" role="tab" aria-selected={tab === 'import'} onClick={() => setTab('import')}>
          {t('imports.tabImport')}
        </button>
        <button type="button" role="tab" aria-selected={tab === 'duplicates'} onClick={() => setTab('duplicates')}>
          {`${t('imports.tabDuplicates')} (${formatNumber(pairsTotal)})`}
        </button>
      </div>
      {error ? (
        <p className="inline-warning" role="alert">
          <TriangleAlert size={16} aria-hidden="true" />
          <span>{t('imports.error')}</span>
        </p>
      ) : null}

      {tab === 'import' ? (
        <div className="import-steps">
          <div className="import-sources">
            <article className="import-card">
              <h3>
                <FileSpreadsheet size={16} aria-hidden="true" /> {t('imports.fileTitle')}
              </h3>
              <p className="muted">{t('imports.fileDetail')}</p>
              <div className="import-card-actions">
                <button type="button" className="button button-primary" disabled={busy} onClick={() => void stage(true)}>
                  {t('imports.chooseFile')}
                </button>
                <button type="button" className="button button-secondary" onClick={() => void AppClient.downloadContactImportTemplate('csv').catch(() => undefined)}>
                  <Download size={14} aria-hidden="true" /> {t('imports.csvTemplate')}
                </button>
                <button type="button" className="button button-secondary" onClick={() => void AppClient.downloadContactImportTemplate('txt').catch(() => undefined)}>
                  <Download size={14} aria-hidden="true" /> {t('imports.txtTemplate')}
                </button>
              </div>
            </article>
            <article className="import-card">
              <h3>{t('imports.pasteTitle')}</h3>
              <label className="sr-only" htmlFor="import-paste">
                {t('imports.pasteTitle')}
              </label>
              <textarea
                id="import-paste"
                rows={5}
                value={pasted}
                placeholder={'First Name,Phone,Email\nAisyah,+60123456789,aisyah@example.com'}
                onChange={(e) => setPasted(e.target.value)}
              />
              <button
                type="button"
                className="button button-secondary"
                disabled={busy || pasted.trim() === ''}
                onClick={() => void stage(false)}
              >
                <Upload size={14} aria-hidden="true" /> {t('imports.stagePaste')}
              </button>
            </article>
          </div>

          {staged ? (
            <section className="import-step" aria-labelledby="import-step-map">
              <h3 id="import-step-map">
                <span className="import-step-number">2</span> {t('imports.mapTitle')}
              </h3>
              <p className="muted">{t('imports.mapDetail')}</p>
              <div className="import-mapping-grid">
                {fieldOptions.map((field) => (
                  <label key={field.key}>
                    <span>{field.label}</span>
                    <select
                      value={mapping[field.key] ?? ''}
                      onChange={(e) => setMapping({ ...mapping, [field.key]: e.target.value })}
                    >
                      <option value="">{t('imports.notMapped')}</option>
                      {staged.headers.map((h) => (
                        <option key={h} value={h}>
                          {h}
                        </option>
                      ))}
                    </select>
                  </label>
                ))}
              </div>
              <div className="import-policies">
                <label>
                  <span>{t('imports.unknownColumns')}</span>
                  <select value={unknownPolicy} onChange={(e) => setUnknownPolicy(e.target.value as UnknownColumnsPolicy)}>
                    <option value="auto_create">{t('imports.unknownAutoCreate')}</option>
                    <option value="map">{t('imports.unknownMap')}</option>
                    <option value="reject">{t('imports.unknownReject')}</option>
                  </select>
                </label>
                <label>
                  <span>{t('imports.existingPolicy')}</span>
                  <select value={existingPolicy} onChange={(e) => setExistingPolicy(e.target.value as ExistingPolicy)}>
                    <option value="skip">{t('imports.existingSkip')}</option>
                    <option value="update">{t('imports.existingUpdate')}</option>
                  </select>
                </label>
                <button
                  type="button"
                  className="button button-primary"
                  disabled={!canValidate(staged, mapping, busy)}
                  onClick={() => void validate()}
                >
                  {t('imports.validate')}
                </button>
              </div>
            </section>
          ) : null}

          {preview ? (
            <section className="import-step" aria-labelledby="import-step-review">
              <h3 id="import-step-review">
                <span className="import-step-number">3</span> {t('imports.reviewTitle')}
              </h3>
              <p className="muted">{t('imports.reviewDetail')}</p>
              <dl className="import-counts">
                {countKeys.map((key) => (
                  <div key={key}>
                    <dt>{t(`imports.count.${key}`)}</dt>
                    <dd>{formatNumber(preview.session[key])}</dd>
                  </div>
                ))}
              </dl>
              <div className="import-review-toolbar">
                <label>
                  <span>{t('imports.show')}</span>
                  <select value={filter} disabled={busy} onChange={(e) => void changeFilter(e.target.value)}>
                    {rowFilters.map((f) => (
                      <option key={f} value={f}>
                        {t(rowStatusKey(f))}
                      </option>
                    ))}
                  </select>
                </label>
                <span className="import-session-progress">
                  <StatusPill tone={sessionStatusTone(preview.session.status)}>{t(sessionStatusKey(preview.session.status))}</StatusPill>
                  <span>{`${formatNumber(preview.session.importedRows)} / ${formatNumber(preview.session.totalRows)}`}</span>
                </span>
                <button
                  type="button"
                  className="button button-primary"
                  disabled={busy || count === 0 || startState !== 'start'}
                  onClick={() => void start(false)}
                >
                  <Check size={14} aria-hidden="true" />{' '}
                  {completed
                    ? t('imports.completed')
                    : startState === 'running'
                      ? t('imports.running')
                      : `${t('imports.start')} (${formatNumber(count)})`}
                </button>
              </div>
              {invalidCount > 0 && !completed && preview.session.status === 'ready' ? (
                <div className="import-decision" role="group" aria-label={countText('imports.errorsTitle', invalidCount)}>
                  <p>
                    <TriangleAlert size={16} aria-hidden="true" />{' '}
                    <strong>{countText('imports.errorsTitle', invalidCount)}</strong>
                  </p>
                  <p className="muted">{t('imports.errorsDetail')}</p>
                  <div className="import-card-actions">
                    {filter !== 'invalid' ? (
                      <button type="button" className="button button-secondary" disabled={busy} onClick={() => void showErrors()}>
                        {t('imports.showInvalid')}
                      </button>
                    ) : null}
                    <button type="button" className="button button-secondary" onClick={cancelStaged}>
                      <X size={14} aria-hidden="true" /> {t('imports.cancelImport')}
                    </button>
                    <button type="button" className="button button-primary" disabled={busy} onClick={() => void start(true)}>
                      {t('imports.continueImport')}
                    </button>
                  </div>
                </div>
              ) : null}
              <table className="import-table" ref={reviewRef}>
                <thead>
                  <tr>
                    <th>{t('imports.colRow')}</th>
                    <th>{t('imports.colContact')}</th>
                    <th>{t('imports.colIdentity')}</th>
                    <th>{t('imports.colResult')}</th>
                  </tr>
                </thead>
                <tbody>
                  {preview.rows.map((row) => {
                    const value = offendingValue(row, applied.mapping);
                    return (
                    <tr key={row.id}>
                      <td>{row.rowNumber}</td>
                      <td>
                        <strong>{rowContactName(row, applied.mapping)}</strong>
                        {row.normalized?.company ? <small className="muted"> {row.normalized.company}</small> : null}
                      </td>
                      <td>{rowIdentity(row, applied.mapping)}</td>
                      <td>
                        <StatusPill tone={rowStatusTone(row.status)}>{t(rowStatusKey(row.status))}</StatusPill>
                        {row.duplicateOfRowNumber !== null ? (
                          <small className="muted">{` ${fillPlaceholders(t('imports.matchesRow'), { row: formatNumber(row.duplicateOfRowNumber) })}`}</small>
                        ) : null}
                        {row.errorCode ? <small className="import-row-error"> {rowErrorText(row.errorCode, t)}</small> : null}
                        {value !== null ? (
                          <small className="import-row-value">
                            {t('imports.valueInFile')} <q>{value}</q>
                          </small>
                        ) : null}
                      </td>
                    </tr>
                    );
                  })}
                </tbody>
              </table>
              {lastReviewPage > 1 ? (
                <nav className="import-review-pager" aria-label={t('imports.rowPages')}>
                  <button
                    type="button"
                    className="button button-secondary button-small"
                    disabled={busy || preview.page <= 1}
                    onClick={() => void loadReview(filter, preview.page - 1)}
                  >
                    {t('imports.previousRows')}
                  </button>
                  <span className="import-review-range">
                    {fillPlaceholders(t('imports.rowsOf'), {
                      from: formatNumber((preview.page - 1) * preview.pageSize + 1),
                      to: formatNumber(Math.min(preview.page * preview.pageSize, preview.total)),
                      total: formatNumber(preview.total),
                    })}
                  </span>
                  <button
                    type="button"
                    className="button button-secondary button-small"
                    disabled={busy || preview.page >= lastReviewPage}
                    onClick={() => void loadReview(filter, preview.page + 1)}
                  >
                    {t('imports.nextRows')}
                  </button>
                </nav>
              ) : null}
            </section>
          ) : null}

          {sessions.length > 0 ? (
            <section className="import-step" aria-labelledby="import-recent">
              <h3 id="import-recent">{t('imports.recent')}</h3>
              <ul className="import-sessions">
                {sessions.slice(0, 5).map((s) => (
                  <li key={s.id}>
                    <span>{s.originalFilename ?? t('imports.pastedLabel')}</span>
                    <small className="muted">{formatDate(s.createdAt)}</small>
                    <span>{`${formatNumber(s.importedRows)} / ${formatNumber(s.totalRows)}`}</span>
                    <StatusPill tone={sessionStatusTone(s.status)}>{t(sessionStatusKey(s.status))}</StatusPill>
                  </li>
                ))}
              </ul>
            </section>
          ) : null}
        </div>
      ) : (
        <div className="import-duplicates">
          <h3>
            <GitMerge size={16} aria-hidden="true" /> {t('imports.duplicatesTitle')}
          </h3>
          <p className="muted">{t('imports.duplicatesDetail')}</p>
          {pairs.length === 0 ? (
            <p className="muted">
              <Check size={14} aria-hidden="true" /> {t('imports.noDuplicates')}
            </p>
          ) : (
            pairs.map((pair) => (
              <article key={`${pair.first.id}-${pair.second.id}`} className="import-pair">
                <p>
                  <strong>{t(`imports.identity.${pair.identityType}`)}</strong> {pair.identityDisplay}
                </p>
                <div className="import-pair-sides">
                  {[pair.first, pair.second].map((side, index) => {
                    const other = index === 0 ? pair.second : pair.first;
                    return (
                      <div key={side.id} className="import-pair-side">
                        <strong>{side.displayName}</strong>
                        <span>{side.company ?? '—'}</span>
                        <span>{side.phone ?? '—'}</span>
                        <span>{side.email ?? '—'}</span>
                        <span className="muted">{side.tags.join(', ')}</span>
                        <button type="button" className="button button-secondary" disabled={busy} onClick={() => void merge(side, other)}>
                          {t('imports.keepAndMerge')}
                        </button>
                      </div>
                    );
                  })}
                </div>
              </article>
            ))
          )}
          <Pager
            page={pairsPage}
            pageSize={DUPLICATE_PAGE_SIZE}
            total={pairsTotal}
            label={t('imports.duplicatesTitle')}
            rangeOf={t('contacts.rangeOf')}
            previous={t('contacts.previousPage')}
            next={t('contacts.nextPage')}
            onPage={(page) => void loadPairs(page).catch(() => setError(true))}
          />
        </div>
      )}
    </section>
  );
}
