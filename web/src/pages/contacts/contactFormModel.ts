// Rules of the contact form: region and language lists, suggestion ranking, the display
// name, the client checks and the payload.
import { entryProblem, type EntryProblem, type Parts } from '../../shared/dateParts';
import { sourceDisplayName, type ContactRow, type FieldDefinition, type LeadSource } from './contactModel';

export interface Suggestion {
  code: string;
  name: string;
}

const REGION_CODES = `
  AD AE AF AG AI AL AM AO AQ AR AS AT AU AW AX AZ BA BB BD BE BF BG BH BI BJ BL BM BN BO BQ BR BS
  BT BV BW BY BZ CA CC CD CF CG CH CI CK CL CM CN CO CR CU CV CW CX CY CZ DE DJ DK DM DO DZ EC EE
  EG EH ER ES ET FI FJ FK FM FO FR GA GB GD GE GF GG GH GI GL GM GN GP GQ GR GS GT GU GW GY HK HM
  HN HR HT HU ID IE IL IM IN IO IQ IR IS IT JE JM JO JP KE KG KH KI KM KN KP KR KW KY KZ LA LB LC
  LI LK LR LS LT LU LV LY MA MC MD ME MF MG MH MK ML MM MN MO MP MQ MR MS MT MU MV MW MX MY MZ NA
  NC NE NF NG NI NL NO NP NR NU NZ OM PA PE PF PG PH PK PL PM PN PR PS PT PW PY QA RE RO RS RU RW
  SA SB SC SD SE SG SH SI SJ SK SL SM SN SO SR SS ST SV SX SY SZ TC TD TF TG TH TJ TK TL TM TN TO
  TR TT TV TW TZ UA UG UM US UY UZ VA VC VE VG VI VN VU WF WS YE YT ZA ZM ZW
`;

const LANGUAGE_CODES = `
  aa ab ae af ak am an ar as av ay az ba be bg bh bi bm bn bo br bs ca ce ch co cr cs cu cv cy da
  de dv dz ee el en eo es et eu fa ff fi fj fo fr fy ga gd gl gn gu gv ha he hi ho hr ht hu hy hz
  ia id ie ig ii ik io is it iu ja jv ka kg ki kj kk kl km kn ko kr ks ku kv kw ky la lb lg li ln
  lo lt lu lv mg mh mi mk ml mn mr ms mt my na nb nd ne ng nl nn no nr nv ny oc oj om or os pa pi
  pl ps pt qu rm rn ro ru rw sa sc sd se sg si sk sl sm sn so sq sr ss st su sv sw ta te tg th ti
  tk tl tn to tr ts tt tw ty ug uk ur uz ve vi vo wa wo xh yi yo za zh zu
`;

function displayNames(type: 'region' | 'language'): (code: string) => string {
  try {
    const names = new Intl.DisplayNames(['en'], { type, fallback: 'code' });
    return (code) => names.of(code) ?? code;
  } catch {
    return (code) => code;
  }
}

function buildList(codes: string, type: 'region' | 'language'): Suggestion[] {
  const nameOf = displayNames(type);
  const collator = new Intl.Collator('en');
  return codes
    .trim()
    .split(/\s+/)
    .map((code) => ({ code, name: nameOf(code) || code }))
    .sort((a, b) => collator.compare(a.name, b.name));
}

export const REGIONS: Suggestion[] = buildList(REGION_CODES, 'region');
export const LANGUAGES: Suggestion[] = buildList(LANGUAGE_CODES, 'language');

export const MAX_SUGGESTIONS = 10;

/** Ranks entries against the typed text: exact name, name prefix, name part, exact code, code part. */
export function rankSuggestions(entries: Suggestion[], text: string, limit = MAX_SUGGESTIONS): Suggestion[] {
  const query = text.trim().toLowerCase();
  if (query === '') return entries.slice(0, limit);
  const ranked: Array<{ entry: Suggestion; rank: number; index: number }> = [];
  entries.forEach((entry, index) => {
    const name = entry.name.toLowerCase();
    const code = entry.code.toLowerCase();
    let rank = -1;
    if (name === query) rank = 0;
    else if (name.startsWith(query)) rank = 1;
    else if (name.includes(query)) rank = 2;
    else if (code === query) rank = 3;
    else if (code.includes(query)) rank = 4;
    if (rank >= 0) ranked.push({ entry, rank, index });
  });
  ranked.sort((a, b) => a.rank - b.rank || a.index - b.index);
  return ranked.slice(0, limit).map((r) => r.entry);
}

