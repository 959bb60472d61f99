import { describe, expect, it } from 'vitest';
import {
  allExportFields,
  canBackUp,
  followedOutcome,
  isFinal,
  listsInProgress,
  passphrasesDiffer,
  passphraseToSend,
  toggleField,
  type BackupRecord,
  type ExportRecord,
  type Followed,
} from './portabilityModel';

describe('export fields', () => {
  it('lists the 30 fields once, in group order', () => {
    expect(allExportFields).toHaveLength(30);
    expect(new Set(allExportFields).size).toBe(30);
    expect(allExportFields.slice(0, 2)).toEqual(['display_name', 'first_name']);
    expect(allExportFields[29]).toBe('updated_at');
  });

  it('keeps the order in which fields are chosen', () => {
    let s = toggleField([], 'email');
    s = toggleField(s, 'display_name');
    expect(s).toEqual(['email', 'display_name']);
    expect(toggleField(s, 'email')).toEqual(['display_name']);
  });
});

describe('backup pass phrase', () => {
  it.each([
    [false, '', '', true],
    [true, 'a'.repeat(11), 'a'.repeat(11), false],
    [true, 'a'.repeat(12), 'a'.repeat(12), true],
    [true, '😀'.repeat(11), '😀'.repeat(11), false], // 22 UTF-16 units, 11 characters
    [true, '密'.repeat(12), '密'.repeat(12), true],
    // The repeated entry must match: a typo in either would leave an archive nobody can open.
    [true, 'correct horse battery', 'correct horse batterY', false],
    [true, 'correct horse battery', '', false],
  ])('encrypt %s with %s repeated as %s: %s', (encrypt, pass, repeated, allowed) => {
    expect(canBackUp(encrypt, pass, repeated)).toBe(allowed);
  });

  it.each([
    ['still being typed', 'correct horse', 'correct', false],
    ['a wrong character', 'correct horse', 'corrext', true],
    ['too long', 'correct horse', 'correct horses', true],
    ['the same', 'correct horse', 'correct horse', false],
  ])('a repeated pass phrase %s differs: %s', (_name, pass, repeated, differs) => {
    expect(passphrasesDiffer(pass, repeated)).toBe(differs);
  });

  it('sends null for a blank entry or an unencrypted backup', () => {
    expect(passphraseToSend('')).toBeNull();
    expect(passphraseToSend('secret secret', false)).toBeNull();
    expect(passphraseToSend('secret secret')).toBe('secret secret');
  });
});

describe('following a queued export, backup or restore', () => {
  const exportRecord = (status: string, rowCount = 0): ExportRecord => ({ id: 'e1', fileName: 'contacts.csv', status, rowCount });
  const backupRecord = (status: string): BackupRecord => ({ id: 'b1', fileName: 'nightly.xlqbackup', status, schemaVersion: 9, encrypted: false });
  const exp: Followed = { kind: 'export', jobId: 'j1', recordId: 'e1' };
  const bak: Followed = { kind: 'backup', jobId: 'j2', recordId: 'b1' };
  const res: Followed = { kind: 'restore', jobId: 'j3', recordId: 'r1' };
  it.each([
    ['an export not listed yet', exp, [], [], null, 'running', 'portability.outcome.exportRunning'],
    ['a queued export', exp, [exportRecord('queued')], [], null, 'running', 'portability.outcome.exportRunning'],
    ['a completed export', exp, [exportRecord('completed', 12)], [], null, 'completed', 'portability.outcome.exportDone'],
    ['a failed export', exp, [exportRecord('failed')], [], null, 'failed', 'portability.outcome.exportFailed'],
    ['a cancelled backup', bak, [], [backupRecord('cancelled')], null, 'failed', 'portability.outcome.backupFailed'],
    ['a completed backup', bak, [], [backupRecord('completed')], null, 'completed', 'portability.outcome.backupDone'],
    // The restore record lives in the data it replaces: its job tells the end.
    ['a restore whose job is not read yet', res, [], [], null, 'running', 'portability.outcome.restoreRunning'],
    ['a restore whose job runs', res, [], [], 'running', 'running', 'portability.outcome.restoreRunning'],
    ['a restore whose job completed', res, [], [], 'completed', 'completed', 'portability.outcome.restoreDone'],
    ['a restore whose job failed', res, [], [], 'failed', 'failed', 'portability.outcome.restoreFailed'],
  ] as const)('%s', (_name, followed, exports, backups, job, state, key) => {
    const outcome = followedOutcome(followed, exports, backups, job);
    expect(outcome.state).toBe(state);
    expect(outcome.key).toBe(key);
  });

  it('reports the rows and file of a finished export', () => {
    const outcome = followedOutcome(exp, [exportRecord('completed', 12)], [], null);
    expect(outcome.state === 'completed' && outcome.values).toEqual({ file: 'contacts.csv', rows: 12 });
  });

  it('keeps reading while a listed record is not final', () => {
    expect(listsInProgress([exportRecord('queued')], [])).toBe(true);
    expect(listsInProgress([exportRecord('completed')], [backupRecord('queued')])).toBe(true);
    expect(listsInProgress([exportRecord('completed')], [backupRecord('failed')])).toBe(false);
    expect(isFinal('pending')).toBe(false);
  });
});
