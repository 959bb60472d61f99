// The template content editor's changes as pure functions: each takes the body and the
// configuration as they stand and returns what the editor reports to the page.
import {
  contactVariables,
  convertParameterFormat,
  emptyMetaTemplateConfig,
  extractVariables,
  suggestMapping,
  type MetaTemplateButtonConfig,
  type MetaTemplateConfig,
  type MetaTemplateHeader,
  type ParameterFormat,
} from '../../shared/meta-template-model';

export interface ContentChange {
  body: string;
  config: MetaTemplateConfig;
}

/** Names offered for mapping suggestions: the contact variables, then each custom field. */
export function offeredNames(customFields: readonly { fieldKey: string }[]): string[] {
  return [...contactVariables, ...customFields.map((field) => `custom.${field.fieldKey}`)];
}

/** A new body: its mappings follow it, existing ones kept by key, new ones suggested. */
export function changeBody(body: string, config: MetaTemplateConfig, names: readonly string[]): ContentChange {
  return { body, config: { ...config, bodyParameters: suggestMapping(body, config.bodyParameters, names) } };
}

/** Add variable: the next number, or "variable_" and that number, appended to the body. */
export function addVariable(body: string, config: MetaTemplateConfig, names: readonly string[]): ContentChange {
  const n = config.bodyParameters.length + 1;
  const name = config.parameterFormat === 'numbered' ? String(n) : `variable_${n}`;
  const next = `${body}${body === '' ? '' : ' '}{{${name}}}`;
  return changeBody(next, config, names);
}

export function changeParameterFormat(
  body: string,
  config: MetaTemplateConfig,
  format: ParameterFormat,
  names: readonly string[],
): ContentChange {
  const converted = convertParameterFormat(body, config.bodyParameters, format, names);
  return { body: converted.body, config: { ...config, parameterFormat: format, bodyParameters: converted.parameters } };
}

export const formattingMarkers = {
  bold: '*',
  italic: '_',
  strike: '~',
  monospace: '```',
} as const;
export type Formatting = keyof typeof formattingMarkers;

/** A formatting button appends its own label wrapped in its marker. */
export function applyFormatting(body: string, kind: Formatting, label: string): string {
  const marker = formattingMarkers[kind];
  return `${body}${marker}${label}${marker}`;
}

/** A header of another type starts empty; the caller also clears the attachment. */
export function changeHeaderType(header: MetaTemplateHeader, type: MetaTemplateHeader['type']): MetaTemplateHeader {
  if (header.type === type) return header;
  return { ...emptyMetaTemplateConfig().header, type };
}

/** A text header maps its first variable, keeping the value it had. */
export function changeHeaderText(header: MetaTemplateHeader, text: string): MetaTemplateHeader {
  const [first] = extractVariables(text);
  const next: MetaTemplateHeader = { ...header, text };
  if (first === undefined) {
    delete next.parameter;
    return next;
  }
  next.parameter = { key: first, value: header.parameter?.value ?? '{{first_name}}' };
  return next;
}

export const buttonTypes = ['quick_reply', 'url', 'phone_number', 'voice_call', 'copy_code', 'flow'] as const;

/** The whole button as it starts when its type is chosen. */
export function buttonOfType(type: string): MetaTemplateButtonConfig {
  switch (type) {
    case 'url':
      return { type, text: '', value: '', url: '', urlType: 'static' };
    case 'voice_call':
      return { type, text: 'Call on WhatsApp', value: '', ttlMinutes: 10080 };
    case 'copy_code':
      return { type, text: 'Copy offer code', value: '' };
    case 'flow':
      return { type, text: 'Complete Flow', value: '', flowActionData: '{}', flowId: '', flowAction: 'NAVIGATE', navigateScreen: '' };
    case 'phone_number':
      return { type, text: '', value: '' };
    default:
      return { type: 'quick_reply', text: '', value: 'reply' };
  }
}

export const MAX_BUTTONS = 10;

/** Website URL input: a static button's value is its address too. */
export function changeButtonUrl(button: MetaTemplateButtonConfig, url: string, urlType: string): MetaTemplateButtonConfig {
  return urlType === 'static' ? { ...button, url, value: url } : { ...button, url };
}

/** What a CRM field control shows for a mapping value. */
export type CrmChoice = { kind: 'contact'; name: string } | { kind: 'custom'; key: string } | { kind: 'text' };

export function crmChoiceOf(value: string, customFields: readonly { fieldKey: string }[]): CrmChoice {
  const contact = contactVariables.find((name) => `{{${name}}}` === value);
  if (contact) return { kind: 'contact', name: contact };
  const custom = customFields.find((field) => `{{custom.${field.fieldKey}}}` === value);
  if (custom) return { kind: 'custom', key: custom.fieldKey };
  return { kind: 'text' };
}

/** The select's option value for a choice, and back to the mapping value it sets. */
export function crmOptionValue(choice: CrmChoice): string {
  if (choice.kind === 'contact') return `contact:${choice.name}`;
  if (choice.kind === 'custom') return `custom:${choice.key}`;
  return 'text';
}

export function mappingFromOption(option: string): string {
  if (option.startsWith('contact:')) return `{{${option.slice('contact:'.length)}}}`;
  if (option.startsWith('custom:')) return `{{custom.${option.slice('custom:'.length)}}}`;
  return '';
}

/** Labels of the contact variables, by dictionary key. */
export const contactVariableLabelKey = (name: string) =>
  `campaigns.crmField.${name.replace(/_([a-z])/g, (_, letter: string) => letter.toUpperCase())}`;

const VARIABLE_TOKEN = /\{\{\s*([^{}]+?)\s*\}\}/g;

/**
 * The body as the live preview shows it: each variable replaced by what its mapping sends (a
 * fixed text as it is, a CRM field by its label in brackets); a variable without a mapping
 * stays as written.
 */
export function previewText(
  text: string,
  parameters: readonly { key: string; value: string }[],
  labelOf: (mapping: string) => string,
): string {
  return text.replace(VARIABLE_TOKEN, (whole, name: string) => {
    const mapping = parameters.find((parameter) => parameter.key === name);
    return mapping ? labelOf(mapping.value) : whole;
  });
}
