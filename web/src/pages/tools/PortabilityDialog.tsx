import { Check, CircleCheck, DatabaseBackup, Download, LoaderCircle, ShieldAlert, ShieldCheck, TriangleAlert, Upload } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useApp } from '../../app/context';
import { raiseContactSyncApplied } from '../../app/events';
import { AppClient } from '../../client/appClient';
import { useI18n } from '../../i18n/I18nProvider';
import { detailOrKey } from '../../shared/errorText';
import { AppClientError } from '../../client/errors';
import { fillPlaceholders } from '../../i18n/format';
import { FormDialog } from '../../shared/FormDialog';
import { useFollow } from '../../shared/useFollow';
import { findInPages } from '../../shared/paging';
import {
  allExportFields,
  canBackUp,
  recordStatusKey,
  defaultExportFields,
  exportFieldGroups,
  exportFormats,
  followedOutcome,
  listsInProgress,
  passphrasesDiffer,
  passphraseToSend,
  toggleField,
  type BackupRecord,
  type BackupSchedule,
  type ExportFormat,
  type ExportRecord,
  type Followed,
  type RestorePreflight,
  type StartedJob,
} from './portabilityModel';

export type PortabilityView = 'export' | 'backup';
type Operation = 'export' | 'backup' | 'schedule' | 'preflight' | 'restore';

/**
 * The core answers one sentence for a chosen file of the wrong kind (and for a place inside the
 * app's own folders); the dialog knows which file it asked for, so it names the extension wanted.
 */
function wrongFileText(t: (key: string) => string, error: unknown, op: Operation, format: string): string | null {
  if (!(error instanceof AppClientError) || error.dto.detailSafe !== 'selected file has an invalid extension') return null;
  if (op === 'preflight') return t('portability.wrongFile.restore');
  if (op === 'backup') return t('portability.wrongFile.backup');
  if (op === 'export') return t('portability.wrongFile.export').replace('{extension}', `.${format}`);
  return null;
}

