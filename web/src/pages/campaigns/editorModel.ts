// The campaign editor's model: its start state from a stored draft, the draft it sends, the
// checks that gate each step, schedule times and the message preview.
import {
  buttonSetProblem,
  extractVariables,
  languageName,
  type ButtonSetProblem,
  type MetaTemplateConfig,
} from '../../shared/meta-template-model';
import { fillPlaceholders } from '../../i18n/format';
import type { CampaignDraftInput, CampaignFilters, CampaignPreview, CampaignSource } from './campaignTypes';

export type ScheduleMode = 'now' | 'later';
export type EditorStep = 0 | 1 | 2 | 3 | 4 | 5 | 6;
export const LAST_STEP = 6;
export const repeatUnits = ['minute', 'hour', 'day', 'week', 'month', 'year'] as const;
export const consentOptions = ['opted_in', 'unknown', 'opted_out'] as const;

export interface ReplyTemplateRecord {
  id: string;
  name: string;
  body: string;
  language: string;
  reviewStatus: string;
  metaTemplateConfig: Partial<MetaTemplateConfig> | null;
  attachment: { id: string; fileName: string } | null;
}

export interface TagRecord {
  id: string;
  name: string;
  color: string;
}

export interface ContactRecord {
  id: string;
  displayName: string;
  phone: string | null;
  consentState: string | null;
  tags: string[];
}

export interface EditorState {
  step: EditorStep;
  campaignId: string | null;
  name: string;
  messageBody: string;
  templateName: string;
  templateLanguage: string;
  config: MetaTemplateConfig;
  selectedTags: string[];
  selectedContacts: string[];
  otherFilters: CampaignFilters;
  consentStates: string[];
  attachmentId: string;
  scheduleMode: ScheduleMode;
  scheduledTime: string;
  repeatOn: boolean;
  repeatInterval: number;
  repeatUnit: string;
  repeatMonthDay: number;
  acknowledged: boolean;
  accountId: string;
  selectedTemplateId: string | null;
}

/** The editor's own empty configuration: numbered variables, no header, footer or buttons. */
export function editorEmptyConfig(): MetaTemplateConfig {
  return {
    parameterFormat: 'numbered',
    bodyParameters: [],
    header: { type: 'none', text: '', latitude: '', longitude: '', locationName: '', locationAddress: '' },
    footer: '',
    buttons: [],
  };
}

/** A deep copy of a stored configuration laid over the empty one, so every field exists. */
export function overlayConfig(stored: Partial<MetaTemplateConfig> | null | undefined): MetaTemplateConfig {
  const empty = editorEmptyConfig();
  if (!stored || typeof stored !== 'object') return empty;
  const header = { ...empty.header, ...(stored.header ?? {}) };
  if (header.parameter) header.parameter = { ...header.parameter };
  return {
    ...empty,
    ...stored,
    parameterFormat: stored.parameterFormat === 'named' ? 'named' : 'numbered',
    header,
    footer: typeof stored.footer === 'string' ? stored.footer : '',
    bodyParameters: (stored.bodyParameters ?? []).map((p) => ({ ...p })),
    buttons: (stored.buttons ?? []).map((b) => ({ ...b })),
  };
}

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

/**
 * The local date-and-time text ("YYYY-MM-DDTHH:mm") of an instant, from that instant's own
 * local fields: a time on the other side of a daylight-saving change keeps its wall-clock hour
 * (shifting by today's offset would move it by an hour).
 */