export function findByName(entries: Suggestion[], name: string): Suggestion | undefined {
  const wanted = name.trim().toLowerCase();
  if (wanted === '') return undefined;
  return entries.find((entry) => entry.name.toLowerCase() === wanted);
}

export function automaticDisplayName(firstName: string, lastName: string): string {
  return `${firstName} ${lastName}`.trim();
}

export interface ContactFormValues {
  firstName: string;
  lastName: string;
  displayName: string;
  displayNameCustom: boolean;
  company: string;
  jobTitle: string;
  email: string;
  phone: string;
  address: string;
  postalCode: string;
  countryName: string;
  countryCode: string;
  preferredLanguage: string;
  languageCode: string;
  sourceId: string;
  birthday: string;
  customerType: string;
  lifetimeValueMinor: number;
  currencyCode: string;
  taxNumber: string;
  notes: string;
  consentState: string;
  customFields: Array<{ fieldDefinitionId: string; value: unknown }>;
}

export const MANUAL_SOURCE_ID = 'source-manual';

export function initialValues(contact: ContactRow | null, definitions: FieldDefinition[]): ContactFormValues {
  const c = contact;
  const valueOf = (id: string) => {
    const found = c?.customFields.find((v) => v.fieldDefinitionId === id);
    return found === undefined ? null : found.value;
  };
  return {
    firstName: c?.firstName ?? '',
    lastName: c?.lastName ?? '',
    displayName: c?.displayName ?? '',
    displayNameCustom: c?.displayNameCustom ?? false,
    company: c?.company ?? '',
    jobTitle: c?.jobTitle ?? '',
    email: c?.email ?? '',
    phone: c?.phone ?? '',
    address: c?.address ?? '',
    postalCode: c?.postalCode ?? '',
    countryName: c?.countryName ?? '',
    countryCode: c?.countryCode ?? '',
    preferredLanguage: c?.preferredLanguage ?? '',
    languageCode: c?.languageCode ?? '',
    sourceId: c?.sourceId ?? MANUAL_SOURCE_ID,
    birthday: c?.birthday ?? '',
    customerType: c?.customerType ?? '',
    lifetimeValueMinor: c?.lifetimeValueMinor ?? 0,
    currencyCode: c?.currencyCode ?? 'MYR',
    taxNumber: c?.taxNumber ?? '',
    notes: c?.notes ?? '',
    consentState: c?.consentState ?? 'unknown',
    customFields: definitions.map((d) => ({ fieldDefinitionId: d.id, value: valueOf(d.id) })),
  };
}

/** A name change re-derives the display name until the user has customised it. */
export function withNames(values: ContactFormValues, firstName: string, lastName: string): ContactFormValues {
  const next = { ...values, firstName, lastName };
  if (!values.displayNameCustom) next.displayName = automaticDisplayName(firstName, lastName);
  return next;
}

