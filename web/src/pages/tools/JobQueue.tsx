import { Pause, Play, RefreshCw, RotateCcw, X } from 'lucide-react';
import { useCallback, useState } from 'react';
import { AppClient } from '../../client/appClient';
import type { JobAction, JobDto, JobPage, JobStatusFilter } from '../../client/types';
import { useI18n } from '../../i18n/I18nProvider';
import { coreDetailText } from '../../shared/errorText';
import { Pager } from '../../shared/Pager';
import { fetchNonEmptyPage } from '../../shared/paging';
import { StatusPill } from '../../shared/StatusPill';
import { usePageFor } from '../../shared/usePageFor';
import { useQuery } from '../../shared/useQuery';
import {
  JOB_PAGE_SIZE,
  jobActions,
  jobProgressPercent,
  jobRequestKey,
  jobStatusFilters,
  jobStatusTone,
  jobTypeKey,
  queueBody,
} from './jobModel';

const emptyJobs: JobPage = {
  data: [],
  total: 0,
  page: 1,
  pageSize: JOB_PAGE_SIZE,
  summary: { active: 0, pending: 0, running: 0, paused: 0, failed: 0, completed: 0 },
};

const summaryKeys = ['active', 'pending', 'running', 'paused', 'failed', 'completed'] as const;

const actionButtons: Record<JobAction, { key: string; icon: typeof Pause; className: string }> = {
  pause: { key: 'jobs.pause', icon: Pause, className: 'button button-secondary button-small' },
  resume: { key: 'jobs.resume', icon: Play, className: 'button button-secondary button-small' },
  retry: { key: 'jobs.retry', icon: RotateCcw, className: 'button button-secondary button-small' },
  cancel: { key: 'jobs.cancel', icon: X, className: 'button button-danger-ghost button-small' },
};

export function JobQueue({ version }: { version: number }) {
  const { t, formatDate, formatNumber } = useI18n();
  const [filter, setFilter] = useState<JobStatusFilter>('all');
  const [page, setPage] = usePageFor(filter);
  const [actingOn, setActingOn] = useState<string | null>(null);
  const query = useQuery(
    useCallback(
      () => fetchNonEmptyPage<JobDto, JobPage>((at) => AppClient.listJobs({ status: filter, page: at, pageSize: JOB_PAGE_SIZE }), page),
      // version is a request key: the page raises it when jobs change elsewhere.
      // eslint-disable-next-line react-hooks/exhaustive-deps
      [filter, page, version],
    ),
  );
  const jobs: JobPage = query.data ?? emptyJobs;
  const { loading, reload: load } = query;
  const [actionFailed, setFailed] = useState(false);
  const failed = actionFailed || Boolean(query.error);

  const act = async (jobId: string, action: JobAction) => {
    if (action === 'cancel' && !window.confirm(t('jobs.cancelConfirm'))) return;
    setActingOn(jobId);
    setFailed(false);
    try {
      await AppClient.controlJob(jobId, action);
      load();
    } catch {
      setFailed(true);
    } finally {
      setActingOn(null);
    }
  };

  const body = queueBody(loading, failed, jobs.data.length);

  return (
    <section className="surface queue-panel" aria-labelledby="job-queue-title">
      <div className="section-heading queue-heading">
        <div>
          <h2 id="job-queue-title">{t('jobs.title')}</h2>
          <p>{t('jobs.subtitle')}</p>
        </div>
        <div className="queue-toolbar">
          <label>
            <span className="sr-only">{t('jobs.filter')}</span>
            <select
              aria-label={t('jobs.filter')}
              value={filter}
              onChange={(event) => setFilter(event.target.value as JobStatusFilter)}
            >
              {jobStatusFilters.map((value) => (
                <option key={value} value={value}>
                  {value === 'all' ? t('jobs.filter.all') : t(`jobs.${value}`)}
                </option>
              ))}
            </select>
          </label>
          <button type="button" className="button button-secondary" disabled={loading} onClick={() => void load()}>
            <RefreshCw size={15} aria-hidden="true" className={loading ? 'spin' : undefined} />
            {t('jobs.refresh')}
          </button>
        </div>
      </div>
      <dl className="queue-summary">
        {summaryKeys.map((key) => (
          <div key={key} className={`queue-summary-${key}`}>
            <dt>{t(`jobs.${key}`)}</dt>
            <dd>{formatNumber(jobs.summary[key])}</dd>
          </div>
        ))}
      </dl>
      {failed ? (
        <p className="inline-error queue-error" role="alert">
          {t('jobs.error')}
        </p>
      ) : null}
      {body === 'loading' ? (
        <p className="queue-state" role="status">
          {t('jobs.loading')}
        </p>
      ) : body === 'empty' ? (
        <p className="queue-state queue-empty">{t('jobs.empty')}</p>
      ) : body === 'nothing' ? null : (
        <ul className="queue-list">
          {jobs.data.map((job) => {
            const percent = jobProgressPercent(job);
            const requestKey = jobRequestKey(job);
            return (
              <li key={job.id} className="queue-row" data-job-id={job.id}>
                <div className="queue-row-main">
                  <div className="queue-row-title">
                    <strong>{t(jobTypeKey(job.jobType))}</strong>
                    <StatusPill tone={jobStatusTone(job.status)}>{t(`jobs.${job.status}`)}</StatusPill>
                    {requestKey ? <small className="queue-request">{t(requestKey)}</small> : null}
                  </div>
                  <progress className="queue-progress" max={100} value={percent} aria-label={`${percent}%`} />
                  <p className="queue-meta">
                    <span>
                      {t('jobs.attempts')}: {job.attemptCount}/{job.maxAttempts}
                    </span>
                    <span>
                      {t('jobs.checkpoint')}: {job.checkpointSequence}
                    </span>
                    <span>
                      {t('jobs.updated')}: {formatDate(job.updatedAt)}
                    </span>
                    {job.status === 'pending' && job.scheduledAt !== null ? (
                      <span>
                        {t('jobs.scheduled')}: {formatDate(job.scheduledAt)}
                      </span>
                    ) : null}
                    {job.lastErrorCode ? <code>{job.lastErrorCode}</code> : null}
                    {job.lastErrorCode === 'DATABASE_FULL' && job.lastErrorDetailSafe ? (
                      <span role="status">{coreDetailText(t, job.lastErrorDetailSafe)}</span>
                    ) : null}
                  </p>
                </div>
                <div className="queue-row-actions">
                  {jobActions(job).map((action) => {
                    const button = actionButtons[action];
                    const Icon = button.icon;
                    return (
                      <button
                        type="button"
                        key={action}
                        className={button.className}
                        disabled={actingOn === job.id}
                        onClick={() => void act(job.id, action)}
                      >
                        <Icon size={14} aria-hidden="true" />
                        {t(button.key)}
                      </button>
                    );
                  })}
                </div>
              </li>
            );
          })}
        </ul>
      )}
      <Pager page={jobs.page} pageSize={jobs.pageSize} total={jobs.total} onPage={setPage} />
    </section>
  );
}
