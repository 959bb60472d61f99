// The preview client's WhatsApp side of the templates: sample templates as Meta reported them,
// sync, submission for review, the local mapping of a linked template and deletion.
import { emptyMetaTemplateConfig, type MetaTemplateConfig } from '../shared/meta-template-model';
import { fail, newId, requireConfirmed } from './errors';
import { sampleAccounts } from './sampleData';
import { fakeAttachments, fakeTemplates, saveTemplate, templateVariables, type FakeTemplate } from './templates';

type Rec = Record<string, any>;

const now = Date.now();
const mapped = (format: 'named' | 'numbered', pairs: [string, string][]): MetaTemplateConfig => ({
  ...emptyMetaTemplateConfig(),
  parameterFormat: format,
  bodyParameters: pairs.map(([key, value]) => ({ key, value })),
});

function fromMeta(partial: Partial<FakeTemplate> & Pick<FakeTemplate, 'name' | 'body'>): FakeTemplate {
  return {
    id: newId('tpl'),
    kind: 'template',
    shortcut: null,
    category: 'MARKETING',
    variables: templateVariables(partial.body),
    missingValueBehavior: 'block',
    attachment: null,
    isActive: true,
    reviewStatus: 'reviewed',
    language: 'en_US',
    metaTemplateConfig: emptyMetaTemplateConfig(),
    accountId: 'acc-kl-retail',
    metaTemplateId: newId('meta'),
    metaStatus: 'APPROVED',
    metaSyncedAt: now - 3_600_000,
    metaSource: 'meta',
    createdAt: now - 7_200_000,
    updatedAt: now - 3_600_000,
    archivedAt: null,
    ...partial,
  };
}

fakeTemplates.push(
  fromMeta({
    name: 'birthday_greeting',
    body: 'Happy birthday {{first_name}}! Enjoy 20% off any bouquet this week.',
    metaTemplateConfig: mapped('named', [['first_name', '{{first_name}}']]),
  }),
  fromMeta({
    name: 'order_ready',
    category: 'UTILITY',
    body: 'Hi {{1}}, your order {{2}} is ready for pickup.',
    metaTemplateConfig: mapped('numbered', [['1', '{{first_name}}'], ['2', 'today']]),
    reviewStatus: 'pending',
    metaStatus: 'PENDING',
    updatedAt: now - 7_200_000,
  }),
);

let syncedOnce = false;

function account(id: unknown) {
  return sampleAccounts.find((item) => item.id === id) ?? fail('NOT_FOUND');
}

function linked(id: unknown): FakeTemplate {
  return fakeTemplates.find((item) => item.id === id) ?? fail('NOT_FOUND');
}

const BOUNDARY = /^\s*\{\{[^{}]+\}\}|\{\{[^{}]+\}\}\s*$/;

export const metaTemplatesFake = {
  /** The first sync of the session brings one more approved template. */
  sync: (input: Rec) => {
    const target = account(input?.accountId);
    if (target.connectionState !== 'connected') fail('AUTHENTICATION_REQUIRED');
    const imported = syncedOnce ? 0 : 1;
    if (!syncedOnce) {
      syncedOnce = true;
      fakeTemplates.push(
        fromMeta({
          name: 'anniversary_thanks',
          body: 'Thank you for a year with us, {{first_name}}! Here is a small gift.',
          metaTemplateConfig: mapped('named', [['first_name', '{{first_name}}']]),
          accountId: target.id,
          metaSyncedAt: Date.now(),
          updatedAt: Date.now(),
        }),
      );
    }
    const own = fakeTemplates.filter((item) => item.accountId === target.id && item.metaTemplateId);
    for (const item of own) item.metaSyncedAt = Date.now();
    return { imported, updated: own.length - imported, unavailable: 0, total: own.length, syncedAt: Date.now() };
  },
  submit: (input: Rec) => {
    const target = account(input?.accountId);
    const template = input.template ?? {};
    if (BOUNDARY.test(String(template.body ?? ''))) {
      fail('VALIDATION_ERROR', 'Meta does not allow a variable at the start or end of the template body');
    }
    if (!template.metaTemplateConfig) fail('VALIDATION_ERROR', 'Meta template configuration is required');
    const saved = saveTemplate({ ...template, accountId: target.id });
    Object.assign(saved, {
      reviewStatus: 'pending',
      metaTemplateId: saved.metaTemplateId ?? newId('meta'),
      metaStatus: 'PENDING',
      metaSource: 'local',
    });
    return { ...saved };
  },
  updateMapping: (input: Rec) => {
    const stored = linked(input?.id);
    if (!input || !('metaTemplateConfig' in input)) fail('VALIDATION_ERROR');
    const attachment = input.attachmentId ? (fakeAttachments.find((item) => item.id === input.attachmentId) ?? fail('NOT_FOUND')) : null;
    if (attachment && attachment.kind !== stored.metaTemplateConfig.header.type) {
      fail('VALIDATION_ERROR', 'sending attachment must match the stored Meta media header type');
    }
    stored.metaTemplateConfig = input.metaTemplateConfig;
    if (input.attachmentId !== undefined) stored.attachment = attachment;
    stored.updatedAt = Date.now();
    return { ...stored };
  },
  remove: (input: Rec) => {
    if (input?.kind !== 'template') fail('VALIDATION_ERROR', 'invalid template kind');
    if (input.confirmed !== true) requireConfirmed(input);
    fakeTemplates.splice(fakeTemplates.indexOf(linked(input.id)), 1);
    return null;
  },
};