/** Typing the display name makes it custom unless it equals the automatic name again. */
export function withDisplayName(values: ContactFormValues, typed: string): ContactFormValues {
  return {
    ...values,
    displayName: typed,
    displayNameCustom: typed !== automaticDisplayName(values.firstName, values.lastName),
  };
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** The form's own checks, in order; the first failing one gives the key of its message. */
export function checkForm(values: ContactFormValues, sourceText: string): string | null {
  if (!values.firstName.trim() || !values.lastName.trim() || !values.phone.trim()) return 'contactForm.error.required';
  const email = values.email.trim();
  if (email !== '' && !EMAIL.test(email)) return 'contactForm.error.email';
  if (!/^[A-Za-z]{3}$/.test(values.currencyCode)) return 'contactForm.error.currency';
  if (values.countryName.trim() !== '' && !findByName(REGIONS, values.countryName)) return 'contactForm.error.country';
  if (values.preferredLanguage.trim() !== '' && !findByName(LANGUAGES, values.preferredLanguage))
    return 'contactForm.error.language';
  if (!sourceText.trim()) return 'contactForm.error.source';
  return null;
}

/** The parts entered in the form's date fields, by field name, once a part was touched. */
export type DateDrafts = Record<string, Parts>;

/** A date field of the form: the birthday, or a custom variable of type "date". */
export interface DateField {
  name: string;
  label: string;
}

/** The form's date fields in their order: the birthday first, then the date variables. */
export function dateFields(birthdayLabel: string, definitions: FieldDefinition[]): DateField[] {
  return [
    { name: 'birthday', label: birthdayLabel },
    ...definitions.filter((d) => d.fieldType === 'date').map((d) => ({ name: customFieldName(d), label: d.label })),
  ];
}

export function customFieldName(definition: Pick<FieldDefinition, 'fieldKey'>): string {
  return `custom-${definition.fieldKey}`;
}

export const DATE_PROBLEM_KEYS: Readonly<Record<EntryProblem, string>> = {
  incomplete: 'contactForm.error.dateIncomplete',
  year: 'contactForm.error.dateYear',
  noSuchDay: 'contactForm.error.dateNoSuchDay',
};

/**
 * The first date field whose entered parts make no date (a month and day without a year, a
 * 30 February): such a field would otherwise be saved as empty, so the save is refused instead.
 */
export function partialDate(drafts: DateDrafts, fields: DateField[]): { field: DateField; messageKey: string } | null {
  for (const field of fields) {
    const parts = drafts[field.name];
    const problem = parts ? entryProblem(parts, 'date') : null;
    if (problem) return { field, messageKey: DATE_PROBLEM_KEYS[problem] };
  }
  return null;
}

/** The active source whose name or display name equals the text, ignoring case. */
export function matchSource(t: (key: string) => string, sources: LeadSource[], text: string): LeadSource | undefined {
  const wanted = text.trim().toLowerCase();
  return sources.find((s) => s.name.toLowerCase() === wanted || sourceDisplayName(t, s).toLowerCase() === wanted);
}

/** The payload with the matched country and language and the currency in upper case. */
export function buildPayload(values: ContactFormValues, sourceId: string): Record<string, unknown> {
  const country = findByName(REGIONS, values.countryName);
  const language = findByName(LANGUAGES, values.preferredLanguage);
  return {
    firstName: values.firstName,
    lastName: values.lastName,
    displayName: values.displayName,
    displayNameCustom: values.displayNameCustom,
    company: values.company,
    jobTitle: values.jobTitle,
    email: values.email,
    phone: values.phone,
    address: values.address,
    postalCode: values.postalCode,
    countryName: country?.name ?? '',
    countryCode: country?.code ?? '',
    sourceId,
    preferredLanguage: language?.name ?? '',
    languageCode: language?.code ?? '',
    birthday: values.birthday,
    customerType: values.customerType,
    lifetimeValueMinor: values.lifetimeValueMinor,
    currencyCode: values.currencyCode.toUpperCase(),
    taxNumber: values.taxNumber,
    notes: values.notes,
    consentState: values.consentState,
    customFields: values.customFields,
  };
}

/** Value a custom-variable editor sends for what the user entered. */
export function editorValue(fieldType: string, raw: string | string[]): unknown {
  if (Array.isArray(raw)) return raw;
  switch (fieldType) {
    case 'boolean':
      return raw === 'true' ? true : raw === 'false' ? false : null;
    case 'number':
      return raw === '' ? null : Number(raw);
    default:
      return raw === '' ? null : raw;
  }
}

export const FIELD_TYPES: ReadonlyArray<readonly [string, string]> = [
  ['text', 'variables.type.text'],
  ['number', 'variables.type.number'],
  ['boolean', 'variables.type.boolean'],
  ['date', 'variables.type.date'],
  ['single_select', 'variables.type.singleSelect'],
  ['multi_select', 'variables.type.multiSelect'],
];

export interface VariableForm {
  id?: string;
  fieldKey: string;
  label: string;
  fieldType: string;
  options: string[];
  sortOrder: number;
  optionsText: string;
}

export const BLANK_VARIABLE: VariableForm = { fieldKey: '', label: '', fieldType: 'text', options: [], sortOrder: 0, optionsText: '' };

/** Keeps the options for select types, drops them otherwise. */
export function withFieldType(form: VariableForm, fieldType: string): VariableForm {
  return fieldType.includes('select') ? { ...form, fieldType } : { ...form, fieldType, options: [], optionsText: '' };
}

/** The key the core would take for a label: lowercase ASCII letters, digits and underscores, a letter first, at most 40. */
export function keyFromLabel(label: string): string {
  const ascii = label.normalize('NFKD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
  const words = ascii.replace(/[^a-z0-9]+/g, '_').replace(/^_+|_+$/g, '');
  // A key starts with a letter: a label that starts with a number keeps it behind a word.
  const key = /^[0-9]/.test(words) ? `field_${words}` : words;
  return key.slice(0, 40).replace(/_+$/, '');
}

/**
 * A new variable's label as it is typed; the key follows it while the key is still the one
 * suggested from the label (or empty), and stays as the person wrote it once they changed it.
 */
export function withLabel(form: VariableForm, label: string): VariableForm {
  const suggested = !form.id && (form.fieldKey === '' || form.fieldKey === keyFromLabel(form.label));
  return suggested ? { ...form, label, fieldKey: keyFromLabel(label) } : { ...form, label };
}

export function splitOptions(text: string): string[] {
  return text
    .split(',')
    .map((part) => part.trim())
    .filter((part) => part !== '');
}

export type ContactField = keyof ContactFormValues | 'leadSource';

/** Which field a core failure's detail is about ("phone must include…", "another contact already uses this email"). */
export const CONTACT_ERROR_FIELDS: ReadonlyArray<readonly [RegExp, ContactField]> = [
  [/first name/i, 'firstName'],
  [/last name/i, 'lastName'],
  [/display name/i, 'displayName'],
  [/phone|calling code/i, 'phone'],
  [/e-?mail/i, 'email'],
  [/birthday|birth date/i, 'birthday'],
  [/currency/i, 'currencyCode'],
  [/postal/i, 'postalCode'],
  [/tax/i, 'taxNumber'],
  [/country|region/i, 'countryName'],
  [/language/i, 'preferredLanguage'],
  [/lead source|source/i, 'leadSource'],
  [/company/i, 'company'],
  [/job title/i, 'jobTitle'],
  [/address/i, 'address'],
  [/customer type/i, 'customerType'],
  [/custom|variable/i, 'customFields'],
  [/consent/i, 'consentState'],
  [/note/i, 'notes'],
];

/** The field a failed client check is about: the first empty required field, or the checked one. */
export function fieldOfProblem(problem: string, values: ContactFormValues): ContactField | null {
  switch (problem) {
    case 'contactForm.error.required':
      return !values.firstName.trim() ? 'firstName' : !values.lastName.trim() ? 'lastName' : 'phone';
    case 'contactForm.error.email':
      return 'email';
    case 'contactForm.error.currency':
      return 'currencyCode';
    case 'contactForm.error.country':
      return 'countryName';
    case 'contactForm.error.language':
      return 'preferredLanguage';
    case 'contactForm.error.source':
      return 'leadSource';
    default:
      return null;
  }
}

/** Fields shown only when "More details" is open: a problem there opens it. */
export const MORE_FIELDS: ReadonlySet<ContactField> = new Set<ContactField>([
  'postalCode',
  'countryName',
  'company',
  'jobTitle',
  'birthday',
  'preferredLanguage',
  'currencyCode',
  'taxNumber',
  'leadSource',
  'consentState',
  'notes',
  'customFields',
]);
