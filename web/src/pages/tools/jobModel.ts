import type { JobAction, JobDto, JobStatusFilter } from '../../client/types';
import type { Tone } from '../../shared/StatusPill';

export const JOB_PAGE_SIZE = 20;

export const jobStatusFilters: JobStatusFilter[] = ['all', 'pending', 'running', 'paused', 'failed', 'completed', 'cancelled'];

const statusTones: Record<string, Tone> = {
  pending: 'info',
  running: 'info',
  paused: 'warning',
  completed: 'success',
  failed: 'danger',
  cancelled: 'neutral',
};

export function jobStatusTone(status: string): Tone {
  return statusTones[status] ?? 'neutral';
}

const knownTypes = new Set([
  'validation',
  'export',
  'data_export',
  'backup',
  'restore',
  'index_rebuild',
  'local_reminder',
  'workflow_delay',
  'workflow_run',
  'contact_import',
]);

/** Dictionary key of a job type's title; unknown types share one generic title. */
export function jobTypeKey(jobType: string): string {
  return knownTypes.has(jobType) ? `jobs.type.${jobType}` : 'jobs.type.other';
}

export function jobProgressPercent(job: Pick<JobDto, 'progressCurrent' | 'progressTotal'>): number {
  if (job.progressTotal <= 0) return 0;
  return Math.min(100, Math.round((job.progressCurrent / job.progressTotal) * 100));
}

/** The control actions a job offers in its current state, in display order. */
export function jobActions(job: Pick<JobDto, 'status' | 'jobType'>): JobAction[] {
  const actions: JobAction[] = [];
  if (job.status === 'pending' || job.status === 'running') actions.push('pause');
  if (job.status === 'paused') actions.push('resume');
  if (job.status === 'failed' && job.jobType !== 'local_reminder') actions.push('retry');
  if (job.status === 'pending' || job.status === 'running' || job.status === 'paused') actions.push('cancel');
  return actions;
}

/** The request note shown beside the status; cancellation wins over a pause request. */
export function jobRequestKey(job: Pick<JobDto, 'cancelRequested' | 'pauseRequested'>): string | null {
  if (job.cancelRequested) return 'jobs.cancelRequested';
  if (job.pauseRequested) return 'jobs.pauseRequested';
  return null;
}

export type QueueBody = 'loading' | 'empty' | 'list' | 'nothing';

/**
 * What the queue shows under its error line. An empty list only means "no jobs match"
 * when it came from a successful load; after a failed load the error line stands alone.
 */
export function queueBody(loading: boolean, failed: boolean, jobCount: number): QueueBody {
  if (loading) return 'loading';
  if (jobCount > 0) return 'list';
  return failed ? 'nothing' : 'empty';
}
