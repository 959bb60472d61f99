import { describe, expect, it } from 'vitest';
import { emptyMetaTemplateConfig } from '../../shared/meta-template-model';
import {
  copyConfig,
  formFromAiDraft,
  formFromRecord,
  formProblems,
  listQuery,
  mappingInput,
  metaStatusOf,
  newTemplateForm,
  normalizeTemplateName,
  saveInput,
  submitInput,
} from './templateModel';
import type { ReplyTemplate } from './templateTypes';

const record = (patch: Partial<ReplyTemplate> = {}): ReplyTemplate => ({
  id: 'tpl-1', kind: 'template', name: 'order_ready', shortcut: null, category: 'UTILITY', body: 'Hi {{1}} there',
  variables: ['1'], missingValueBehavior: 'block', attachment: null, isActive: true, reviewStatus: 'reviewed',
  language: 'ms', metaTemplateConfig: null, accountId: 'acc-1', metaTemplateId: null, metaStatus: null,
  metaSyncedAt: null, metaSource: 'local', createdAt: 1, updatedAt: 2, archivedAt: null, ...patch,
});

describe('Meta status of a record', () => {
  it.each([
    [{ metaStatus: 'approved' }, 'APPROVED'],
    [{ metaStatus: 'IN_APPEAL' }, 'IN_APPEAL'],
    [{ metaStatus: 'LIMITED', metaTemplateId: '77' }, 'UNKNOWN'],
    [{ metaStatus: null, metaTemplateId: '77' }, 'UNKNOWN'],
    [{ metaStatus: null, metaTemplateId: null }, 'LOCAL_DRAFT'],
  ])('%j is %s', (patch, status) => {
    expect(metaStatusOf(record(patch))).toBe(status);
  });
});

describe('the editor form and what it sends', () => {
  it('lower-cases a typed name and turns each run of other characters into one underscore', () => {
    expect(normalizeTemplateName('Order Update!')).toBe('order_update_');
    expect(normalizeTemplateName('Promo  -- 2026')).toBe('promo_2026');
  });

  it('refuses a local save without a valid name or a body', () => {
    expect(formProblems({ name: '', body: ' ' })).toEqual({ name: 'templates.nameRequired', body: 'templates.bodyRequired' });
    expect(formProblems({ name: 'ok_name', body: 'Hi' })).toEqual({});
  });

  it('copies a stored configuration deeply, filling what it lacks from the empty one', () => {
    const stored = { parameterFormat: 'numbered', bodyParameters: [{ key: '1', value: '{{phone}}' }], header: { type: 'image' } };
    const form = formFromRecord(record({ metaTemplateConfig: stored, attachment: { id: 'att-1', fileName: 'a.png', mimeType: 'image/png', byteSize: 1, kind: 'image', createdAt: 1 } }));
    expect(form.attachmentId).toBe('att-1');
    expect(form.metaTemplateConfig.header).toEqual({ ...emptyMetaTemplateConfig().header, type: 'image' });
    form.metaTemplateConfig.bodyParameters[0].value = 'changed';
    expect(stored.bodyParameters[0].value).toBe('{{phone}}');
    expect(copyConfig(null)).toEqual(emptyMetaTemplateConfig());
  });

  it('a local save is a draft of the active account without an empty attachment', () => {
    const input = saveInput({ ...newTemplateForm('acc-1'), name: 'x', body: 'y', attachmentId: '', reviewStatus: 'reviewed' }, 'acc-2');
    expect(input).toMatchObject({ accountId: 'acc-2', reviewStatus: 'draft', kind: 'template' });
    expect('attachmentId' in input && input.attachmentId !== undefined).toBe(false);
  });

  it('a submission names the active account twice and sends no review status', () => {
    const input = submitInput({ ...formFromRecord(record()), attachmentId: undefined }, 'acc-9', ' 1234567 ');
    expect(input.accountId).toBe('acc-9');
    expect(input.appId).toBe('1234567');
    expect(input.template).toMatchObject({ accountId: 'acc-9', kind: 'template', name: 'order_ready', language: 'ms' });
    expect('reviewStatus' in input.template).toBe(false);
    expect(submitInput(newTemplateForm(null), 'acc-9', '  ').appId).toBeUndefined();
  });

  it('a mapping update sends only the mapping and the attachment, empty text for none', () => {
    const form = formFromRecord(record({ metaTemplateId: '55' }));
    expect(mappingInput('tpl-1', form)).toEqual({ id: 'tpl-1', metaTemplateConfig: form.metaTemplateConfig, attachmentId: '' });
  });

  it('an AI draft opens unsaved, with a mapping for each drafted variable', () => {
    const draft = { name: 'welcome', category: 'MARKETING', body: 'Hi {{first_name}}, code {{promo}} inside.', language: 'ms',
      warnings: [], provider: 'openai', model: 'gpt-6-astra' };
    const form = formFromAiDraft(draft, 'acc-1');
    expect(form.id).toBeUndefined();
    expect(form).toMatchObject({ name: 'welcome', language: 'ms', accountId: 'acc-1', reviewStatus: 'draft' });
    expect(form.metaTemplateConfig.bodyParameters).toEqual([
      { key: 'first_name', value: '{{first_name}}' },
      { key: 'promo', value: '{{last_name}}' },
    ]);
  });

  it('leaves empty filters out of the list query', () => {
    expect(listQuery({ accountId: null, search: '', category: '', includeArchived: false })).toEqual({
      kind: 'template', accountId: undefined, search: undefined, category: undefined, includeArchived: false, page: 1, pageSize: 50,
    });
  });
});
