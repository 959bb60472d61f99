// The preview client's message templates and reusable attachments: an in-memory store that keeps
// the core's main rules (names, lengths, variable syntax, uniqueness, archiving) so the
// templates page behaves in the browser preview as it does against the core.
import type { MetaTemplateConfig } from '../shared/meta-template-model';
import { contactVariables, emptyMetaTemplateConfig, isTemplateLanguage } from '../shared/meta-template-model';
import { fail, newId } from './errors';

type Rec = Record<string, any>;

export interface FakeAttachment {
  id: string;
  fileName: string;
  mimeType: string;
  byteSize: number;
  kind: 'image' | 'video' | 'document' | 'voice';
  createdAt: number;
}

export interface FakeTemplate {
  id: string;
  kind: 'template';
  name: string;
  shortcut: null;
  category: string;
  body: string;
  variables: string[];
  missingValueBehavior: 'block' | 'keep' | 'empty';
  attachment: FakeAttachment | null;
  isActive: boolean;
  reviewStatus: 'draft' | 'pending' | 'reviewed';
  language: string;
  metaTemplateConfig: MetaTemplateConfig;
  accountId: string | null;
  metaTemplateId: string | null;
  metaStatus: string | null;
  metaSyncedAt: number | null;
  metaSource: 'local' | 'meta';
  createdAt: number;
  updatedAt: number;
  archivedAt: number | null;
}

type BlockReason = 'unknown_variables' | 'missing_values' | 'account_required' | 'attachment_unsupported';

export const fakeTemplates: FakeTemplate[] = [];
export const fakeAttachments: FakeAttachment[] = [];

const PLACEHOLDER = /\{\{\s*([A-Za-z][A-Za-z0-9_.]{0,79}|[1-9][0-9]?)\s*\}\}/gu;
const behaviors = ['block', 'keep', 'empty'];

function invalid(detail: string): never {
  return fail('VALIDATION_ERROR', detail);
}

/** The body's variables (lower-cased, each once), or the core's syntax error. */
export function templateVariables(body: string): string[] {
  const rest = body.replace(PLACEHOLDER, '');
  if (rest.includes('{{') || rest.includes('}}')) invalid('template variables must use {{field_name}} syntax');
  const names: string[] = [];
  for (const match of body.matchAll(PLACEHOLDER)) {
    const name = match[1].toLowerCase();
    if (!names.includes(name)) names.push(name);
  }
  return names;
}

const chars = (text: string) => Array.from(text).length;

export function saveTemplate(input: Rec): FakeTemplate {
  if (input.kind !== 'template') invalid('invalid template kind');
  if (!behaviors.includes(input.missingValueBehavior)) invalid('invalid missing-value behavior');
  const category = String(input.category ?? '').trim();
  if (chars(category) < 1 || chars(category) > 80) invalid('category must contain 1 to 80 characters');
  const body = String(input.body ?? '');
  if (!body.trim() || chars(body) > 10000) invalid('body must contain 1 to 10000 characters');
  const variables = templateVariables(body);
  if (variables.length > 50) invalid('a template can reference at most 50 variables');
  const language = input.language == null ? 'en_US' : String(input.language).trim();
  if (!isTemplateLanguage(language)) invalid('invalid template language code');
  const name = String(input.name ?? '').trim();
  if (!/^[a-z0-9_]{1,512}$/.test(name)) {
    invalid('template name must use lowercase letters, numbers, and underscores and contain 1 to 512 characters');
  }
  const attachmentId = input.attachmentId == null ? '' : String(input.attachmentId).trim();
  const attachment = attachmentId ? fakeAttachments.find((a) => a.id === attachmentId) ?? fail('NOT_FOUND') : null;
  const existing = input.id == null ? undefined : fakeTemplates.find((t) => t.id === String(input.id).trim());
  if (input.id != null && !existing) fail('NOT_FOUND');
  const accountId = input.accountId == null ? existing?.accountId ?? null : String(input.accountId);
  const taken = fakeTemplates.some(
    (t) =>
      t.archivedAt === null &&
      t.id !== existing?.id &&
      t.name.toLowerCase() === name.toLowerCase() &&
      t.language === language &&
      (t.accountId ?? '') === (accountId ?? ''),
  );
  if (taken) fail('CONFLICT', 'an active template already uses that name');
  if (existing?.archivedAt) fail('CONFLICT', 'archived templates cannot be changed');
  const now = Date.now();
  const config = (input.metaTemplateConfig ?? emptyMetaTemplateConfig()) as MetaTemplateConfig;
  const record: FakeTemplate = {
    id: existing?.id ?? newId('tpl'),
    kind: 'template',
    name,
    shortcut: null,
    category,
    body,
    variables,
    missingValueBehavior: input.missingValueBehavior,
    attachment,
    isActive: true,
    reviewStatus: 'draft',
    language,
    metaTemplateConfig: config,
    accountId,
    metaTemplateId: existing?.metaTemplateId ?? null,
    metaStatus: existing?.metaStatus ?? null,
    metaSyncedAt: existing?.metaSyncedAt ?? null,
    metaSource: existing?.metaSource ?? 'local',
    createdAt: existing?.createdAt ?? now,
    updatedAt: now,
    archivedAt: null,
  };
  if (existing) fakeTemplates.splice(fakeTemplates.indexOf(existing), 1, record);
  else fakeTemplates.push(record);
  return record;
}

