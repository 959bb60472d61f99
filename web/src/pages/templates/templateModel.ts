// Rules of the templates page that do not depend on React: the Meta review status of a record,
// the editor's form and the records each action sends.
import type { Tone } from '../../shared/StatusPill';
import { emptyMetaTemplateConfig, suggestMapping, type MetaTemplateConfig } from '../../shared/meta-template-model';
import type { GeneratedAiTemplate, ReplyTemplate, TemplateForm } from './templateTypes';

export type MetaStatus =
  | 'APPROVED'
  | 'PENDING'
  | 'REJECTED'
  | 'PAUSED'
  | 'DISABLED'
  | 'IN_APPEAL'
  | 'DELETED'
  | 'UNKNOWN'
  | 'LOCAL_DRAFT';

const reported: readonly MetaStatus[] = ['APPROVED', 'PENDING', 'REJECTED', 'PAUSED', 'DISABLED', 'IN_APPEAL', 'DELETED'];

export function metaStatusOf(record: Pick<ReplyTemplate, 'metaStatus' | 'metaTemplateId'>): MetaStatus {
  const upper = (record.metaStatus ?? '').toUpperCase() as MetaStatus;
  if (reported.includes(upper)) return upper;
  return record.metaTemplateId ? 'UNKNOWN' : 'LOCAL_DRAFT';
}

export const metaStatusTone: Readonly<Record<MetaStatus, Tone>> = {
  APPROVED: 'success',
  PENDING: 'warning',
  IN_APPEAL: 'warning',
  REJECTED: 'danger',
  DISABLED: 'danger',
  PAUSED: 'neutral',
  DELETED: 'neutral',
  UNKNOWN: 'info',
  LOCAL_DRAFT: 'info',
};

export const metaStatusKey = (status: MetaStatus) => `templates.metaStatus.${status}`;

export const templateCategories = [
  { value: 'MARKETING', key: 'templates.category.marketing' },
  { value: 'UTILITY', key: 'templates.category.utility' },
  { value: 'AUTHENTICATION', key: 'templates.category.authentication' },
] as const;

/** The label key of a template category as Meta spells it ("MARKETING"); one it does not know reads as the category field. */
export function templateCategoryKey(category: string): string {
  return templateCategories.find((c) => c.value === category.toUpperCase())?.key ?? 'templates.category';
}

/** What a category filter entry reads: Meta's categories by their label, a category of the user's own as typed. */
export function templateCategoryLabel(t: (key: string) => string, category: string): string {
  const known = templateCategories.find((c) => c.value === category.toUpperCase());
  return known ? t(known.key) : category;
}

/** A deep copy of a stored configuration, or the empty one when there is none usable. */
export function copyConfig(value: unknown): MetaTemplateConfig {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return emptyMetaTemplateConfig();
  const copy = JSON.parse(JSON.stringify(value)) as Partial<MetaTemplateConfig>;
  const empty = emptyMetaTemplateConfig();
  return {
    ...empty,
    ...copy,
    header: { ...empty.header, ...(copy.header ?? {}) },
    bodyParameters: Array.isArray(copy.bodyParameters) ? copy.bodyParameters : [],
    buttons: Array.isArray(copy.buttons) ? copy.buttons : [],
    footer: typeof copy.footer === 'string' ? copy.footer : '',
  };
}

export function newTemplateForm(accountId: string | null): TemplateForm {
  return {
    accountId: accountId ?? undefined,
    kind: 'template',
    name: '',
    category: 'MARKETING',
    body: '',
    missingValueBehavior: 'block',
    isActive: true,
    reviewStatus: 'draft',
    language: 'en_US',
    metaTemplateConfig: emptyMetaTemplateConfig(),
  };
}

export function formFromRecord(record: ReplyTemplate): TemplateForm {
  return {
    id: record.id,
    accountId: record.accountId ?? undefined,
    kind: 'template',
    name: record.name,
    category: record.category,
    body: record.body,
    missingValueBehavior: record.missingValueBehavior,
    attachmentId: record.attachment?.id,
    isActive: record.isActive,
    reviewStatus: record.reviewStatus,
    language: record.language,
    metaTemplateConfig: copyConfig(record.metaTemplateConfig),
  };
}

/**
 * The editor's form for an accepted AI draft: nothing is saved until the user does. Every
 * variable of the drafted body gets a mapping, as if the user had typed the body.
 */
export function formFromAiDraft(draft: GeneratedAiTemplate, accountId: string | null): TemplateForm {
  const config = copyConfig(draft.metaTemplateConfig);
  return {
    ...newTemplateForm(accountId),
    name: draft.name,
    category: draft.category,
    body: draft.body,
    language: draft.language,
    metaTemplateConfig: { ...config, bodyParameters: suggestMapping(draft.body, config.bodyParameters) },
  };
}

/** Template names are lower case; each run of other characters becomes one underscore. */
export function normalizeTemplateName(text: string): string {
  return text.toLowerCase().replace(/[^a-z0-9_]+/g, '_');
}

export const TEMPLATE_NAME = /^[a-z0-9_]+$/;

/** The field messages of a local save; empty when the form may be sent. */
export function formProblems(form: Pick<TemplateForm, 'name' | 'body'>): { name?: string; body?: string } {
  const problems: { name?: string; body?: string } = {};
  if (!form.name) problems.name = 'templates.nameRequired';
  else if (!TEMPLATE_NAME.test(form.name)) problems.name = 'templates.metaNameHelp';
  if (!form.body.trim()) problems.body = 'templates.bodyRequired';
  return problems;
}

const withoutEmpty = (text: string | undefined) => (text ? text : undefined);

/** `save_reply_template`: the form as a local draft of the active account. */
export function saveInput(form: TemplateForm, activeAccountId: string | null) {
  return {
    ...form,
    accountId: activeAccountId ?? undefined,
    attachmentId: withoutEmpty(form.attachmentId),
    reviewStatus: 'draft',
  };
}

/** `update_template_mapping`: only the mapping and the sending attachment of a linked template. */
export function mappingInput(id: string, form: TemplateForm) {
  return { id, metaTemplateConfig: form.metaTemplateConfig, attachmentId: form.attachmentId ?? '' };
}

/** `submit_meta_template`: the form as WhatsApp should review it, from the active account. */
export function submitInput(form: TemplateForm, activeAccountId: string, appId: string) {
  const template: Record<string, unknown> = {
    ...form,
    accountId: activeAccountId,
    kind: 'template',
    attachmentId: withoutEmpty(form.attachmentId),
  };
  delete template.reviewStatus;
  return { accountId: activeAccountId, appId: withoutEmpty(appId.trim()), template };
}

/** The core gives at most 50 templates a page. */
export const TEMPLATE_PAGE_SIZE = 50;

/** `list_reply_templates`: absent filters are left out rather than sent empty. */
export function listQuery(options: {
  accountId: string | null;
  search: string;
  category: string;
  includeArchived: boolean;
  page?: number;
}) {
  return {
    kind: 'template',
    accountId: options.accountId ?? undefined,
    search: withoutEmpty(options.search),
    category: withoutEmpty(options.category),
    includeArchived: options.includeArchived,
    page: options.page ?? 1,
    pageSize: TEMPLATE_PAGE_SIZE,
  };
}

export const isMediaHeader = (type: string) => type === 'image' || type === 'video' || type === 'document';

/** The Meta App ID field keeps decimal digits only. */
export const digitsOnly = (text: string) => text.replace(/[^0-9]/g, '');