export function localInputFromMillis(ms: number): string {
  const d = new Date(ms);
  return `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

/**
 * The instant of a local date-and-time text, read as local time with the offset in force on
 * that date; null when the text is not a complete date and time.
 */
export function millisFromLocalInput(text: string): number | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})/.exec(text.trim());
  if (!match) return null;
  const [year, month, day, hour, minute] = match.slice(1).map(Number);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59) return null;
  const date = new Date(2000, 0, 1, 0, 0, 0, 0);
  date.setFullYear(year, month - 1, day);
  date.setHours(hour, minute, 0, 0);
  // A day past the month's end (31 April) rolls over; such a text names no date.
  if (date.getMonth() !== month - 1 || date.getDate() !== day) return null;
  return date.getTime();
}

/** The repeat interval as entered: at least 1; empty or non-numeric entries become 1. */
export function repeatIntervalFrom(text: string): number {
  const n = Math.trunc(Number(text));
  return Number.isFinite(n) && n >= 1 && text.trim() !== '' ? n : 1;
}

/** The day of the month as entered, clamped to 1 … 31. */
export function monthDayFrom(text: string): number {
  const n = Math.trunc(Number(text));
  if (!Number.isFinite(n) || text.trim() === '') return 1;
  return Math.min(31, Math.max(1, n));
}

export function initialEditorState(
  draft: CampaignDraftInput | null,
  initialScheduledAt: number | null,
  defaultAccountId: string | null,
  now: Date = new Date(),
): EditorState {
  const filters: CampaignFilters = draft?.source?.filters ?? {};
  const tagIds = filters.tagIds ?? [];
  const selectedTags =
    tagIds.length > 0
      ? [...tagIds]
      : draft?.source?.sourceType === 'tag' && draft.source.entityId
        ? [draft.source.entityId]
        : [];
  const consentStates =
    (filters.consentStates ?? []).length > 0
      ? [...(filters.consentStates ?? [])]
      : filters.consentState
        ? [filters.consentState]
        : [];
  const recurrence = draft?.recurrence;
  return {
    step: draft ? 1 : 0,
    campaignId: draft?.id ?? null,
    name: draft?.name ?? '',
    messageBody: draft?.messageBody ?? '',
    templateName: draft?.metaTemplateName ?? '',
    templateLanguage: draft?.metaTemplateLanguage ?? 'en_US',
    config: overlayConfig(draft?.metaTemplateConfig),
    selectedTags,
    selectedContacts: [...(draft?.source?.contactIds ?? [])],
    otherFilters: filters,
    consentStates,
    attachmentId: draft?.attachmentId ?? '',
    scheduleMode: initialScheduledAt != null ? 'later' : 'now',
    scheduledTime: initialScheduledAt != null ? localInputFromMillis(initialScheduledAt) : '',
    repeatOn: recurrence?.enabled ?? false,
    repeatInterval: recurrence?.interval ?? 1,
    repeatUnit: recurrence?.unit ?? 'day',
    repeatMonthDay: recurrence?.monthDay ?? now.getDate(),
    acknowledged: false,
    accountId: draft?.accountId ?? defaultAccountId ?? '',
    selectedTemplateId: null,
  };
}

/** Who receives the campaign: chosen contacts, else chosen tags, else every contact. */
export function buildSource(state: Pick<EditorState, 'selectedContacts' | 'selectedTags' | 'otherFilters' | 'consentStates'>): CampaignSource {
  const sourceType =
    state.selectedContacts.length > 0 ? 'selected_contacts' : state.selectedTags.length > 0 ? 'tag' : 'all_contacts';
  const { consentState: _consentState, leadSourceIds: _leadSourceIds, ...rest } = state.otherFilters;
  const source: CampaignSource = {
    sourceType,
    contactIds: [...state.selectedContacts],
    pastedRecipients: [],
    filters: { ...rest, consentStates: [...state.consentStates], tagIds: [...state.selectedTags] },
  };
  if (sourceType === 'tag' && state.selectedTags.length === 1) source.entityId = state.selectedTags[0];
  return source;
}

/** The draft the editor sends to save, preview and (with two more fields) finalise. */
export function buildDraft(state: EditorState, unknownConsentPolicy: string): CampaignDraftInput {
  const draft: CampaignDraftInput = {
    accountId: state.accountId,
    name: state.name,
    messageBody: state.messageBody,
    deliveryMode: 'meta_template',
    metaTemplateName: state.templateName.trim(),
    metaTemplateLanguage: state.templateLanguage.trim(),
    metaTemplateConfig: state.config,
    unknownConsentPolicy,
    missingValueBehavior: 'block',
    variantMode: 'single',
    variants: [],
    source: buildSource(state),
    recurrence: { enabled: state.repeatOn, interval: state.repeatInterval, unit: state.repeatUnit },
  };
  if (state.campaignId) draft.id = state.campaignId;
  if (state.attachmentId) draft.attachmentId = state.attachmentId;
  if (state.repeatOn && state.repeatUnit === 'month') draft.recurrence!.monthDay = state.repeatMonthDay;
  return draft;
}

/**
 * What a draft holds for the user, to tell whether leaving the editor would drop anything: the
 * id the first save gives it is not something they entered.
 */
export function draftContentKey(draft: CampaignDraftInput): string {
  return JSON.stringify({ ...draft, id: undefined });
}

/** The finalise input: the draft's fields at the top level with the start time and acknowledgement. */
export function buildFinalizeInput(state: EditorState, unknownConsentPolicy: string): Record<string, unknown> {
  const input: Record<string, unknown> = { ...buildDraft(state, unknownConsentPolicy), safetyAcknowledged: state.acknowledged };
  const at = state.scheduleMode === 'later' && state.scheduledTime ? millisFromLocalInput(state.scheduledTime) : null;
  if (at !== null) input.scheduledAt = at;
  return input;
}

const namedVariable = /^[a-z][a-z0-9_]*$/;
const blank = (value: string | undefined | null) => !value || value.trim() === '';

/** The first thing that keeps a chosen template from being sent, as the message step names it. */
export type TemplateProblem =
  | { kind: 'variable'; name: string }
  | { kind: 'header' }
  | { kind: 'media' }
  | { kind: 'buttons'; problem: ButtonSetProblem }
  | { kind: 'other' };

/** Why the template configuration does not fit the body, header, buttons and footer; null when it does. */
export function templateConfigProblem(body: string, config: MetaTemplateConfig, attachmentId: string): TemplateProblem | null {
  const variables = extractVariables(body);
  const formatOk =
    config.parameterFormat === 'numbered'
      ? variables.every((name, index) => name === String(index + 1))
      : variables.every((name) => namedVariable.test(name));
  if (!formatOk) return { kind: 'other' };
  const params = config.bodyParameters ?? [];
  if (params.length !== variables.length) return { kind: 'other' };
  if (!params.every((p, index) => p.key === variables[index])) return { kind: 'other' };
  const unmapped = params.find((p) => blank(p.value));
  if (unmapped) return { kind: 'variable', name: unmapped.key };

  const header = config.header;
  switch (header?.type ?? 'none') {
    case 'none':
      if (attachmentId) return { kind: 'other' };
      break;
    case 'text': {
      if (blank(header.text)) return { kind: 'header' };
      const headerVars = extractVariables(header.text);
      if (headerVars.length > 1) return { kind: 'header' };
      if (headerVars.length === 1 && blank(header.parameter?.value)) return { kind: 'variable', name: headerVars[0] };
      break;
    }
    case 'image':
    case 'video':
    case 'document':
      if (!attachmentId) return { kind: 'media' };
      break;
    case 'location':
      if ([header.latitude, header.longitude, header.locationName, header.locationAddress].some(blank)) return { kind: 'header' };
      break;
    default:
      return { kind: 'other' };
  }
  const buttons = buttonSetProblem(config.buttons ?? []);
  if (buttons) return { kind: 'buttons', problem: buttons };
  return (config.footer ?? '').includes('{{') ? { kind: 'other' } : null;
}

/** Whether the template configuration fits the body, header, buttons and footer. */
export function templateConfigValid(body: string, config: MetaTemplateConfig, attachmentId: string): boolean {
  return templateConfigProblem(body, config, attachmentId) === null;
}

/**
 * Why Continue is closed on the message step once a template is chosen: the rule and, for a
 * button, which one. Null while no template is chosen (the step asks for one) or when it may go on.
 */
export function messageStepProblem(
  state: Pick<EditorState, 'selectedTemplateId' | 'messageBody' | 'templateName' | 'templateLanguage' | 'config' | 'attachmentId'>,
): TemplateProblem | null {
  if (!state.selectedTemplateId) return null;
  if (
    state.messageBody.trim() === '' ||
    !/^[a-z0-9_]{1,512}$/.test(state.templateName.trim()) ||
    !/^[A-Za-z0-9_-]{1,20}$/.test(state.templateLanguage.trim())
  )
    return { kind: 'other' };
  return templateConfigProblem(state.messageBody, state.config, state.attachmentId);
}

/** The sentence that names a template problem, in the active language. */
export function templateProblemText(
  problem: TemplateProblem,
  buttons: MetaTemplateConfig['buttons'],
  t: (key: string) => string,
): string {
  const fill = (key: string, values: Record<string, string | number>) => fillPlaceholders(t(key), values);
  switch (problem.kind) {
    case 'variable':
      return fill('campaigns.blocked.variable', { name: problem.name });
    case 'header':
      return t('campaigns.blocked.header');
    case 'media':
      return t('campaigns.templateMediaRequired');
    case 'other':
      return t('campaigns.blocked.other');
    case 'buttons': {
      const set = problem.problem;
      if (set.kind === 'quickReplyOrder') return t('campaigns.blocked.quickReplyOrder');
      if (set.kind !== 'button') return t('campaigns.blocked.buttonCount');
      const button = buttons[set.index];
      const values = { number: set.index + 1, label: (button?.text ?? '').trim() };
      if (set.problem === 'value' && button?.type === 'quick_reply') return fill('campaigns.blocked.replyPayload', values);
      if (set.problem === 'value' && button?.type === 'phone_number') return fill('campaigns.blocked.phoneNumber', values);
      return fill('campaigns.blocked.button', values);
    }
  }
}

/** Whether Continue is closed on a step of the wizard (busy aside). */
export function continueBlocked(
  state: EditorState,
  accountIds: readonly string[],
  preview: Pick<CampaignPreview, 'canFinalize'>,
): boolean {
  switch (state.step) {
    case 1:
      return state.name.trim() === '' || !accountIds.includes(state.accountId);
    case 2:
      return false;
    case 3:
      return !state.selectedTemplateId || messageStepProblem(state) !== null;
    case 4:
      return !preview.canFinalize;
    case 5:
      return !state.acknowledged;
    default:
      return true;
  }
}

/** Reviewed templates whose name, language code or language name holds the search text. */
export function searchTemplates(templates: ReplyTemplateRecord[], search: string): ReplyTemplateRecord[] {
  const needle = search.trim().toLowerCase();
  return templates.filter(
    (template) =>
      template.reviewStatus === 'reviewed' &&
      (needle === '' ||
        template.name.toLowerCase().includes(needle) ||
        template.language.toLowerCase().includes(needle) ||
        languageName(template.language).toLowerCase().includes(needle)),
  );
}

/** State after choosing a template: its content, configuration and attachment are taken over. */
export function chooseTemplate(state: EditorState, template: ReplyTemplateRecord): EditorState {
  return {
    ...state,
    selectedTemplateId: template.id,
    messageBody: template.body,
    templateName: template.name,
    templateLanguage: template.language,
    config: overlayConfig(template.metaTemplateConfig),
    attachmentId: template.attachment?.id ?? '',
  };
}

/** Sample values of the message preview. */
export const previewSamples: Readonly<Record<string, string>> = {
  '{{first_name}}': 'Aisyah',
  '{{last_name}}': 'Rahman',
  '{{display_name}}': 'Aisyah Rahman',
  '{{company}}': 'Seri Florist',
  '{{phone}}': '+60123456789',
};

/** The body with each parameter's placeholder replaced by its mapped value, sample-filled. */
export function previewBody(body: string, params: ReadonlyArray<{ key: string; value: string }>): string {
  let out = body;
  for (const param of params) {
    let value = param.value ?? '';
    for (const [placeholder, sample] of Object.entries(previewSamples)) value = value.split(placeholder).join(sample);
    out = out.split(`{{${param.key}}}`).join(value);
  }
  return out;
}

export type Segment = { kind: 'text' | 'code' | 'bold' | 'italic' | 'strike'; text: string };

/** WhatsApp's inline formatting: ```code```, *bold*, _italic_, ~strike~, each on one line. */
export function formatSegments(text: string): Segment[] {
  const pattern = /```([^\n]+?)```|\*([^*\n]+)\*|_([^_\n]+)_|~([^~\n]+)~/g;
  const out: Segment[] = [];
  let last = 0;
  for (const match of text.matchAll(pattern)) {
    const at = match.index ?? 0;
    if (at > last) out.push({ kind: 'text', text: text.slice(last, at) });
    if (match[1] !== undefined) out.push({ kind: 'code', text: match[1] });
    else if (match[2] !== undefined) out.push({ kind: 'bold', text: match[2] });
    else if (match[3] !== undefined) out.push({ kind: 'italic', text: match[3] });
    else out.push({ kind: 'strike', text: match[4] });
    last = at + match[0].length;
  }
  if (last < text.length) out.push({ kind: 'text', text: text.slice(last) });
  return out;
}

export const emptyPreview: CampaignPreview = {
  summary: { total: 0, eligible: 0, unknownConsent: 0, optedOut: 0, suppressed: 0, invalid: 0, duplicates: 0 },
  included: 0,
  excluded: 0,
  canFinalize: false,
  blockReasons: [],
  unassigned: 0,
  variants: [],
  recipients: [],
};

export const exclusionKeys: Readonly<Record<string, string>> = {
  duplicate: 'campaigns.exclusion.duplicate',
  suppressed: 'campaigns.exclusion.suppressed',
  opted_out: 'campaigns.exclusion.opted_out',
  unknown_consent: 'campaigns.exclusion.unknown_consent',
  missing_value: 'campaigns.exclusion.missing_value',
  variant_unassigned: 'campaigns.exclusion.variant_unassigned',
};

export function exclusionKey(reason: string): string {
  return exclusionKeys[reason] ?? 'campaigns.exclusion.invalid';
}

export const blockReasonKeys: Readonly<Record<string, string>> = {
  no_eligible_recipients: 'campaigns.blockReason.no_eligible_recipients',
  unknown_consent: 'campaigns.blockReason.unknown_consent',
  variant_unassigned: 'campaigns.blockReason.variant_unassigned',
};

export type SafetyVerdict = 'blocked' | 'warning' | 'passed';

/**
 * What the safety review says: blocked when the core refuses to finalise; a warning when the
 * draft's policy lets recipients of unknown consent through ("warn") and some are there, since
 * that policy promises a visible warning; passed otherwise.
 */
export function safetyVerdict(preview: Pick<CampaignPreview, 'canFinalize' | 'summary'>, policy: string): SafetyVerdict {
  if (!preview.canFinalize) return 'blocked';
  return policy === 'warn' && preview.summary.unknownConsent > 0 ? 'warning' : 'passed';
}

/** Text keys of the unknown-consent policies, as the consent page names them. */
export const consentPolicyKeys: Readonly<Record<string, string>> = {
  exclude: 'consent.policyExclude',
  warn: 'consent.policyWarn',
  block: 'consent.policyBlock',
};
