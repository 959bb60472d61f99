// The interface's model of WhatsApp message templates as Meta defines them: languages,
// contact variables, the empty configuration, variable handling and button rules.

export type ParameterFormat = 'numbered' | 'named';

export interface TemplateParameter {
  key: string;
  value: string;
}

export interface MetaTemplateHeader {
  type: 'none' | 'text' | 'image' | 'video' | 'document' | 'location';
  text: string;
  parameter?: TemplateParameter;
  latitude: string;
  longitude: string;
  locationName: string;
  locationAddress: string;
}

export interface MetaTemplateButtonConfig {
  type: string;
  text: string;
  value: string;
  url?: string;
  urlType?: string;
  ttlMinutes?: number | null;
  flowId?: string;
  flowAction?: 'NAVIGATE' | 'DATA_EXCHANGE' | string;
  navigateScreen?: string;
  flowActionData?: string;
}

export interface MetaTemplateConfig {
  parameterFormat: ParameterFormat;
  bodyParameters: TemplateParameter[];
  header: MetaTemplateHeader;
  footer: string;
  buttons: MetaTemplateButtonConfig[];
}

export const contactVariables: readonly string[] = [
  'first_name',
  'last_name',
  'display_name',
  'email',
  'phone',
  'address',
  'postal_code',
  'company',
  'job_title',
  'country_name',
  'preferred_language',
  'birthday',
  'customer_type',
  'currency_code',
  'tax_number',
  'consent_state',
  'source_name',
  'notes',
];

export function emptyMetaTemplateConfig(): MetaTemplateConfig {
  return {
    parameterFormat: 'named',
    bodyParameters: [],
    header: { type: 'none', text: '', latitude: '', longitude: '', locationName: '', locationAddress: '' },
    footer: '',
    buttons: [],
  };
}

// [code, display name]; the order is the order of every language select.
const languageTable: [string, string][] = [
  ['af', 'Afrikaans'], ['sq', 'Albanian'], ['ar', 'Arabic'], ['ar_EG', 'Arabic (EGY)'], ['ar_AE', 'Arabic (UAE)'],
  ['ar_LB', 'Arabic (LBN)'], ['ar_MA', 'Arabic (MAR)'], ['ar_QA', 'Arabic (QAT)'], ['az', 'Azerbaijani'],
  ['be_BY', 'Belarusian'], ['bn', 'Bengali'], ['bn_IN', 'Bengali (IND)'], ['bg', 'Bulgarian'], ['ca', 'Catalan'],
  ['zh_CN', 'Chinese (CHN)'], ['zh_HK', 'Chinese (HKG)'], ['zh_TW', 'Chinese (TAI)'], ['hr', 'Croatian'],
  ['cs', 'Czech'], ['da', 'Danish'], ['prs_AF', 'Dari'], ['nl', 'Dutch'], ['nl_BE', 'Dutch (BEL)'], ['en', 'English'],
  ['en_GB', 'English (UK)'], ['en_US', 'English (US)'], ['en_AE', 'English (UAE)'], ['en_AU', 'English (AUS)'],
  ['en_CA', 'English (CAN)'], ['en_GH', 'English (GHA)'], ['en_IE', 'English (IRL)'], ['en_IN', 'English (IND)'],
  ['en_JM', 'English (JAM)'], ['en_MY', 'English (MYS)'], ['en_NZ', 'English (NZL)'], ['en_QA', 'English (QAT)'],
  ['en_SG', 'English (SGP)'], ['en_UG', 'English (UGA)'], ['en_ZA', 'English (ZAF)'], ['et', 'Estonian'],
  ['fil', 'Filipino'], ['fi', 'Finnish'], ['fr', 'French'], ['fr_BE', 'French (BEL)'], ['fr_CA', 'French (CAN)'],
  ['fr_CH', 'French (CHE)'], ['fr_CI', 'French (CIV)'], ['fr_MA', 'French (MAR)'], ['ka', 'Georgian'],
  ['de', 'German'], ['de_AT', 'German (AUT)'], ['de_CH', 'German (CHE)'], ['el', 'Greek'], ['gu', 'Gujarati'],
  ['ha', 'Hausa'], ['he', 'Hebrew'], ['hi', 'Hindi'], ['hu', 'Hungarian'], ['id', 'Indonesian'], ['ga', 'Irish'],
  ['it', 'Italian'], ['ja', 'Japanese'], ['kn', 'Kannada'], ['kk', 'Kazakh'], ['rw_RW', 'Kinyarwanda'],
  ['ko', 'Korean'], ['ky_KG', 'Kyrgyz (Kyrgyzstan)'], ['lo', 'Lao'], ['lv', 'Latvian'], ['lt', 'Lithuanian'],
  ['mk', 'Macedonian'], ['ms', 'Malay'], ['ml', 'Malayalam'], ['mr', 'Marathi'], ['nb', 'Norwegian'],
  ['ps_AF', 'Pashto'], ['fa', 'Persian'], ['pl', 'Polish'], ['pt_BR', 'Portuguese (BR)'],
  ['pt_PT', 'Portuguese (POR)'], ['pa', 'Punjabi'], ['ro', 'Romanian'], ['ru', 'Russian'], ['sr', 'Serbian'],
  ['si_LK', 'Sinhala'], ['sk', 'Slovak'], ['sl', 'Slovenian'], ['es', 'Spanish'], ['es_AR', 'Spanish (ARG)'],
  ['es_CL', 'Spanish (CHL)'], ['es_CO', 'Spanish (COL)'], ['es_CR', 'Spanish (CRI)'], ['es_DO', 'Spanish (DOM)'],
  ['es_EC', 'Spanish (ECU)'], ['es_HN', 'Spanish (HND)'], ['es_MX', 'Spanish (MEX)'], ['es_PA', 'Spanish (PAN)'],
  ['es_PE', 'Spanish (PER)'], ['es_ES', 'Spanish (SPA)'], ['es_UY', 'Spanish (URY)'], ['sw', 'Swahili'],
  ['sv', 'Swedish'], ['ta', 'Tamil'], ['te', 'Telugu'], ['th', 'Thai'], ['tr', 'Turkish'], ['uk', 'Ukrainian'],
  ['ur', 'Urdu'], ['uz', 'Uzbek'], ['vi', 'Vietnamese'], ['zu', 'Zulu'],
];