export function listTemplates(query: Rec) {
  if (query?.kind !== 'template') invalid('invalid template kind');
  const page = Number(query.page);
  const pageSize = Number(query.pageSize);
  if (!(page >= 1) || !(pageSize >= 1 && pageSize <= 50)) invalid('invalid template page');
  const search = String(query.search ?? '').trim().toLowerCase();
  const category = String(query.category ?? '').trim().toLowerCase();
  const accountId = query.accountId == null ? null : String(query.accountId);
  const visible = fakeTemplates.filter((t) => accountId === null || t.accountId === null || t.accountId === accountId);
  const matching = visible
    .filter((t) => query.includeArchived || t.archivedAt === null)
    .filter((t) => !category || t.category.toLowerCase() === category)
    .filter((t) => !search || [t.category, t.body, t.name].some((v) => v.toLowerCase().includes(search)))
    .sort((a, b) => b.updatedAt - a.updatedAt || (a.id < b.id ? 1 : -1));
  const categories = [...new Set(visible.filter((t) => t.archivedAt === null).map((t) => t.category))].sort((a, b) =>
    a.toLowerCase().localeCompare(b.toLowerCase()),
  );
  const start = (page - 1) * pageSize;
  return { data: matching.slice(start, start + pageSize), total: matching.length, page, pageSize, categories };
}

export function archiveTemplate(input: Rec): FakeTemplate {
  if (input?.kind !== 'template') invalid('invalid template kind');
  if (input.confirmed !== true) invalid('archiving a template requires confirmation');
  const found = fakeTemplates.find((t) => t.id === input.id && t.archivedAt === null) ?? fail('NOT_FOUND');
  found.archivedAt = Date.now();
  found.updatedAt = found.archivedAt;
  return found;
}

/** Renders like the core: unknown names stay, missing ones stay or vanish by the behaviour. */
export function previewTemplate(input: Rec, values: Record<string, string>) {
  const behavior = String(input.missingValueBehavior ?? '');
  if (!behaviors.includes(behavior)) invalid('invalid missing-value behavior');
  const body = String(input.body ?? '');
  if (chars(body) > 10000) invalid('template body is too long');
  const variables = templateVariables(body);
  const known = new Set(contactVariables);
  const unknownVariables = variables.filter((v) => !known.has(v));
  const missing = (name: string) => !(values[name] ?? '').trim();
  const missingVariables = variables.filter((v) => known.has(v) && missing(v));
  const renderedText = body.replace(PLACEHOLDER, (whole, raw: string) => {
    const name = raw.toLowerCase();
    if (!known.has(name)) return whole;
    if (!missing(name)) return values[name];
    return behavior === 'empty' ? '' : whole;
  });
  const blockReasons: BlockReason[] = [];
  if (unknownVariables.length) blockReasons.push('unknown_variables');
  if (behavior === 'block' && missingVariables.length) blockReasons.push('missing_values');
  let attachmentSupported = true;
  if (input.attachmentId) {
    if (!fakeAttachments.some((a) => a.id === input.attachmentId)) fail('NOT_FOUND');
    if (!input.accountId) {
      attachmentSupported = false;
      blockReasons.push('account_required');
    }
  }
  return {
    renderedText,
    variables,
    missingVariables,
    unknownVariables,
    blockReasons,
    attachmentSupported,
    canUse: blockReasons.length === 0,
  };
}

/** The browser preview has no file dialog: an import adds a sample image. */
export function importAttachment(): FakeAttachment {
  const record: FakeAttachment = {
    id: newId('att'),
    fileName: `sample-${fakeAttachments.length + 1}.png`,
    mimeType: 'image/png',
    byteSize: 2048,
    kind: 'image',
    createdAt: Date.now(),
  };
  fakeAttachments.unshift(record);
  return record;
}

export function listAttachments(): FakeAttachment[] {
  return fakeAttachments.slice(0, 100);
}
