import { describe, expect, it } from 'vitest';
import { cloneName, listAccountFilter, progressPercent, reportProgressPercent, rowButtons, safetyState, upsertRow, variantShareText } from './campaignModel';
import type { CampaignDto } from './campaignTypes';

const row = (over: Partial<CampaignDto>): CampaignDto => ({
  id: 'c1', accountId: 'a', accountName: 'A', lastErrorCode: null, name: 'n', status: 'draft', messageBody: '',
  sourceType: null, scheduledAt: null, totalRecipients: 0, accepted: 0, failed: 0, excluded: 0, variantMode: 'single',
  variantCount: 0, jobId: null, createdAt: 0, updatedAt: 0, recurrence: { enabled: false, interval: 1, unit: 'day', monthDay: null },
  nextRestartAt: null, currentRunNumber: 1, ...over,
});

describe('campaign list rules', () => {
  it('cuts a clone name so that the copy stays within 120 characters', () => {
    const long = `${'a'.repeat(110)}   ${'b'.repeat(87)}`;
    const name = cloneName(long, '(copy)');
    // 113 kept, the three spaces at 110..112 trimmed away, then " (copy)".
    expect(name).toBe(`${'a'.repeat(110)} (copy)`);
    expect(cloneName('x'.repeat(200), '(copy)')).toHaveLength(120);
    expect(cloneName('Raya', '(副本)')).toBe('Raya (副本)');
    // A name of emoji is cut between code points, never inside one.
    const emoji = cloneName('😀'.repeat(130), '(copy)');
    expect(Array.from(emoji)).toHaveLength(120);
    expect(emoji).not.toMatch(/\uFFFD/);
  });

  it.each([
    [{ totalRecipients: 0, accepted: 0, failed: 0 }, 0],
    [{ totalRecipients: 3, accepted: 1, failed: 0 }, 33],
    [{ totalRecipients: 3, accepted: 1, failed: 1 }, 67],
    [{ totalRecipients: 8, accepted: 8, failed: 0 }, 100],
    // Two of four left out on this device at send time: nothing is left to send.
    [{ totalRecipients: 4, accepted: 2, failed: 0, status: 'completed' }, 100],
    [{ totalRecipients: 0, accepted: 0, failed: 0, status: 'completed' }, 0],
    [{ totalRecipients: 4, accepted: 2, failed: 0, status: 'running' }, 50],
  ])('progress of %o is %i %%', (counts, expected) => {
    expect(progressPercent(row(counts))).toBe(expected);
  });

  it.each([
    [{ acknowledged: 2, failed: 0, ambiguous: 0, excludedAtSend: 2 }, 100],
    [{ acknowledged: 1, failed: 1, ambiguous: 0, excludedAtSend: 1 }, 75],
    [{ acknowledged: 0, failed: 0, ambiguous: 1, excludedAtSend: 0 }, 25],
  ])('a report of four recipients with %o is %i %% settled', (counts, expected) => {
    expect(reportProgressPercent({ ...counts, campaign: { totalRecipients: 4 } })).toBe(expected);
  });

  it.each([
    ['draft', { edit: true, viewDetails: false, viewReport: false, restart: false, pauseResume: null }],
    ['scheduled', { edit: true, viewDetails: false, viewReport: false, restart: false, pauseResume: 'pause' }],
    ['running', { edit: false, viewDetails: false, viewReport: true, restart: false, pauseResume: 'pause' }],
    ['paused', { edit: false, viewDetails: true, viewReport: true, restart: false, pauseResume: 'resume' }],
    ['completed', { edit: false, viewDetails: true, viewReport: true, restart: true, pauseResume: null }],
    ['cancelled', { edit: false, viewDetails: true, viewReport: true, restart: true, pauseResume: null }],
    ['failed', { edit: false, viewDetails: true, viewReport: true, restart: true, pauseResume: null }],
  ])('buttons of a %s campaign', (status, expected) => {
    expect(rowButtons(row({ status }))).toMatchObject(expected);
  });

  it('shows attention for failures or an error code, and completed only with accepted sends', () => {
    expect(safetyState(row({ status: 'completed', accepted: 0 }))).toBe('guarded');
    expect(safetyState(row({ status: 'completed', accepted: 4 }))).toBe('completed');
    expect(safetyState(row({ status: 'completed', accepted: 4, failed: 1 }))).toBe('attention');
    expect(safetyState(row({ status: 'running', lastErrorCode: '131026' }))).toBe('attention');
    // A recipient this device left out at send time is the guards' work, not a failure to look into.
    expect(safetyState(row({ status: 'completed', accepted: 1, lastErrorCode: 'suppressed' }))).toBe('completed');
    expect(safetyState(row({ status: 'running', lastErrorCode: 'unknown_consent' }))).toBe('guarded');
    expect(safetyState(row({ status: 'running', lastErrorCode: 'opted_out', failed: 1 }))).toBe('attention');
  });

  it('puts an answered row first and drops its older copy', () => {
    const rows = [row({ id: 'a' }), row({ id: 'b' }), row({ id: 'c' })];
    expect(upsertRow(rows, row({ id: 'b', status: 'paused' })).map((r) => `${r.id}:${r.status}`)).toEqual(['b:paused', 'a:draft', 'c:draft']);
    expect(upsertRow(rows, row({ id: 'n' })).map((r) => r.id)).toEqual(['n', 'a', 'b', 'c']);
  });

  it('filters by account only in the active scope', () => {
    expect(listAccountFilter({ accountScope: 'active', activeAccountId: 'acc' })).toBe('acc');
    expect(listAccountFilter({ accountScope: 'all', activeAccountId: 'acc' })).toBeUndefined();
    expect(listAccountFilter({ accountScope: 'active', activeAccountId: null })).toBeUndefined();
  });
});

describe('variant report lines', () => {
  it('shows the weight in weighted mode and the segment or the fallback otherwise', () => {
    expect(variantShareText({ allocation: 35, segmentName: 'VIP' }, 'weighted', 'fallback')).toBe('35%');
    expect(variantShareText({ allocation: 0, segmentName: 'VIP' }, 'segment', 'fallback')).toBe('VIP');
    expect(variantShareText({ allocation: 0, segmentName: null }, 'segment', 'fallback')).toBe('fallback');
  });
});
