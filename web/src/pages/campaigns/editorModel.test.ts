import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { MetaTemplateConfig } from '../../shared/meta-template-model';
import type { CampaignDraftInput } from './campaignTypes';
import {
  buildDraft,
  buildFinalizeInput,
  continueBlocked,
  draftContentKey,
  editorEmptyConfig,
  formatSegments,
  initialEditorState,
  localInputFromMillis,
  millisFromLocalInput,
  monthDayFrom,
  previewBody,
  repeatIntervalFrom,
  messageStepProblem,
  safetyVerdict,
  templateConfigValid,
  templateProblemText,
} from './editorModel';
import { dictionaries } from '../../i18n/dictionaries';

describe('schedule times across daylight-saving changes', () => {
  const previousTz = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = 'Europe/London';
  });
  afterAll(() => {
    process.env.TZ = previousTz;
  });

  it('runs in a zone that changes its offset', () => {
    expect(new Date(2026, 6, 1).getTimezoneOffset()).toBe(-60);
    expect(new Date(2026, 0, 1).getTimezoneOffset()).toBe(0);
  });

  it.each([
    // Summer time (UTC+1) and winter time (UTC+0), read and written with their own offsets.
    ['2026-07-15T09:30', Date.UTC(2026, 6, 15, 8, 30)],
    ['2026-12-15T09:30', Date.UTC(2026, 11, 15, 9, 30)],
    // The evening before and the morning after the autumn change (25 October 2026, 02:00 BST).
    ['2026-10-24T23:15', Date.UTC(2026, 9, 24, 22, 15)],
    ['2026-10-25T09:00', Date.UTC(2026, 9, 25, 9, 0)],
  ])('%s is the instant %i and back', (text, ms) => {
    expect(millisFromLocalInput(text)).toBe(ms);
    expect(localInputFromMillis(ms)).toBe(text);
  });

  it('keeps a stored summer time at its wall-clock hour when opened in winter', () => {
    const stored = Date.UTC(2026, 5, 1, 8, 0); // 09:00 in London on 1 June
    const state = initialEditorState(null, stored, 'acc', new Date(Date.UTC(2026, 11, 1)));
    expect(state.scheduleMode).toBe('later');
    expect(state.scheduledTime).toBe('2026-06-01T09:00');
    expect(buildFinalizeInput({ ...state, acknowledged: true }, 'exclude').scheduledAt).toBe(stored);
  });

  it('refuses texts that name no time', () => {
    expect(millisFromLocalInput('')).toBeNull();
    expect(millisFromLocalInput('2026-04-31T10:00')).toBeNull();
    expect(millisFromLocalInput('2026-13-01T10:00')).toBeNull();
    expect(millisFromLocalInput('2026-02-01')).toBeNull();
  });
});

const baseDraft: CampaignDraftInput = {
  id: 'cmp-1', accountId: 'acc-1', name: 'Raya', messageBody: 'Hello {{1}}', deliveryMode: 'meta_template',
  metaTemplateName: 'raya_offer', metaTemplateLanguage: 'en_US',
  metaTemplateConfig: { parameterFormat: 'numbered', bodyParameters: [{ key: '1', value: '{{first_name}}' }], footer: 'Bye' },
  unknownConsentPolicy: 'warn', missingValueBehavior: 'block', variantMode: 'single', variants: [],
  source: { sourceType: 'tag', entityId: 'tag-a', contactIds: [], filters: { consentState: 'opted_in', leadSourceIds: ['l1'], customerType: 'vip' } },
  recurrence: { enabled: true, interval: 2, unit: 'week', monthDay: null },
};

