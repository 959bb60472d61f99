import { describe, expect, it } from 'vitest';
import {
  activateAction,
  approvedTemplates,
  changeAccount,
  changeType,
  createAccount,
  draftBlocked,
  exclusionReasonKey,
  exclusionReasons,
  formatDayInZone,
  initials,
  listQuery,
  newRule,
  offeredTemplates,
  PREVIEW_LIMIT,
  previewWindow,
  readEveryPage,
  rulesWithUnapprovedTemplate,
  runErrorCodes,
  runErrorKey,
  stepProblem,
  toggle,
  unknownConsentCount,
  withDate,
} from './occasionModel';
import { dictionaries, locales } from '../../i18n/dictionaries';
import type { FieldOption, OccasionRule, TemplateOption } from './occasionTypes';

const template = (patch: Partial<TemplateOption>): TemplateOption => ({
  id: 'tpl-1', accountId: 'acc-1', name: 'birthday_greeting', category: 'MARKETING', language: 'en_US',
  reviewStatus: 'reviewed', metaStatus: 'APPROVED', ...patch,
});
const ready = (patch: Partial<OccasionRule> = {}): OccasionRule => ({
  ...newRule('acc-1'), name: 'VIP birthday', defaultTemplateId: 'tpl-1', ...patch,
});

describe('occasion editor step checks', () => {
  it.each([
    ['an empty name', { name: '  ' }, 1, 'occasions.nameRequired'],
    ['no account', { accountId: '' }, 1, 'occasions.accountRequired'],
    ['no date variable', { dateFieldKey: '' }, 2, 'occasions.dateVariableRequired'],
    ['no template, to the schedule', { defaultTemplateId: '' }, 3, 'occasions.templateRequired'],
    ['no template, to the message step', { defaultTemplateId: '' }, 2, null],
    ['an empty rule, back to details', { name: '', accountId: '', defaultTemplateId: '' }, 0, null],
    ['a complete rule, to the preview', {}, 4, null],
  ])('%s: a move to step %#', (_label, patch, target, message) => {
    expect(stepProblem(ready(patch), target as number)).toBe(message);
  });

  it('checks the name before the account and the account before the template', () => {
    expect(stepProblem(ready({ name: '', accountId: '', defaultTemplateId: '' }), 4)).toBe('occasions.nameRequired');
    expect(stepProblem(ready({ accountId: '', defaultTemplateId: '' }), 4)).toBe('occasions.accountRequired');
  });

  it('Save draft needs a name, an account and a template', () => {
    expect(draftBlocked(ready())).toBe(false);
    for (const patch of [{ name: ' ' }, { accountId: '' }, { defaultTemplateId: '' }]) expect(draftBlocked(ready(patch))).toBe(true);
  });

  it('a new rule defaults to a birthday at 09:00 Kuala Lumpur time for opted-in contacts', () => {
    expect(newRule('acc-1')).toMatchObject({
      occasionType: 'birthday', dateFieldKey: 'birthday', matchPreferredLanguage: true, status: 'draft',
      audience: { consentStates: ['opted_in'], tagIds: [], excludedTagIds: [], contactIds: [] },
      schedule: { offsetDays: 0, sendTime: '09:00', timeZone: 'Asia/Kuala_Lumpur', missedRunPolicy: 'catch_up', catchUpHours: 24, feb29Policy: 'feb_28' },
    });
    expect(createAccount(null, [{ id: 'acc-2' }])).toBe('acc-2');
    expect(createAccount(null, [])).toBe('');
  });
});