export const templateLanguages: readonly { name: string; code: string }[] = languageTable.map(([code, name]) => ({
  name,
  code,
}));

const languageNames = new Map(languageTable);

export function languageName(code: string): string {
  return languageNames.get(code) ?? code;
}

export function isTemplateLanguage(code: string): boolean {
  return languageNames.has(code);
}

const VARIABLE = /\{\{\s*([^{}]+?)\s*\}\}/g;

/** Variable names in order of appearance, repeats included. */
export function extractVariables(text: string): string[] {
  return Array.from(text.matchAll(VARIABLE), (match) => match[1]);
}

const TOKEN = '\\{\\{(?:[a-z][a-z0-9_]{0,79}|[1-9][0-9]{0,2})\\}\\}';
const LEADING_TOKEN = new RegExp(`^${TOKEN}`);
const TRAILING_TOKEN = new RegExp(`${TOKEN}$`);

/** Meta refuses a body that starts or ends with a variable. */
export function hasBoundaryVariable(text: string): boolean {
  const trimmed = text.trim();
  if (!trimmed) return false;
  return LEADING_TOKEN.test(trimmed) || TRAILING_TOKEN.test(trimmed);
}

const HTTP_PREFIX = /^https?:\/\//i;

export function buttonUrlType(button: Pick<MetaTemplateButtonConfig, 'urlType' | 'value'>): 'static' | 'dynamic' {
  if (button.urlType === 'static' || button.urlType === 'dynamic') return button.urlType;
  const value = (button.value ?? '').trim();
  return HTTP_PREFIX.test(value) && !value.includes('{{') ? 'static' : 'dynamic';
}

function isWebAddress(text: string): boolean {
  try {
    const url = new URL(text.trim());
    return (url.protocol === 'http:' || url.protocol === 'https:') && url.hostname !== '';
  } catch {
    return false;
  }
}

const length = (text: string) => Array.from(text).length;

/**
 * Which rule a button breaks, or null when it is complete and within its limits. The pages
 * name the rule to the user; `isValidButton` is this answer's yes or no.
 */
export type ButtonProblem = 'label' | 'url' | 'ttl' | 'value';

export function buttonProblem(button: MetaTemplateButtonConfig): ButtonProblem | null {
  const text = (button.text ?? '').trim();
  const value = (button.value ?? '').trim();
  const maxText = button.type === 'voice_call' ? 20 : 25;
  if (length(text) === 0 || length(text) > maxText) return 'label';
  switch (button.type) {
    case 'url': {
      const address = button.url !== undefined ? button.url.trim() : value;
      if (buttonUrlType(button) === 'static') return isWebAddress(address) ? null : 'url';
      if (!isWebAddress(address.replace('{{1}}', 'sample')) || !address.endsWith('{{1}}')) return 'url';
      return value !== '' && !HTTP_PREFIX.test(value) ? null : 'value';
    }
    case 'voice_call': {
      const ttl = button.ttlMinutes;
      if (ttl !== undefined && ttl !== null && !(Number.isInteger(ttl) && ttl >= 1 && ttl <= 43_200)) return 'ttl';
      return length(value) <= 512 ? null : 'value';
    }
    case 'copy_code':
      return length(value) >= 1 && length(value) <= 20 ? null : 'value';
    case 'flow': {
      if (length(value) < 1 || length(value) > 1024) return 'value';
      if (!/^[0-9]{5,32}$/.test(button.flowId ?? '')) return 'value';
      const data = (button.flowActionData ?? '').trim() || '{}';
      try {
        const parsed: unknown = JSON.parse(data);
        return typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed) ? null : 'value';
      } catch {
        return 'value';
      }
    }
    default:
      return value !== '' ? null : 'value';
  }
}

