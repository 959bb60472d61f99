// The preview client's message templates and reusable attachments, with the checks the templates
// page relies on (names, languages, buttons, confirmations, the Meta-linked mapping).
import { extractVariables, isTemplateLanguage, isValidButtonSet } from '../shared/meta-template-model';
import { contacts } from './crm';
import { fail, requireConfirmed, newId } from './errors';
import { sampleAccounts } from './sampleData';

type Rec = Record<string, any>;

const now = Date.now();
const emptyConfig = () => ({
  parameterFormat: 'named',
  bodyParameters: [] as { key: string; value: string }[],
  header: { type: 'none', text: '', latitude: '', longitude: '', locationName: '', locationAddress: '' },
  footer: '',
  buttons: [] as Rec[],
});

function record(partial: Rec): Rec {
  return {
    id: newId('tpl'),
    kind: 'template',
    name: '',
    shortcut: null,
    category: 'MARKETING',
    body: '',
    variables: [],
    missingValueBehavior: 'block',
    attachment: null,
    isActive: true,
    reviewStatus: 'draft',
    language: 'en_US',
    metaTemplateConfig: null,
    accountId: null,
    metaTemplateId: null,
    metaStatus: null,
    metaSyncedAt: null,
    metaSource: 'local',
    createdAt: now,
    updatedAt: now,
    archivedAt: null,
    ...partial,
  };
}

export const templates: Rec[] = [
  record({
    id: 'tpl-birthday',
    name: 'birthday_greeting',
    body: 'Happy birthday {{first_name}}! Enjoy 20% off any bouquet this week.',
    variables: ['first_name'],
    reviewStatus: 'reviewed',
    metaTemplateConfig: { ...emptyConfig(), bodyParameters: [{ key: 'first_name', value: '{{first_name}}' }] },
    accountId: 'acc-kl-retail',
    metaTemplateId: '880011223344',
    metaStatus: 'APPROVED',
    metaSyncedAt: now - 3_600_000,
    metaSource: 'meta',
    updatedAt: now - 3_600_000,
  }),
  record({
    id: 'tpl-order',
    name: 'order_ready',
    category: 'UTILITY',
    body: 'Hi {{1}}, your order {{2}} is ready for pickup.',
    variables: ['1', '2'],
    metaTemplateConfig: {
      ...emptyConfig(),
      parameterFormat: 'numbered',
      bodyParameters: [
        { key: '1', value: '{{first_name}}' },
        { key: '2', value: 'today' },
      ],
    },
    reviewStatus: 'pending',
    accountId: 'acc-kl-retail',
    metaTemplateId: '880011223355',
    metaStatus: 'PENDING',
    metaSource: 'meta',
    updatedAt: now - 7_200_000,
  }),
];

const attachments: Rec[] = [];
let syncedOnce = false;

const TEMPLATE_NAME = /^[a-z0-9_]{1,512}$/;
const SHORTCUT = /^\/[a-z0-9][a-z0-9_-]{0,38}$/;

/** Every "{{" must close before the next one opens, and name something. */
function wellFormedVariables(body: string): boolean {
  const opens = body.split('{{').length - 1;
  const closes = body.split('}}').length - 1;
  return opens === closes && extractVariables(body).length === opens;
}

function findTemplate(id: unknown): Rec {
  const found = templates.find((item) => item.id === id);
  if (!found) fail('NOT_FOUND');
  return found;
}

function checkKind(kind: unknown) {
  if (kind !== 'template' && kind !== 'quick_reply') fail('VALIDATION_ERROR', 'invalid template kind');
}