describe('the draft the editor sends', () => {
  it('reads a stored draft and sends it back with the editor fixed values', () => {
    const state = initialEditorState(baseDraft, null, 'other');
    expect(state.step).toBe(1);
    expect(state.selectedTags).toEqual(['tag-a']);
    expect(state.consentStates).toEqual(['opted_in']);
    expect(state.config.header.type).toBe('none');
    const draft = buildDraft(state, 'exclude');
    expect(draft).toMatchObject({
      id: 'cmp-1', accountId: 'acc-1', deliveryMode: 'meta_template', missingValueBehavior: 'block', variantMode: 'single', variants: [],
      recurrence: { enabled: true, interval: 2, unit: 'week' },
    });
    expect(draft.recurrence).not.toHaveProperty('monthDay');
    expect(draft.source).toEqual({
      sourceType: 'tag', entityId: 'tag-a', contactIds: [], pastedRecipients: [],
      filters: { customerType: 'vip', consentStates: ['opted_in'], tagIds: ['tag-a'] },
    });
    expect(draft).not.toHaveProperty('attachmentId');
  });

  it.each([
    [{ selectedTags: ['t1', 't2'], selectedContacts: [] }, 'tag', undefined],
    [{ selectedTags: ['t1'], selectedContacts: [] }, 'tag', 't1'],
    [{ selectedTags: ['t1'], selectedContacts: ['c1', 'c2'] }, 'selected_contacts', undefined],
    [{ selectedTags: [], selectedContacts: [] }, 'all_contacts', undefined],
  ])('selection %o sends %s', (selection, sourceType, entityId) => {
    const state = { ...initialEditorState(null, null, 'acc'), ...selection };
    const source = buildDraft(state, 'exclude').source;
    expect(source.sourceType).toBe(sourceType);
    expect(source.entityId).toBe(entityId);
  });

  it('sends the month day only for a monthly repeat that is on', () => {
    const start = initialEditorState(null, null, 'acc', new Date(2026, 2, 17));
    expect(start.repeatMonthDay).toBe(17);
    expect(buildDraft({ ...start, repeatOn: true, repeatUnit: 'month' }, 'x').recurrence?.monthDay).toBe(17);
    expect(buildDraft({ ...start, repeatOn: false, repeatUnit: 'month' }, 'x').recurrence).not.toHaveProperty('monthDay');
    expect(buildDraft({ ...start, repeatOn: true, repeatUnit: 'day' }, 'x').recurrence).not.toHaveProperty('monthDay');
    expect(buildFinalizeInput({ ...start, scheduleMode: 'later', scheduledTime: '' }, 'x')).not.toHaveProperty('scheduledAt');
  });

  it.each([
    ['', 1], ['abc', 1], ['0', 1], ['-4', 1], ['7', 7], ['20000', 20000],
  ])('repeat interval %j becomes %i', (text, n) => expect(repeatIntervalFrom(text)).toBe(n));

  it.each([['0', 1], ['32', 31], ['15', 15], ['', 1]])('month day %j becomes %i', (text, n) => expect(monthDayFrom(text)).toBe(n));
});

const config = (over: Partial<MetaTemplateConfig>): MetaTemplateConfig => ({ ...editorEmptyConfig(), ...over });
const header = (over: Partial<MetaTemplateConfig['header']>) => ({ ...editorEmptyConfig().header, ...over });

