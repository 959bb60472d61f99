import { describe, expect, it } from 'vitest';
import {
  anyInProgress,
  autoCreateKey,
  canValidate,
  initialMapping,
  offendingValue,
  readyCount,
  rowContactName,
  rowErrorText,
  rowIdentity,
  rowStatusTone,
  sessionInProgress,
  sessionStatusKey,
  sessionStatusTone,
  startButtonState,
  unmappedHeaders,
  type ImportRow,
} from './importModel';

const row = (over: Partial<ImportRow>): ImportRow => ({
  id: 'r',
  rowNumber: 1,
  raw: {},
  normalized: null,
  status: 'valid',
  resolution: 'create',
  duplicateOfRowNumber: null,
  errorCode: null,
  ...over,
});

describe('import workspace model', () => {
  it('makes custom-variable keys from headers', () => {
    const cases: [string, string][] = [
      ['Loyalty Tier', 'loyalty_tier'],
      ['2024 Spend (RM)', 'field_spend_rm'],
      ['  --Ünïcode--  ', 'n_code'],
      ['%%%', ''],
      ['A'.repeat(60), 'a'.repeat(40)],
    ];
    for (const [header, key] of cases) expect(autoCreateKey(header)).toBe(key);
  });

  it('maps a header named after an active custom variable without user action', () => {
    const staged = { session: { id: 's' }, headers: ['Phone', 'custom:tier', 'custom:gone'], suggestedMapping: { phone: 'Phone' } };
    expect(initialMapping(staged, [{ fieldKey: 'tier', label: 'Tier' }])).toEqual({ phone: 'Phone', 'custom:tier': 'custom:tier' });
  });

  it('finds unmapped headers and guards validation on the phone and name columns', () => {
    expect(unmappedHeaders(['A', 'B', 'C'], { phone: 'A', email: '' })).toEqual(['B', 'C']);
    const staged = { session: { id: 's' }, headers: ['A'], suggestedMapping: {} };
    expect(canValidate(staged, { phone: '', first_name: 'B' }, false)).toBe(false);
    expect(canValidate(staged, { phone: 'A', first_name: 'B' }, true)).toBe(false);
    expect(canValidate(null, { phone: 'A', first_name: 'B' }, false)).toBe(false);
    // A phone and any one of the name columns, as the core asks; an e-mail is no name.
    for (const name of ['display_name', 'first_name', 'last_name']) expect(canValidate(staged, { phone: 'A', [name]: 'B' }, false)).toBe(true);
    expect(canValidate(staged, { phone: 'A', email: 'B' }, false)).toBe(false);
  });

  it('counts every ready row of the session, and the existing ones only when they are updated', () => {
    // A review of 1,993 ready rows shows 50 of them at a time; the button counts the session.
    const session = { id: 's', originalFilename: null, createdAt: 0, importedRows: 0, totalRows: 2000, status: 'ready' };
    const counts = { ...session, validRows: 1993, invalidRows: 4, duplicateRows: 1, existingRows: 2 };
    expect(readyCount(counts, 'skip')).toBe(1993);
    expect(readyCount(counts, 'update')).toBe(1995);
  });

  it.each([
    ['the phone cell of a bad phone', 'INVALID_PHONE', { Tel: ' 12ab ' }, '12ab'],
    ['the email cell of a bad e-mail', 'INVALID_EMAIL', { Mail: 'x@y' }, 'x@y'],
    ['whichever half of a country pair is given', 'INVALID_COUNTRY', { Code: 'MY' }, 'MY'],
    ['a long note cut short', 'NOTE_TOO_LONG', { Memo: 'n'.repeat(2001) }, `${'n'.repeat(60)}…`],
    ['nothing for a missing phone', 'PHONE_REQUIRED', { Tel: '' }, null],
    ['nothing for an unmapped column', 'INVALID_BIRTHDAY', { Born: '1990-13-01' }, null],
  ])('shows %s', (_name, errorCode, raw, value) => {
    const mapping = { phone: 'Tel', email: 'Mail', country_name: 'Country', country_code: 'Code', note: 'Memo' };
    expect(offendingValue(row({ status: 'invalid', errorCode, raw }), mapping)).toBe(value);
  });

  it('names an unreadable row by its name cells', () => {
    const mapping = { first_name: 'First', last_name: 'Last' };
    expect(rowContactName(row({ status: 'invalid', raw: { First: 'Siti', Last: 'Aminah' } }), mapping)).toBe('Siti Aminah');
    expect(rowContactName(row({ status: 'invalid' }), mapping)).toBe('—');
  });

  it('writes row texts and tones', () => {
    const t = (key: string) => (key === 'imports.phoneRequired' ? 'Phone number is required' : key);
    expect(rowErrorText('PHONE_REQUIRED', t)).toBe('Phone number is required');
    expect(rowErrorText('INVALID_COUNTRY_CODE', t)).toBe('imports.rowError.INVALID_COUNTRY_CODE');
    expect(rowErrorText('SOMETHING_NEW', t)).toBe('imports.rowError.other');
    expect(rowIdentity(row({ normalized: { displayName: 'A', company: null, normalizedPhone: '', email: 'a@b.co' } }))).toBe('a@b.co');
    expect(rowIdentity(row({}))).toBe('—');
    expect(rowStatusTone('duplicate')).toBe('warning');
    expect(sessionStatusKey('weird')).toBe('imports.sessionStatus.failed');
    expect(sessionStatusTone('completed')).toBe('success');
    expect(sessionStatusTone('importing')).toBe('info');
  });
});

describe('following a started import', () => {
  it.each([
    // Before the job: only a ready session can start.
    ['ready', 'start', false],
    ['staged', 'closed', false],
    // While the queue works on it the button says so and the page keeps reading.
    ['queued', 'running', true],
    ['importing', 'running', true],
    ['paused', 'running', true],
    // Final states end the following.
    ['completed', 'completed', false],
    ['failed', 'closed', false],
    ['cancelled', 'closed', false],
  ] as const)('a %s session: button %s, followed %s', (status, button, followed) => {
    expect(startButtonState(status)).toBe(button);
    expect(sessionInProgress(status)).toBe(followed);
  });

  it('follows the recent list while one of the shown sessions is still importing', () => {
    const done = { status: 'completed' };
    expect(anyInProgress([done, { status: 'queued' }])).toBe(true);
    expect(anyInProgress([done, done])).toBe(false);
    // Only the five shown sessions count.
    expect(anyInProgress([done, done, done, done, done, { status: 'importing' }])).toBe(false);
  });
});