function saveTemplate(input: Rec, reviewStatus: string): Rec {
  checkKind(input.kind);
  const body = String(input.body ?? '');
  if (!String(input.category ?? '').trim()) fail('VALIDATION_ERROR', 'template category is required');
  if (!body.trim() || !wellFormedVariables(body)) fail('VALIDATION_ERROR', 'template body is required');
  if (!['block', 'keep', 'empty'].includes(input.missingValueBehavior)) fail('VALIDATION_ERROR', 'invalid missing-value behavior');
  const existing = input.id ? findTemplate(input.id) : null;
  const accountId = input.accountId ?? existing?.accountId ?? null;
  if (input.kind === 'template') {
    if (!TEMPLATE_NAME.test(String(input.name ?? ''))) {
      fail('VALIDATION_ERROR', 'template name must use lowercase letters, numbers, and underscores');
    }
    if (input.language != null && !isTemplateLanguage(String(input.language))) fail('VALIDATION_ERROR', 'invalid template language code');
    const buttons = input.metaTemplateConfig?.buttons;
    if (Array.isArray(buttons) && !isValidButtonSet(buttons)) fail('VALIDATION_ERROR', 'template buttons are invalid');
    if (templates.some((item) => item.id !== existing?.id && item.kind === 'template' && item.name === input.name && item.accountId === accountId)) {
      fail('CONFLICT', 'a template with this name already exists');
    }
  } else if (!SHORTCUT.test(String(input.shortcut ?? ''))) {
    fail('VALIDATION_ERROR', 'invalid quick reply shortcut');
  }
  const attachment = input.attachmentId ? attachments.find((item) => item.id === input.attachmentId) : null;
  if (input.attachmentId && !attachment) fail('NOT_FOUND');
  const next = record({
    ...(existing ?? {}),
    id: existing?.id ?? newId('tpl'),
    kind: input.kind,
    name: input.kind === 'quick_reply' ? input.shortcut : input.name,
    shortcut: input.kind === 'quick_reply' ? input.shortcut : null,
    category: input.category,
    body,
    variables: [...new Set(extractVariables(body))],
    missingValueBehavior: input.missingValueBehavior,
    attachment: attachment ? { ...attachment } : null,
    isActive: Boolean(input.isActive),
    reviewStatus,
    language: input.language ?? 'en_US',
    metaTemplateConfig: input.metaTemplateConfig ?? null,
    accountId,
    createdAt: existing?.createdAt ?? Date.now(),
    updatedAt: Date.now(),
  });
  if (existing) Object.assign(existing, next);
  else templates.push(next);
  return { ...next };
}

const contactValue = (contact: Rec | undefined, name: string): string => {
  if (!contact) return '';
  const camel = name.replace(/_([a-z])/g, (_, letter: string) => letter.toUpperCase());
  const value = contact[camel];
  return value == null ? '' : String(value);
};