describe('template configuration check', () => {
  const two = [{ key: '1', value: '{{first_name}}' }, { key: '2', value: 'A-1' }];
  it.each([
    ['numbered in order with both values', 'Hello {{1}}, order {{2}} is ready.', config({ bodyParameters: two }), '', true],
    ['numbered out of order', 'Hello {{2}}, order {{1}}.', config({ bodyParameters: [two[1], two[0]] }), '', false],
    ['a blank value', 'Hello {{1}}, order {{2}}.', config({ bodyParameters: [two[0], { key: '2', value: '  ' }] }), '', false],
    ['one mapping short', 'Hello {{1}}, order {{2}}.', config({ bodyParameters: [two[0]] }), '', false],
    ['named with valid names', 'Hi {{customer_name}}', config({ parameterFormat: 'named', bodyParameters: [{ key: 'customer_name', value: 'x' }] }), '', true],
    ['named with a capital', 'Hi {{Name}}', config({ parameterFormat: 'named', bodyParameters: [{ key: 'Name', value: 'x' }] }), '', false],
    ['no header with an attachment', 'Hi', config({}), 'att-1', false],
    ['image header without attachment', 'Hi', config({ header: header({ type: 'image' }) }), '', false],
    ['image header with attachment', 'Hi', config({ header: header({ type: 'image' }) }), 'att-1', true],
    ['text header with two variables', 'Hi', config({ header: header({ type: 'text', text: '{{1}} and {{2}}' }) }), '', false],
    ['text header variable without value', 'Hi', config({ header: header({ type: 'text', text: 'Hi {{1}}', parameter: { key: '1', value: ' ' } }) }), '', false],
    ['text header variable with value', 'Hi', config({ header: header({ type: 'text', text: 'Hi {{1}}', parameter: { key: '1', value: 'x' } }) }), '', true],
    ['location missing its address', 'Hi', config({ header: header({ type: 'location', latitude: '3.1', longitude: '101.6', locationName: 'Shop' }) }), '', false],
    ['footer with a variable', 'Hi', config({ footer: 'Bye {{1}}' }), '', false],
    ['an invalid button set', 'Hi', config({ buttons: [{ type: 'copy_code', text: 'Code', value: '' }] }), '', false],
  ])('%s', (_name, body, cfg, attachment, expected) => {
    expect(templateConfigValid(body, cfg, attachment)).toBe(expected);
  });

  it('gates Continue on each step', () => {
    const base = { ...initialEditorState(null, null, 'acc'), name: 'Raya' };
    const noPreview = { canFinalize: false };
    expect(continueBlocked({ ...base, step: 1 }, ['acc'], noPreview)).toBe(false);
    expect(continueBlocked({ ...base, step: 1, name: '  ' }, ['acc'], noPreview)).toBe(true);
    expect(continueBlocked({ ...base, step: 1 }, ['other'], noPreview)).toBe(true);
    expect(continueBlocked({ ...base, step: 2 }, [], noPreview)).toBe(false);
    const message = { ...base, step: 3 as const, selectedTemplateId: 't', messageBody: 'Hi {{1}}', templateName: 'raya_offer',
      config: config({ bodyParameters: [{ key: '1', value: 'x' }] }) };
    expect(continueBlocked(message, [], noPreview)).toBe(false);
    expect(continueBlocked({ ...message, templateName: 'Raya Offer' }, [], noPreview)).toBe(true);
    expect(continueBlocked({ ...message, templateLanguage: 'en US' }, [], noPreview)).toBe(true);
    expect(continueBlocked({ ...message, selectedTemplateId: null }, [], noPreview)).toBe(true);
    expect(continueBlocked({ ...base, step: 4 }, [], noPreview)).toBe(true);
    expect(continueBlocked({ ...base, step: 4 }, [], { canFinalize: true })).toBe(false);
    expect(continueBlocked({ ...base, step: 5 }, [], noPreview)).toBe(true);
    expect(continueBlocked({ ...base, step: 5, acknowledged: true }, [], noPreview)).toBe(false);
  });
});

