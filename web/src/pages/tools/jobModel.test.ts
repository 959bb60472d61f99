import { describe, expect, it } from 'vitest';
import type { JobStatus } from '../../client/types';
import { jobActions, jobProgressPercent, jobRequestKey, jobStatusTone, jobTypeKey, queueBody } from './jobModel';

describe('job progress', () => {
  it.each([
    [0, 0, 0],
    [5, 0, 0],
    [7, 9, 78],
    [9, 9, 100],
    [12, 9, 100],
    [1, 3, 33],
  ])('%i of %i is %i %%', (current, total, expected) => {
    expect(jobProgressPercent({ progressCurrent: current, progressTotal: total })).toBe(expected);
  });
});

describe('job actions', () => {
  it.each([
    ['pending', 'backup', ['pause', 'cancel']],
    ['running', 'campaign_send', ['pause', 'cancel']],
    ['paused', 'contact_import', ['resume', 'cancel']],
    ['failed', 'contact_import', ['retry']],
    ['failed', 'local_reminder', []],
    ['completed', 'backup', []],
    ['cancelled', 'backup', []],
  ])('%s %s offers %j', (status, jobType, expected) => {
    expect(jobActions({ status: status as JobStatus, jobType })).toEqual(expected);
  });

  it('shows cancellation over a pause request', () => {
    expect(jobRequestKey({ cancelRequested: true, pauseRequested: true })).toBe('jobs.cancelRequested');
    expect(jobRequestKey({ cancelRequested: false, pauseRequested: true })).toBe('jobs.pauseRequested');
    expect(jobRequestKey({ cancelRequested: false, pauseRequested: false })).toBeNull();
  });

  it('titles unknown job types generically', () => {
    expect(jobTypeKey('data_export')).toBe('jobs.type.data_export');
    expect(jobTypeKey('campaign_send')).toBe('jobs.type.other');
    expect(jobTypeKey('retention')).toBe('jobs.type.other');
  });

  it('tones statuses', () => {
    expect(['pending', 'running', 'paused', 'completed', 'failed', 'cancelled'].map(jobStatusTone)).toEqual([
      'info',
      'info',
      'warning',
      'success',
      'danger',
      'neutral',
    ]);
  });
});

describe('queue body', () => {
  it.each([
    ['loading hides everything else', true, false, 3, 'loading'],
    ['a loaded list is shown', false, false, 3, 'list'],
    ['a successful empty load says nothing matches', false, false, 0, 'empty'],
    ['a failed first load does not claim an empty queue', false, true, 0, 'nothing'],
    ['a failed action keeps the listed jobs', false, true, 2, 'list'],
  ] as const)('%s', (_name, loading, failed, count, expected) => {
    expect(queueBody(loading, failed, count)).toBe(expected);
  });
});