export function isValidButton(button: MetaTemplateButtonConfig): boolean {
  return buttonProblem(button) === null;
}

const singleButtonTypes = ['phone_number', 'voice_call', 'copy_code', 'flow'];

/** The first rule a list of buttons breaks, or null when it is acceptable as a template's buttons. */
export type ButtonSetProblem =
  | { kind: 'tooMany' }
  | { kind: 'button'; index: number; problem: ButtonProblem }
  | { kind: 'typeCount'; type: string }
  | { kind: 'quickReplyOrder' };

export function buttonSetProblem(buttons: MetaTemplateButtonConfig[]): ButtonSetProblem | null {
  if (buttons.length > 10) return { kind: 'tooMany' };
  for (let index = 0; index < buttons.length; index += 1) {
    const problem = buttonProblem(buttons[index]);
    if (problem) return { kind: 'button', index, problem };
  }
  const count = (type: string) => buttons.filter((button) => button.type === type).length;
  if (count('url') > 2) return { kind: 'typeCount', type: 'url' };
  const single = singleButtonTypes.find((type) => count(type) > 1);
  if (single) return { kind: 'typeCount', type: single };
  const quick = buttons.map((button) => button.type === 'quick_reply');
  const first = quick.indexOf(true);
  if (first === -1) return null;
  const last = quick.lastIndexOf(true);
  for (let index = first; index <= last; index += 1) if (!quick[index]) return { kind: 'quickReplyOrder' };
  return first === 0 || last === buttons.length - 1 ? null : { kind: 'quickReplyOrder' };
}

export function isValidButtonSet(buttons: MetaTemplateButtonConfig[]): boolean {
  return buttonSetProblem(buttons) === null;
}

const fallbackName = (names: readonly string[], index: number) =>
  names.length === 0 ? 'first_name' : names[Math.min(index, names.length - 1)];

/** A mapping for every variable of the body, keeping the mappings that already exist. */
export function suggestMapping(
  body: string,
  current: TemplateParameter[],
  names: readonly string[] = contactVariables,
): TemplateParameter[] {
  return extractVariables(body).map((key, index) => {
    const existing = current.find((parameter) => parameter.key === key);
    if (existing) return { key, value: existing.value };
    const name = names.includes(key) ? key : fallbackName(names, index);
    return { key, value: `{{${name}}}` };
  });
}

const PLAIN_VARIABLE_MAPPING = /^\{\{([a-z][a-z0-9_]*)\}\}$/;

/** Rewrites the body's variables in another format and carries their mappings over. */
export function convertParameterFormat(
  body: string,
  current: TemplateParameter[],
  target: ParameterFormat,
  names: readonly string[] = contactVariables,
): { body: string; parameters: TemplateParameter[] } {
  const occurrences = extractVariables(body);
  const chosen: string[] = [];
  const finalName = new Map<string, string>();
  occurrences.forEach((oldKey, index) => {
    const n = index + 1;
    const mapping = current.find((parameter) => parameter.key === oldKey);
    let name: string;
    if (target === 'numbered') name = String(n);
    else {
      const match = mapping ? PLAIN_VARIABLE_MAPPING.exec(mapping.value) : null;
      name = match ? match[1] : `variable_${n}`;
    }
    while (chosen.includes(name)) name = `${name}_${n}`;
    chosen.push(name);
    finalName.set(oldKey, name);
  });
  const rewritten = body.replace(VARIABLE, (whole, inner: string) => {
    const name = finalName.get(inner);
    return name === undefined ? whole : `{{${name}}}`;
  });
  const parameters = occurrences.map((oldKey, index) => {
    const mapping = current.find((parameter) => parameter.key === oldKey);
    return {
      key: finalName.get(oldKey) as string,
      value: mapping ? mapping.value : `{{${fallbackName(names, index)}}}`,
    };
  });
  return { body: rewritten, parameters };
}