describe('why the message step is closed', () => {
  const t = (key: string) => dictionaries.en[key] ?? key;
  const chosen = { selectedTemplateId: 't', messageBody: 'Hi {{1}}', templateName: 'order_update', templateLanguage: 'en', attachmentId: '' };
  const quick = (text: string, value: string) => ({ type: 'quick_reply', text, value });
  const mapped = [{ key: '1', value: '{{first_name}}' }];
  it.each([
    // A template synced from WhatsApp carries its quick replies without payloads.
    ['a synced quick reply without payload', config({ bodyParameters: mapped, buttons: [quick('Thanks', '')] }),
      'Button 1 ("Thanks") has no reply payload. WhatsApp sends the payload back when someone taps the button.'],
    ['the second of two quick replies', config({ bodyParameters: mapped, buttons: [quick('Yes', 'yes'), quick(' No ', ' ')] }),
      'Button 2 ("No") has no reply payload. WhatsApp sends the payload back when someone taps the button.'],
    ['a phone button without number', config({ bodyParameters: mapped, buttons: [{ type: 'phone_number', text: 'Call', value: '' }] }),
      'Button 1 ("Call") has no phone number.'],
    ['a label over 25 characters', config({ bodyParameters: mapped, buttons: [quick('A label that is far too long', 'x')] }),
      'Button 1 ("A label that is far too long") is incomplete or longer than WhatsApp allows.'],
    ['quick replies split by a link', config({ bodyParameters: mapped, buttons: [
      { type: 'url', text: 'Shop', value: 'https://a.example' }, quick('Yes', 'y'), { type: 'url', text: 'Help', value: 'https://b.example' }] }),
      'Quick-reply buttons must stand together at the start or the end of the buttons.'],
    ['two copy-code buttons', config({ bodyParameters: mapped, buttons: [
      { type: 'copy_code', text: 'A', value: 'A1' }, { type: 'copy_code', text: 'B', value: 'B1' }] }),
      'The template has more buttons of one kind than WhatsApp allows.'],
    ['a variable without value', config({ bodyParameters: [{ key: '1', value: ' ' }] }), 'Variable "1" has no value.'],
  ])('%s', (_name, cfg, text) => {
    const problem = messageStepProblem({ ...chosen, config: cfg });
    expect(problem).not.toBeNull();
    expect(templateProblemText(problem!, cfg.buttons, t)).toBe(text);
  });

  it('names nothing before a template is chosen or once it is complete', () => {
    expect(messageStepProblem({ ...chosen, selectedTemplateId: null, config: config({}) })).toBeNull();
    expect(messageStepProblem({ ...chosen, config: config({ bodyParameters: mapped, buttons: [quick('Thanks', 'thanks')] }) })).toBeNull();
  });

  it('names a problem in every language', () => {
    const problem = messageStepProblem({ ...chosen, config: config({ bodyParameters: mapped, buttons: [quick('Thanks', '')] }) })!;
    for (const locale of ['zh-CN', 'ms-MY'] as const) {
      const text = templateProblemText(problem, [quick('Thanks', '')], (key) => dictionaries[locale][key] ?? key);
      expect(text).toContain('Thanks');
      expect(text).not.toContain('campaigns.');
    }
  });
});

describe('message preview', () => {
  it('fills mapped values with samples and leaves other placeholders', () => {
    expect(previewBody('Hi {{1}}, code {{2}} at {{3}}', [
      { key: '1', value: '{{first_name}} of {{company}}' }, { key: '2', value: 'XY' }, { key: '3', value: '{{email}}' },
    ])).toBe('Hi Aisyah of Seri Florist, code XY at {{email}}');
  });

  it('splits WhatsApp formatting on one line only', () => {
    expect(formatSegments('a *b* _c_ ~d~ ```e*f*```')).toEqual([
      { kind: 'text', text: 'a ' }, { kind: 'bold', text: 'b' }, { kind: 'text', text: ' ' }, { kind: 'italic', text: 'c' },
      { kind: 'text', text: ' ' }, { kind: 'strike', text: 'd' }, { kind: 'text', text: ' ' }, { kind: 'code', text: 'e*f*' },
    ]);
    expect(formatSegments('*not\nbold*')).toEqual([{ kind: 'text', text: '*not\nbold*' }]);
  });
});

describe('safety review', () => {
  const summary = (unknownConsent: number) => ({ total: 51, unknownConsent, optedOut: 0, suppressed: 0, duplicates: 0, invalid: 0 });
  // "Allow with a visible warning" lets unknown consent through, so the review must say so rather than pass in green.
  it.each([
    ['warn with unknown recipients', 'warn', true, 49, 'warning'],
    ['warn without unknown recipients', 'warn', true, 0, 'passed'],
    ['exclude (unknown ones are left out)', 'exclude', true, 49, 'passed'],
    ['a preview the core refuses', 'warn', false, 49, 'blocked'],
    ['block with unknown recipients', 'block', false, 3, 'blocked'],
  ] as const)('%s', (_name, policy, canFinalize, unknown, verdict) => {
    expect(safetyVerdict({ canFinalize, summary: summary(unknown) } as never, policy)).toBe(verdict);
  });
});

describe('leaving the editor', () => {
  it('counts what the user entered as unsaved, not the id the first save gives the draft', () => {
    const state = initialEditorState(null, null, 'acc-1');
    const opened = draftContentKey(buildDraft(state, 'exclude'));
    expect(draftContentKey(buildDraft({ ...state, campaignId: 'c-1' }, 'exclude'))).toBe(opened);
    expect(draftContentKey(buildDraft({ ...state, name: 'Raya promo' }, 'exclude'))).not.toBe(opened);
  });
});
