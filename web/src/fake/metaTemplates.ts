// The preview client's WhatsApp side of message templates: submission for review, parameter
// mapping and deletion, on the preview's template store, with the core's main refusals.
import { fail } from './errors';
import { fakeTemplates, saveTemplate, type FakeTemplate } from './templates';

type Rec = Record<string, any>;

function invalid(detail: string): never {
  return fail('VALIDATION_ERROR', detail);
}

let nextMetaId = 1_000_000;

/** Saves the template for the account and marks it submitted, as Meta's "PENDING" answer would. */
export function submitTemplate(input: Rec): FakeTemplate {
  const template = (input?.template ?? {}) as Rec;
  if (!String(input?.accountId ?? '').trim()) invalid('invalid account identifier');
  if (!/^[a-z0-9_]{1,512}$/.test(String(template.name ?? '').trim())) {
    invalid('template name must use lowercase letters, numbers, and underscores');
  }
  if (template.metaTemplateConfig == null) invalid('Meta template configuration is required');
  if (!Array.isArray(template.metaTemplateConfig.bodyParameters)) invalid('Meta template mappings are invalid');
  const saved = saveTemplate({ ...template, accountId: input.accountId });
  saved.metaTemplateId = saved.metaTemplateId ?? String(nextMetaId++);
  saved.metaStatus = 'PENDING';
  saved.reviewStatus = 'pending';
  saved.category = String(template.category ?? '').trim().toUpperCase();
  saved.metaSyncedAt = Date.now();
  return saved;
}

/** Fills body-parameter, header and button values of the stored configuration. */
export function updateMapping(input: Rec): FakeTemplate {
  const found = fakeTemplates.find((t) => t.id === input?.id && t.archivedAt === null) ?? fail('NOT_FOUND');
  const given = (input.metaTemplateConfig ?? {}) as Rec;
  if (!Array.isArray(given.bodyParameters)) invalid('template mappings are invalid');
  const values = new Map<string, string>();
  for (const entry of given.bodyParameters) {
    if (typeof entry?.key === 'string' && typeof entry?.value === 'string') values.set(entry.key, entry.value);
  }
  const config = structuredClone(found.metaTemplateConfig);
  for (const parameter of config.bodyParameters) {
    const value = values.get(parameter.key);
    if (value !== undefined) parameter.value = value;
  }
  const headerValue = given.header?.parameter?.value;
  if (typeof headerValue === 'string' && config.header.parameter) config.header.parameter.value = headerValue;
  if (Array.isArray(given.buttons)) {
    config.buttons.forEach((button, index) => {
      const value = given.buttons[index]?.value;
      if (button.type !== 'phone_number' && typeof value === 'string') button.value = value;
    });
  }
  found.metaTemplateConfig = config;
  if (input.attachmentId != null && !String(input.attachmentId).trim()) found.attachment = null;
  found.updatedAt = Date.now();
  return found;
}

export function deleteTemplate(input: Rec): null {
  if (input?.kind !== 'template') invalid('invalid template kind');
  if (input.confirmed !== true) invalid('permanently deleting a template requires confirmation');
  const index = fakeTemplates.findIndex((t) => t.id === input.id);
  if (index < 0) fail('NOT_FOUND');
  fakeTemplates.splice(index, 1);
  return null;
}