export const templatesFake = {
  list: (query: Rec) => {
    checkKind(query?.kind);
    const search = String(query?.search ?? '').toLowerCase();
    const category = String(query?.category ?? '').toLowerCase();
    const rows = templates
      .filter((item) => item.kind === query.kind)
      .filter((item) => !query.accountId || item.accountId === null || item.accountId === query.accountId)
      .filter((item) => query.includeArchived || item.archivedAt === null)
      .filter((item) => !category || item.category.toLowerCase() === category)
      .filter((item) => !search || [item.category, item.body, item.name].some((v: string) => v.toLowerCase().includes(search)))
      .sort((a, b) => b.updatedAt - a.updatedAt);
    const page = query.page ?? 1;
    const pageSize = query.pageSize ?? 50;
    const categories = [...new Set(templates.filter((item) => item.kind === query.kind).map((item) => item.category as string))].sort();
    return {
      data: rows.slice((page - 1) * pageSize, page * pageSize).map((item) => ({ ...item })),
      total: rows.length,
      page,
      pageSize,
      categories,
    };
  },
  save: (input: Rec) => saveTemplate(input, 'draft'),
  sync: (input: Rec) => {
    const account = sampleAccounts.find((item) => item.id === input?.accountId);
    if (!account) fail('NOT_FOUND');
    if (account.connectionState !== 'connected') fail('AUTHENTICATION_REQUIRED');
    const imported = syncedOnce ? 0 : 1;
    if (!syncedOnce) {
      syncedOnce = true;
      templates.push(
        record({
          name: 'anniversary_thanks',
          body: 'Thank you for a year with us, {{first_name}}! Here is a small gift.',
          variables: ['first_name'],
          reviewStatus: 'reviewed',
          metaTemplateConfig: { ...emptyConfig(), bodyParameters: [{ key: 'first_name', value: '{{first_name}}' }] },
          accountId: account.id,
          metaTemplateId: newId('meta'),
          metaStatus: 'APPROVED',
          metaSyncedAt: Date.now(),
          metaSource: 'meta',
        }),
      );
    }
    const own = templates.filter((item) => item.accountId === account.id && item.metaTemplateId);
    return { imported, updated: own.length - imported, unavailable: 0, total: own.length, syncedAt: Date.now() };
  },
  submit: (input: Rec) => {
    const account = sampleAccounts.find((item) => item.id === input?.accountId);
    if (!account) fail('NOT_FOUND');
    const body = String(input.template?.body ?? '');
    if (/^\s*\{\{[^{}]+\}\}|\{\{[^{}]+\}\}\s*$/.test(body)) {
      fail('VALIDATION_ERROR', 'Meta does not allow a variable at the start or end of the template body');
    }
    if (!input.template?.metaTemplateConfig) fail('VALIDATION_ERROR', 'Meta template configuration is required');
    const saved = saveTemplate({ ...input.template, accountId: account.id }, 'pending');
    const stored = findTemplate(saved.id);
    Object.assign(stored, { metaTemplateId: stored.metaTemplateId ?? newId('meta'), metaStatus: 'PENDING', language: stored.language || 'en_US' });
    return { ...stored };
  },
  updateMapping: (input: Rec) => {
    const stored = findTemplate(input?.id);
    if (!('metaTemplateConfig' in (input ?? {}))) fail('VALIDATION_ERROR');
    const attachment = input.attachmentId ? attachments.find((item) => item.id === input.attachmentId) : null;
    const mediaType = stored.metaTemplateConfig?.header?.type;
    if (attachment && attachment.kind !== mediaType) {
      fail('VALIDATION_ERROR', 'sending attachment must match the stored Meta media header type');
    }
    Object.assign(stored, {
      metaTemplateConfig: input.metaTemplateConfig,
      attachment: attachment ? { ...attachment } : input.attachmentId ? stored.attachment : null,
      updatedAt: Date.now(),
    });
    return { ...stored };
  },
  archive: (input: Rec) => {
    checkKind(input?.kind);
    if (input.confirmed !== true) fail('VALIDATION_ERROR', 'archiving a template requires confirmation');
    const stored = findTemplate(input.id);
    stored.archivedAt = stored.archivedAt ?? Date.now();
    if (stored.kind === 'quick_reply') stored.isActive = false;
    return { ...stored };
  },
  remove: (input: Rec) => {
    if (input?.kind !== 'template') fail('VALIDATION_ERROR', 'invalid template kind');
    requireConfirmed(input);
    templates.splice(templates.indexOf(findTemplate(input.id)), 1);
    return null;
  },
  preview: (input: Rec) => {
    const body = String(input?.body ?? '');
    if (Array.from(body).length > 10_000) fail('VALIDATION_ERROR', 'template body is too long');
    if (!['block', 'keep', 'empty'].includes(input?.missingValueBehavior)) fail('VALIDATION_ERROR', 'invalid missing-value behavior');
    const contact = input.contactId ? contacts.find((item) => item.id === input.contactId) : undefined;
    const variables = [...new Set(extractVariables(body))];
    const known = new Set(['first_name', 'last_name', 'display_name', 'email', 'phone', 'company', 'job_title', 'birthday']);
    const unknownVariables = variables.filter((name) => !known.has(name));
    const missingVariables = contact ? variables.filter((name) => known.has(name) && !contactValue(contact, name)) : [];
    const renderedText = body.replace(/\{\{\s*([^{}]+?)\s*\}\}/g, (whole, name: string) => {
      const value = contactValue(contact, name);
      if (value) return value;
      return input.missingValueBehavior === 'keep' ? whole : '';
    });
    const blockReasons = [
      ...(unknownVariables.length ? ['unknown_variables'] : []),
      ...(missingVariables.length && input.missingValueBehavior === 'block' ? ['missing_values'] : []),
    ];
    return {
      renderedText,
      variables,
      missingVariables,
      unknownVariables,
      blockReasons,
      attachmentSupported: true,
      canUse: blockReasons.length === 0,
    };
  },
  attachments: () => attachments.map((item) => ({ ...item })),
};