/** Export, backup, schedule and restore: every operation asks the core, which opens its own file dialog. */
export function PortabilityDialog({
  view,
  onViewChange,
  onClose,
  onJobsChanged,
}: {
  view: PortabilityView;
  onViewChange?: (view: PortabilityView) => void;
  onClose: () => void;
  onJobsChanged: () => void;
}) {
  const { t, formatDate, formatNumber, count: countText } = useI18n();
  const { refresh } = useApp();
  const [format, setFormat] = useState<ExportFormat>('csv');
  const [fields, setFields] = useState<string[]>(defaultExportFields);
  const [includeArchived, setIncludeArchived] = useState(false);
  const [exports, setExports] = useState<ExportRecord[]>([]);
  const [backups, setBackups] = useState<BackupRecord[]>([]);
  const [schedules, setSchedules] = useState<BackupSchedule[]>([]);
  const [preflight, setPreflight] = useState<RestorePreflight | null>(null);
  const [encrypt, setEncrypt] = useState(false);
  const [backupPass, setBackupPass] = useState('');
  const [backupPassAgain, setBackupPassAgain] = useState('');
  const [restorePass, setRestorePass] = useState('');
  const [running, setRunning] = useState<Operation | null>(null);
  // The text of the last failure: the core's own reason when it gives one (a wrong pass phrase).
  const [failure, setFailure] = useState('');
  // The last operation that queued a job: followed until the job is final, then reported.
  const [followed, setFollowed] = useState<Followed | null>(null);
  const [restoreJobStatus, setRestoreJobStatus] = useState<string | null>(null);

  const loadLists = useCallback(async () => {
    // Each list is shown when it comes; one that fails leaves the others in place and fails the load.
    const [e, b, s] = await Promise.allSettled([
      AppClient.listDataExports(),
      AppClient.listDataBackups(),
      AppClient.listBackupSchedules(),
    ]);
    if (e.status === 'fulfilled') setExports((e.value ?? []) as ExportRecord[]);
    if (b.status === 'fulfilled') setBackups((b.value ?? []) as BackupRecord[]);
    if (s.status === 'fulfilled') setSchedules((s.value ?? []) as BackupSchedule[]);
    const failed = [e, b, s].find((answer) => answer.status === 'rejected');
    if (failed) throw failed.reason;
  }, []);

  useEffect(() => {
    // Loads once on open: the state is set after the awaited answers, not during the effect.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    loadLists().catch(() => setFailure(t('portability.failed')));
  }, [loadLists, t]);

  const outcome = followed ? followedOutcome(followed, exports, backups, restoreJobStatus) : null;
  const following = outcome?.state === 'running' || listsInProgress(exports, backups);
  useFollow(following, async () => {
    if (followed?.kind === 'restore') {
      // The queue lists finished jobs after failed ones, so a finished restore may sit past the first page.
      const job = await findInPages(
        (page, pageSize) => AppClient.listJobs({ status: 'all', jobType: 'restore', page, pageSize }),
        50,
        (j) => j.id === followed.jobId,
      );
      if (job) setRestoreJobStatus(job.status);
    }
    await loadLists();
  });
  // Once the followed job is final the queue panel shows its end too, and a finished restore
  // has used up its verified copy: the review box goes. The restored data replaces everything the
  // app holds (preferences, accounts, the account context, each page's lists), so the app reloads
  // its snapshot and open pages reload the way they do after a contact sync.
  const reported = useRef<Followed | null>(null);
  useEffect(() => {
    if (!followed || !outcome || outcome.state === 'running' || reported.current === followed) return;
    reported.current = followed;
    onJobsChanged();
    if (followed.kind !== 'restore' || outcome.state !== 'completed') return;
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setPreflight(null);
    void refresh().then(raiseContactSyncApplied);
  }, [followed, outcome, onJobsChanged, refresh]);

  const follow = (kind: Followed['kind'], started: StartedJob | null) => {
    if (!started) return;
    setRestoreJobStatus(null);
    setFollowed({ kind, jobId: started.jobId, recordId: started.recordId });
  };

  const operate = async (op: Operation, work: () => Promise<void>, always?: () => void) => {
    setRunning(op);
    setFailure('');
    try {
      await work();
      await loadLists();
      onJobsChanged();
    } catch (error) {
      setFailure(wrongFileText(t, error, op, format) ?? detailOrKey(t, error, 'portability.failed'));
    } finally {
      always?.();
      setRunning(null);
    }
  };

  const busy = running !== null;
  const startExport = () =>
    operate('export', async () => {
      follow('export', (await AppClient.startDataExport(format, fields, includeArchived)) as StartedJob | null);
    });
  const startBackup = () =>
    operate(
      'backup',
      async () => {
        follow('backup', (await AppClient.startDataBackup(passphraseToSend(backupPass, encrypt))) as StartedJob | null);
      },
      () => {
        setBackupPass('');
        setBackupPassAgain('');
      },
    );
  const createSchedule = () =>
    operate('schedule', async () => {
      await AppClient.saveBackupSchedule({ frequency: 'daily', destinationPath: '', retentionCount: 7, isEnabled: true });
    });
  const validateBackup = () =>
    operate(
      'preflight',
      async () => {
        const result = (await AppClient.preflightDataRestore(passphraseToSend(restorePass))) as RestorePreflight | null;
        setPreflight(result ?? null);
      },
      () => setRestorePass(''),
    );
  const confirmRestore = () => {
    if (!preflight || !window.confirm(t('portability.restore.prompt'))) return;
    const id = preflight.id;
    void operate('restore', async () => {
      follow('restore', (await AppClient.startDataRestore(id, true)) as StartedJob);
    });
  };

  return (
    <FormDialog
      className="portability-dialog"
      id="portability-dialog"
      title={t('portability.title')}
      subtitle={t('portability.subtitle')}
      closeLabel={t('portability.dialogClose')}
      dirty={backupPass.length > 0 || restorePass.length > 0}
      onClose={onClose}
    >
        <div className="portability-tabs" role="tablist">
          {(['export', 'backup'] as const).map((v) => (
            <button
              key={v}
              type="button"
              role="tab"
              aria-selected={view === v}
              className={view === v ? 'portability-tab active' : 'portability-tab'}
              onClick={() => onViewChange?.(v)}
            >
              {v === 'export' ? <Download size={16} aria-hidden="true" /> : <DatabaseBackup size={16} aria-hidden="true" />}
              <span>
                <strong>{t(`portability.tab.${v}`)}</strong>
                <small>{t(`portability.tab.${v}Hint`)}</small>
              </span>
            </button>
          ))}
        </div>
        {failure ? (
          <p className="portability-warning" role="alert">
            {failure}
          </p>
        ) : null}
        {outcome ? (
          <p className={`portability-outcome inline-${outcome.state === 'failed' ? 'error' : 'info'}`} role="status" data-state={outcome.state}>
            {outcome.state === 'running' ? <LoaderCircle size={16} aria-hidden="true" /> : null}
            {outcome.state === 'completed' ? <CircleCheck size={16} aria-hidden="true" /> : null}
            {outcome.state === 'failed' ? <TriangleAlert size={16} aria-hidden="true" /> : null}
            <span>{outcome.state === 'running' ? t(outcome.key) : fillPlaceholders(t(outcome.key), outcome.values)}</span>
          </p>
        ) : null}
        {view === 'export' ? (
          <div className="portability-view">
            <h3>
              <Download size={18} aria-hidden="true" /> {t('portability.export.title')}
            </h3>
            <p className="muted">{t('portability.export.help')}</p>
            <div className="portability-columns">
              <div className="portability-card">
                <fieldset>
                  <legend>{t('portability.export.format')}</legend>
                  {exportFormats.map((f) => (
                    <label key={f} className="portability-choice">
                      <input type="radio" name="export-format" checked={format === f} onChange={() => setFormat(f)} />
                      {f.toUpperCase()}
                    </label>
                  ))}
                </fieldset>
                <fieldset>
                  <legend>{t('portability.export.fields')}</legend>
                  <div className="portability-toolbar">
                    <span>
                      <strong>{formatNumber(fields.length)}</strong> / {formatNumber(allExportFields.length)}{' '}
                      {t('portability.export.selected')}
                    </span>
                    <button type="button" className="button button-secondary button-small" disabled={fields.length === allExportFields.length} onClick={() => setFields(allExportFields)}>
                      {t('portability.export.selectAll')}
                    </button>
                    <button type="button" className="button button-secondary button-small" disabled={fields.length === 0} onClick={() => setFields([])}>
                      {t('portability.export.clearAll')}
                    </button>
                  </div>
                  {exportFieldGroups.map((group) => (
                    <div key={group.key} className="portability-field-group">
                      <h4>{t(`portability.group.${group.key}`)}</h4>
                      {group.fields.map((field) => {
                        const on = fields.includes(field);
                        return (
                          <label key={field} className={on ? 'portability-field selected' : 'portability-field'}>
                            <input type="checkbox" checked={on} onChange={() => setFields((s) => toggleField(s, field))} />
                            {on ? <Check size={14} aria-hidden="true" /> : null}
                            {t(`portability.field.${field}`)}
                          </label>
                        );
                      })}
                    </div>
                  ))}
                </fieldset>
                <label className="portability-choice">
                  <input type="checkbox" checked={includeArchived} onChange={(e) => setIncludeArchived(e.target.checked)} />
                  <span>
                    {t('portability.export.includeArchived')}
                    <small>{t('portability.export.includeArchivedHint')}</small>
                  </span>
                </label>
                <p className="muted">
                  <ShieldCheck size={14} aria-hidden="true" /> {t('portability.export.formulaNote')}
                </p>
                <button type="button" className="button button-primary" disabled={busy || fields.length === 0} onClick={startExport}>
                  <Download size={16} aria-hidden="true" /> {t('portability.export.start')}
                </button>
              </div>
              <div className="portability-card">
                <h4>{t('portability.export.recent')}</h4>
                <p className="muted">{t('portability.export.recentHint')}</p>
                <RecordLines
                  empty={t('portability.noRecords')}
                  lines={exports.map((r) => ({
                    id: r.id,
                    name: r.fileName ?? '',
                    detail: `${t(recordStatusKey(r.status))} · ${countText('portability.rows', r.rowCount)}`,
                  }))}
                />
              </div>
            </div>
          </div>
        ) : (
          <div className="portability-view">
            <h3>
              <DatabaseBackup size={18} aria-hidden="true" /> {t('portability.backup.title')}
            </h3>
            <p className="muted">{t('portability.backup.help')}</p>
            <div className="portability-columns">
              <div className="portability-card">
                <h4>
                  <DatabaseBackup size={16} aria-hidden="true" /> {t('portability.backup.create')}
                </h4>
                <p className="muted">{t('portability.backup.createHint')}</p>
                <label className="portability-choice">
                  <input type="checkbox" checked={encrypt} onChange={(e) => setEncrypt(e.target.checked)} />
                  <span>
                    {t('portability.backup.encrypt')}
                    <small>{t('portability.backup.encryptHint')}</small>
                  </span>
                </label>
                {encrypt ? (
                  <label className="portability-input">
                    {t('portability.backup.passphrase')}
                    <input
                      type="password"
                      autoComplete="new-password"
                      minLength={12}
                      maxLength={256}
                      value={backupPass}
                      onChange={(e) => setBackupPass(e.target.value)}
                    />
                    <small>{t('portability.backup.passphraseHint')}</small>
                  </label>
                ) : null}
                {encrypt ? (
                  <label className={`portability-input${passphrasesDiffer(backupPass, backupPassAgain) ? ' field-invalid' : ''}`}>
                    {t('portability.backup.passphraseAgain')}
                    <input
                      type="password"
                      name="backup-passphrase-again"
                      autoComplete="new-password"
                      maxLength={256}
                      value={backupPassAgain}
                      aria-invalid={passphrasesDiffer(backupPass, backupPassAgain) || undefined}
                      onChange={(e) => setBackupPassAgain(e.target.value)}
                    />
                    {passphrasesDiffer(backupPass, backupPassAgain) ? (
                      <small className="field-error" role="status">
                        {t('portability.backup.passphraseMismatch')}
                      </small>
                    ) : null}
                  </label>
                ) : null}
                <button
                  type="button"
                  className="button button-primary"
                  disabled={busy || !canBackUp(encrypt, backupPass, backupPassAgain)}
                  onClick={startBackup}
                >
                  <DatabaseBackup size={16} aria-hidden="true" /> {t('portability.backup.start')}
                </button>
                <h4>{t('portability.schedule.title')}</h4>
                <p className="muted">{t('portability.schedule.help')}</p>
                <button type="button" className="button button-secondary" disabled={busy} onClick={createSchedule}>
                  {t('portability.schedule.create')}
                </button>
                <ul className="portability-lines">
                  {schedules.map((s) => (
                    <li key={s.id}>
                      {t(s.frequency === 'weekly' ? 'portability.schedule.weekly' : 'portability.schedule.daily')} ·{' '}
                      {t('portability.schedule.keep')} {formatNumber(s.retentionCount)} · {formatDate(s.nextRunAt)}
                    </li>
                  ))}
                </ul>
              </div>
              <div className="portability-card">
                <h4>
                  <Upload size={16} aria-hidden="true" /> {t('portability.restore.title')}
                </h4>
                <p className="muted">{t('portability.restore.help')}</p>
                <label className="portability-input">
                  {t('portability.restore.passphrase')}
                  <input
                    type="password"
                    autoComplete="current-password"
                    maxLength={256}
                    value={restorePass}
                    onChange={(e) => setRestorePass(e.target.value)}
                  />
                  <small>{t('portability.restore.passphraseHint')}</small>
                </label>
                <button type="button" className="button button-secondary" disabled={busy} onClick={validateBackup}>
                  <Upload size={16} aria-hidden="true" /> {t('portability.restore.validate')}
                </button>
                {preflight ? (
                  <div className="portability-review" data-testid="restore-review">
                    <strong>{preflight.fileName}</strong>
                    <span>
                      {t('portability.restore.schema')} {preflight.sourceSchemaVersion} · {formatNumber(preflight.resourceCount)}{' '}
                      {t('portability.restore.resources')}
                    </span>
                    <span>{t(preflight.encrypted ? 'portability.encrypted' : 'portability.notEncrypted')}</span>
                    <p className="portability-warning">
                      <ShieldAlert size={14} aria-hidden="true" /> {t('portability.restore.warning')}
                    </p>
                    <button type="button" className="button button-danger" disabled={busy} onClick={confirmRestore}>
                      {t('portability.restore.confirm')}
                    </button>
                  </div>
                ) : null}
              </div>
            </div>
            <div className="portability-card wide">
              <h4>{t('portability.backup.recent')}</h4>
              <p className="muted">{t('portability.backup.recentHint')}</p>
              <RecordLines
                empty={t('portability.noRecords')}
                lines={backups.map((b) => ({
                  id: b.id,
                  name: b.fileName,
                  detail: `${t(recordStatusKey(b.status))} · v${b.schemaVersion} · ${t(b.encrypted ? 'portability.encrypted' : 'portability.notEncrypted')}`,
                }))}
              />
            </div>
          </div>
        )}
    </FormDialog>
  );
}

function RecordLines({ lines, empty }: { lines: { id: string; name: string; detail: string }[]; empty: string }) {
  if (lines.length === 0) return <p className="muted">{empty}</p>;
  return (
    <ul className="portability-lines">
      {lines.map((l) => (
        <li key={l.id}>
          <strong>{l.name}</strong>
          <span className="muted">{l.detail}</span>
        </li>
      ))}
    </ul>
  );
}
