// The preview client's templates as WhatsApp reported them: sample templates of the sample
// account, and a sync that brings one more the first time it runs.
import { emptyMetaTemplateConfig, type MetaTemplateConfig } from '../shared/meta-template-model';
import { fail, newId } from './errors';
import { sampleAccounts } from './sampleData';
import { fakeTemplates, templateVariables, type FakeTemplate } from './templates';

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

export const metaSyncFake = {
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
};