describe('occasion editor changes', () => {
  const fields: FieldOption[] = [
    { id: 'f-text', label: 'Note', fieldType: 'text', isActive: true },
    { id: 'f-old', label: 'Old date', fieldType: 'date', isActive: false },
    { id: 'f-date', label: 'Wedding', fieldType: 'date', isActive: true },
  ];

  it.each([
    ['anniversary', fields, 'created_at'],
    ['custom_date', fields, 'custom:f-date'],
    ['custom_date', fields.slice(0, 2), ''],
    ['birthday', fields, 'birthday'],
  ])('type %s reads %#', (type, offered, key) => {
    expect(changeType(ready(), type, offered).dateFieldKey).toBe(key);
  });

  it('an account change keeps only a template of that account', () => {
    const templates = [template({}), template({ id: 'tpl-2', accountId: 'acc-2' })];
    expect(changeAccount(ready(), 'acc-2', templates).defaultTemplateId).toBe('');
    expect(changeAccount(ready({ defaultTemplateId: 'tpl-2' }), 'acc-2', templates).defaultTemplateId).toBe('tpl-2');
  });

  it('offers the approved templates of the chosen account that match name or language', () => {
    const templates = [template({}), template({ id: 'tpl-2', name: 'promo', language: 'ms' }), template({ id: 'tpl-3', accountId: 'acc-2' })];
    expect(offeredTemplates(templates, 'acc-1', '').map((t) => t.id)).toEqual(['tpl-1', 'tpl-2']);
    expect(offeredTemplates(templates, 'acc-1', 'MS').map((t) => t.id)).toEqual(['tpl-2']);
  });

  it('keeps only reviewed templates that Meta approved or never reported on', () => {
    const list = [
      template({ id: 'a' }),
      template({ id: 'b', metaStatus: null }),
      template({ id: 'c', metaStatus: 'PAUSED' }),
      template({ id: 'd', reviewStatus: 'draft' }),
    ];
    expect(approvedTemplates(list).map((t) => t.id)).toEqual(['a', 'b']);
  });

  it('toggles list values, removes cleared dates and builds initials', () => {
    expect(toggle(['a', 'b'], 'a')).toEqual(['b']);
    expect(toggle(['b'], 'a')).toEqual(['b', 'a']);
    const schedule = withDate(withDate(newRule('x').schedule, 'endsOn', '2027-01-31'), 'endsOn', '');
    expect('endsOn' in schedule).toBe(false);
    expect(initials('nur aisyah binti rahman')).toBe('NA');
    expect(initials('   ')).toBe('?');
  });
});

describe('occasions page', () => {
  it('treats "all" as no filter in the list query', () => {
    const query = listQuery({ accountId: 'acc-1', search: '', status: 'all', occasionType: 'all' });
    expect(query).toEqual({ accountId: 'acc-1', search: undefined, status: undefined, occasionType: undefined, includeArchived: false, page: 1, pageSize: 50 });
    expect(listQuery({ accountId: null, search: 'vip', status: 'paused', occasionType: 'birthday' })).toMatchObject({
      accountId: undefined, search: 'vip', status: 'paused', occasionType: 'birthday',
    });
  });

  it('resumes a paused rule and activates any other', () => {
    expect(activateAction('paused')).toBe('resume');
    expect(activateAction('draft')).toBe('activate');
  });
});

describe('why an occurrence is excluded and why a run failed', () => {
  it('names each reason of the core in words, in every locale', () => {
    expect(exclusionReasonKey('tag_not_matched')).toBe('occasions.exclusionReason.tag_not_matched');
    expect(exclusionReasonKey('a_reason_of_a_later_core')).toBe('occasions.exclusionReason.other');
    expect(exclusionReasonKey(null)).toBe('occasions.exclusionReason.other');
    expect(runErrorKey(null)).toBeNull();
    expect(runErrorKey('OCCASION_TEMPLATE_UNAVAILABLE')).toBe('occasions.runError.OCCASION_TEMPLATE_UNAVAILABLE');
    expect(runErrorKey('SOMETHING_NEW')).toBe('occasions.runError.OCCASION_PREPARE_FAILED');
    const keys = [...exclusionReasons.map(exclusionReasonKey), exclusionReasonKey(null), ...runErrorCodes.map((c) => runErrorKey(c)!)];
    for (const locale of locales) {
      for (const key of keys) expect(dictionaries[locale][key], `${locale} ${key}`).toBeTruthy();
    }
    expect(dictionaries['zh-CN'][exclusionReasonKey('tag_not_matched')]).toBe('没有所选标签');
  });

  it('counts the occurrences left out for unknown consent alone', () => {
    expect(
      unknownConsentCount([
        { exclusionReason: 'unknown_consent' },
        { exclusionReason: null },
        { exclusionReason: 'consent_not_matched' },
        { exclusionReason: 'unknown_consent' },
      ]),
    ).toBe(2);
  });
});

