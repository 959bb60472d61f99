import { describe, expect, it } from 'vitest';
import {
  consentInput, destinationOwners, internationalDigits, readConsentDashboard, reasonKey, sourceKey, stateLabel, suppressionInput,
  workingAccount, type ConsentDashboard,
} from './consentModel';

const accounts = [
  { id: 'first', displayName: 'First line', connectionState: 'connected' },
  { id: 'second', displayName: 'Second line', connectionState: 'connected' },
];
const summary = (id: string | null, displayName = '') => ({
  id,
  displayName,
  identityDisplay: null,
  connectionState: 'connected',
  transportType: 'meta_cloud',
  supportsText: true,
});

describe('the working account', () => {
  it.each([
    ['the active account of the context', { activeAccountId: 'second', accountScope: 'active' }, summary('first', 'First line'), 'second', 'Second line'],
    ['the snapshot account without an active one', { activeAccountId: null, accountScope: 'all' }, summary('second', 'Second line'), 'second', 'Second line'],
    ['an active account missing from the list keeps its id', { activeAccountId: 'gone', accountScope: 'active' }, summary(null), 'gone', 'gone'],
  ])('%s', (_name, accountContext, account, id, displayName) => {
    expect(workingAccount({ accountContext, account, accounts })).toEqual({ id, displayName });
  });

  it('is none without any account', () => {
    expect(workingAccount({ accountContext: { activeAccountId: null, accountScope: 'all' }, account: summary(null), accounts: [] })).toBeNull();
  });
});

describe('labels', () => {
  it.each([
    ['opted_in', 'consent.stateOptedIn', 'success'],
    ['opted_out', 'consent.stateOptedOut', 'danger'],
    ['unknown', 'consent.stateUnknown', 'warning'],
    ['something', 'consent.stateUnknown', 'warning'],
  ])('state %s', (state, key, tone) => {
    expect(stateLabel(state)).toEqual({ key, tone });
  });

  it.each([
    ['inbound_keyword', 'consent.sourceInboundKeyword'],
    ['transport_failure', 'consent.sourceTransportFailure'],
    ['manual', 'consent.sourceManual'],
    ['carrier_pigeon', 'consent.sourceManual'],
  ])('source %s', (source, key) => {
    expect(sourceKey(source)).toBe(key);
  });

  it('falls back to do-not-contact for reasons outside the three', () => {
    expect(reasonKey('hard_failure')).toBe('consent.reasonHardFailure');
    expect(reasonKey('spam')).toBe('consent.reasonDoNotContact');
  });
});

describe('command inputs', () => {
  it('leave out an empty contact, notes and provenance', () => {
    const form = { contactId: '', destination: '+60123456789', state: 'opted_out', source: 'manual', notes: '', provenance: '' };
    expect(consentInput('acc', form)).toEqual({ accountId: 'acc', destination: '+60123456789', state: 'opted_out', source: 'manual' });
    expect(consentInput('acc', { ...form, contactId: 'c1', notes: 'n', provenance: 'p' })).toEqual({
      accountId: 'acc', destination: '+60123456789', state: 'opted_out', source: 'manual', contactId: 'c1', notes: 'n', provenance: 'p',
    });
    expect(suppressionInput('acc', { contactId: '', destination: '+1', reason: 'opt_out' })).toEqual({
      accountId: 'acc', destination: '+1', reason: 'opt_out', source: 'manual',
    });
  });
});

describe('the owner of a typed destination', () => {
  const ann = { id: 'a', displayName: 'Ann', phone: '+60123456789' };
  const ben = { id: 'b', displayName: 'Ben', phone: '+60123456780' };
  const annToo = { id: 'c', displayName: 'Ann Lee', phone: '+60123456789' };

  it('reads a typed number as the consent service does', () => {
    const cases: [string, string | null][] = [
      ['+60 12-345 6789', '+60123456789'],
      [' (+60) 123456789 ', '+60123456789'],
      ['0123456789', null], // a local number names no stored phone
      ['+60 12.345.6789', null], // the service refuses dots, so no link is offered
      ['+601234', null],
      ['', null],
    ];
    for (const [typed, want] of cases) expect(internationalDigits(typed), typed).toBe(want);
  });

  it('links only a number that exactly one contact of a complete answer owns', () => {
    const cases: [string, { data: (typeof ann)[]; total: number }, string[] | null][] = [
      ['+60 12-345 6789', { data: [ann, ben], total: 2 }, ['a']],
      ['+60123456789', { data: [ann, annToo], total: 2 }, ['a', 'c']],
      ['+60123456781', { data: [ann, ben], total: 2 }, []],
      // More matches than rows read: an owner may be among those not read.
      ['+60123456789', { data: [ann], total: 11 }, null],
      ['012 345', { data: [ann], total: 1 }, null],
    ];
    for (const [typed, answer, want] of cases) {
      expect(destinationOwners(typed, answer)?.map((c) => c.id) ?? null, typed).toEqual(want);
    }
  });
});

/** A dashboard of `records` consent records and `suppressions` register rows, paged together as the core does. */
function dashboardServer(records: number, suppressions: number) {
  const asked: number[] = [];
  const pageSize = 50;
  const slice = (count: number, page: number, prefix: string) =>
    Array.from({ length: Math.max(0, Math.min(pageSize, count - (page - 1) * pageSize)) }, (_, i) => ({ id: `${prefix}${(page - 1) * pageSize + i}` }));
  const read = async (page: number): Promise<ConsentDashboard> => {
    asked.push(page);
    return {
      settings: { unknownConsentPolicy: 'exclude', updatedAt: 0 },
      summary: {} as ConsentDashboard['summary'],
      consentRecords: slice(records, page, 'r') as unknown as ConsentDashboard['consentRecords'],
      suppressions: slice(suppressions, page, 's') as unknown as ConsentDashboard['suppressions'],
      totalConsentRecords: records,
      totalSuppressions: suppressions,
      page,
      pageSize,
    };
  };
  return { asked, read };
}

describe('the history and the register on pages of their own', () => {
  it.each([
    // records, suppressions, history page, register page, first record, first suppression, pages read
    [120, 80, 1, 1, 'r0', 's0', [1]],
    [120, 80, 3, 1, 'r100', 's0', [3, 1]],
    [120, 80, 1, 2, 'r0', 's50', [1, 2]],
    [120, 80, 2, 2, 'r50', 's50', [2]],
    // The register's last page went (reversals): it steps back to the page that has rows.
    [120, 40, 1, 3, 'r0', 's0', [1]],
    // The history's page went (a retention run): it steps back too.
    [40, 120, 3, 3, 'r0', 's100', [3, 1, 3]],
  ])('%i records and %i suppressions, pages %i and %i', async (records, suppressions, historyPage, registerPage, firstRecord, firstSuppression, pages) => {
    const server = dashboardServer(records, suppressions);
    const dashboard = await readConsentDashboard(server.read, historyPage, registerPage);
    expect(dashboard.consentRecords[0]?.id).toBe(firstRecord);
    expect(dashboard.suppressions[0]?.id).toBe(firstSuppression);
    expect(server.asked).toEqual(pages);
  });
});
