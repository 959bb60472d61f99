import { describe, expect, it } from 'vitest';
import {
  anyInProgress,
  autoCreateKey,
  canValidate,
  initialMapping,
  rowErrorText,
  rowIdentity,
  rowStatusTone,
  sessionInProgress,
  sessionStatusKey,
  sessionStatusTone,
  startButtonState,
  startCount,
  unmappedHeaders,
  type ImportRow,
} from './importModel';

const row = (over: Partial<ImportRow>): ImportRow => ({
  id: 'r',
  rowNumber: 1,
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

  it('finds unmapped headers and guards validation on the phone column', () => {
    expect(unmappedHeaders(['A', 'B', 'C'], { phone: 'A', email: '' })).toEqual(['B', 'C']);
    const staged = { session: { id: 's' }, headers: ['A'], suggestedMapping: {} };
    expect(canValidate(staged, { phone: '' }, false)).toBe(false);
    expect(canValidate(staged, { phone: 'A' }, true)).toBe(false);
    expect(canValidate(staged, { phone: 'A' }, false)).toBe(true);
    expect(canValidate(null, { phone: 'A' }, false)).toBe(false);
  });

  it('counts only rows that will be created or updated', () => {
    expect(startCount([row({}), row({ resolution: 'update' }), row({ resolution: 'skip', status: 'invalid' })])).toBe(2);
    expect(startCount([row({ resolution: 'skip', status: 'invalid' })])).toBe(0);
  });

  it('writes row texts and tones', () => {
    const t = (key: string) => (key === 'imports.phoneRequired' ? 'Phone number is required' : key);
    expect(rowErrorText('PHONE_REQUIRED', t)).toBe('Phone number is required');
    expect(rowErrorText('INVALID_COUNTRY_CODE', t)).toBe('INVALID COUNTRY CODE');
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