describe('the active rules that stop the upcoming list', () => {
  const rule = (id: string, patch: { accountId?: string; defaultTemplateId?: string; status?: string } = {}) => ({
    id, accountId: 'acc-1', defaultTemplateId: 'tpl-1', status: 'active', ...patch,
  });
  it.each([
    ['an approved template of its account', rule('r'), [template({})], []],
    ['a template Meta no longer approves', rule('r'), [template({ metaStatus: 'PAUSED' })], ['r']],
    ['a template not reviewed', rule('r'), [template({ reviewStatus: 'draft' })], ['r']],
    ['a template gone (archived or deleted)', rule('r'), [], ['r']],
    ["another account's template of that id", rule('r'), [template({ accountId: 'acc-2' })], ['r']],
    ['a paused rule with a lapsed template', rule('r', { status: 'paused' }), [template({ metaStatus: 'REJECTED' })], []],
  ])('%s', (_, one, templates, blocking) => {
    expect(rulesWithUnapprovedTemplate([one], templates).map((r) => r.id)).toEqual(blocking);
  });

  it('names only the rules at fault among several', () => {
    const rules = [rule('ok'), rule('lapsed', { defaultTemplateId: 'tpl-2' }), rule('other', { accountId: 'acc-2', defaultTemplateId: 'tpl-3' })];
    const templates = [template({}), template({ id: 'tpl-2', metaStatus: 'DISABLED' }), template({ id: 'tpl-3', accountId: 'acc-2' })];
    expect(rulesWithUnapprovedTemplate(rules, templates).map((r) => r.id)).toEqual(['lapsed']);
  });
});

describe('the days a preview counts', () => {
  const day = 86_400_000;
  const now = Date.UTC(2026, 11, 17, 3, 0);
  const occurrences = (count: number, lastDay: number) =>
    Array.from({ length: count }, (_, i) => ({ sendAt: now + Math.floor((i * lastDay) / Math.max(1, count - 1)) * day }));

  it.each([
    ['no occurrence: the whole asked window', 0, 0, 90, { from: now, to: now + 89 * day, cut: false }],
    ['fewer than the limit: the whole asked window', 150, 80, 90, { from: now, to: now + 89 * day, cut: false }],
    ['stopped at the limit: up to the last occurrence returned', PREVIEW_LIMIT, 9, 90, { from: now, to: now + 9 * day, cut: true }],
    ['more than the limit (the last day finished): its last occurrence', PREVIEW_LIMIT + 37, 9, 90, { from: now, to: now + 9 * day, cut: true }],
  ])('%s', (_, count, lastDay, days, expected) => {
    expect(previewWindow(occurrences(count, lastDay), days, now)).toEqual(expected);
  });

  it.each([
    ['en', 'Asia/Kuala_Lumpur', 'Dec 17, 2026'],
    ['zh-CN', 'Asia/Kuala_Lumpur', '2026年12月17日'],
    ['ms-MY', 'Asia/Kuala_Lumpur', '17 Dis 2026'],
    // 20:00 on the 16th in New York is the 17th in UTC: the day is the rule's own.
    ['en', 'America/New_York', 'Dec 16, 2026'],
  ])('a day in %s, in %s', (locale, zone, expected) => {
    expect(formatDayInZone(locale, Date.UTC(2026, 11, 17, 1, 0), zone)).toBe(expected);
  });
});

describe('reading every page of a list', () => {
  it.each([
    ['no row', 0, [1]],
    ['one short page', 7, [1]],
    ['exactly one page', 50, [1]],
    ['one row past the first page', 51, [1, 2]],
    ['three pages, the last short', 120, [1, 2, 3]],
  ])('%s', async (_, total, pages) => {
    const asked: number[] = [];
    const rows = await readEveryPage(async (page) => {
      asked.push(page);
      const first = (page - 1) * 50;
      return { data: Array.from({ length: Math.max(0, Math.min(50, total - first)) }, (__, i) => first + i), total };
    }, 50);
    expect(asked).toEqual(pages);
    expect(rows).toEqual(Array.from({ length: total }, (__, i) => i));
  });
});
