// The preview client's campaigns: drafts, audience previews, snapshots that "send" a few
// recipients on every list read, control actions, reports and a weighted sample.
import type { ResultOf } from '../client/contract/schemas';
import { contacts, crmFake } from './crm';
import { fail, newId, paged, requireConfirmed } from './errors';
import { sampleAccounts } from './sampleData';
import { fakeTemplates, type FakeTemplate } from './templates';

type Rec = Record<string, any>;
type CampaignDto = ResultOf<'saveCampaignDraft'>;
type CampaignDraft = ResultOf<'getCampaignDraft'>;
type CampaignPreview = ResultOf<'previewCampaign'>;
type ReportDetail = ResultOf<'getCampaignReport'>;
type ReportSummary = ReportDetail['summary'];
type RunReport = ReportDetail['runs'][number];
type Exclusion = CampaignPreview['recipients'][number]['exclusionReason'];

const defaultConfig = (): CampaignDraft['metaTemplateConfig'] => ({
  parameterFormat: 'numbered',
  bodyParameters: [],
  header: { type: 'none', text: '', parameter: null, latitude: '', longitude: '', locationName: '', locationAddress: '' },
  footer: '',
  buttons: [],
});

const defaultFilters = () => ({
  consentState: null, consentStates: [], leadSourceIds: [], tagIds: [], preferredLanguage: null, countryCallingCode: null, customerType: null,
});

/** The draft as the core stores and returns it: every key present, defaults filled in. */
function normalise(input: Rec, id: string | null): CampaignDraft {
  const source: Rec = input.source ?? {};
  const recurrence: Rec = input.recurrence ?? {};
  const config: Rec = input.metaTemplateConfig ?? {};
  const base = defaultConfig();
  return {
    id,
    accountId: String(input.accountId ?? ''),
    name: String(input.name ?? '').trim(),
    messageBody: String(input.messageBody ?? ''),
    deliveryMode: input.deliveryMode === 'session_text' ? 'session_text' : 'meta_template',
    metaTemplateName: input.metaTemplateName?.trim() || null,
    metaTemplateLanguage: input.metaTemplateLanguage?.trim() || null,
    metaTemplateConfig: {
      ...base, ...config,
      header: { ...base.header, ...(config.header ?? {}), parameter: config.header?.parameter ?? null },
      bodyParameters: (config.bodyParameters ?? []).map((p: Rec) => ({ key: String(p.key ?? ''), value: String(p.value ?? '') })),
      buttons: (config.buttons ?? []).map((b: Rec) => ({
        type: String(b.type ?? ''), text: String(b.text ?? ''), value: String(b.value ?? ''), flowActionData: String(b.flowActionData ?? ''),
        ...(b.urlType ? { urlType: String(b.urlType) } : {}), ...(typeof b.ttlMinutes === 'number' ? { ttlMinutes: b.ttlMinutes } : {}),
      })),
    },
    unknownConsentPolicy: ['exclude', 'warn', 'block'].includes(input.unknownConsentPolicy) ? input.unknownConsentPolicy : 'exclude',
    missingValueBehavior: input.missingValueBehavior === 'empty' ? 'empty' : 'block',
    attachmentId: input.attachmentId ?? null,
    variantMode: input.variantMode === 'weighted' ? 'weighted' : 'single',
    variants: (input.variants ?? []).map((v: Rec) => ({ id: v.id, name: v.name, body: v.body, allocation: v.allocation, segmentId: null })),
    source: {
      sourceType: String(source.sourceType ?? ''),
      entityId: source.entityId ?? null,
      contactIds: source.contactIds ?? [],
      pastedRecipients: (source.pastedRecipients ?? []).map((p: Rec) => ({
        destination: p.destination ?? '', displayName: p.displayName ?? '', variables: p.variables ?? {},
      })),
      filters: { ...defaultFilters(), ...(source.filters ?? {}) },
    },
    recurrence: {
      enabled: recurrence.enabled === true, interval: recurrence.interval ?? 1, unit: recurrence.unit ?? 'day', monthDay: recurrence.monthDay ?? null,
    },
  };
}

interface Recipient {
  id: string;
  displayName: string;
  destination: string;
  consent: string;
  status: string;
  attemptCount: number;
  lastErrorCode: string | null;
  sentAt: number | null;
  variantId: string | null;
}

interface Campaign {
  id: string;
  status: CampaignDto['status'];
  draft: CampaignDraft;
  recipients: Recipient[];
  excluded: number;
  scheduledAt: number | null;
  startedAt: number | null;
  completedAt: number | null;
  createdAt: number;
  updatedAt: number;
  runNumber: number;
  nextRestartAt: number | null;
  runs: RunReport[];
  jobId: string | null;
}

const now = Date.now();
const day = 86_400_000;

/** Reviewed WhatsApp templates the campaign editor can pick in the preview. */
export const sampleCampaignTemplates: Rec[] = [
  {
    id: 'tpl-order-ready', kind: 'template', name: 'order_ready', shortcut: null, category: 'UTILITY',
    body: 'Hello {{1}}, your order *{{2}}* is ready for pickup.', variables: ['1', '2'], missingValueBehavior: 'block',
    attachment: null, isActive: true, reviewStatus: 'reviewed', language: 'en_US',
    metaTemplateConfig: {
      parameterFormat: 'numbered',
      bodyParameters: [{ key: '1', value: '{{first_name}}' }, { key: '2', value: 'A-1024' }],
      header: { type: 'text', text: 'Order update', latitude: '', longitude: '', locationName: '', locationAddress: '' },
      footer: 'Kedai Bunga Seri',
      buttons: [{ type: 'quick_reply', text: 'Thanks', value: 'thanks' }],
    },
    accountId: null, metaTemplateId: null, metaStatus: 'APPROVED', metaSyncedAt: now - day, metaSource: 'meta',
    createdAt: now - 10 * day, updatedAt: now - day, archivedAt: null,
  },
  {
    id: 'tpl-raya', kind: 'template', name: 'raya_greeting', shortcut: null, category: 'MARKETING',
    body: 'Salam Aidilfitri {{customer_name}}! Enjoy 10% off bouquets this week.', variables: ['customer_name'],
    missingValueBehavior: 'block', attachment: null, isActive: true, reviewStatus: 'reviewed', language: 'ms',
    metaTemplateConfig: {
      parameterFormat: 'named', bodyParameters: [{ key: 'customer_name', value: '{{display_name}}' }],
      header: { type: 'none', text: '', latitude: '', longitude: '', locationName: '', locationAddress: '' }, footer: '', buttons: [],
    },
    accountId: null, metaTemplateId: null, metaStatus: 'APPROVED', metaSyncedAt: now - day, metaSource: 'meta',
    createdAt: now - 20 * day, updatedAt: now - 2 * day, archivedAt: null,
  },
];

// The templates page and the campaign editor list the same store.
fakeTemplates.push(...sampleCampaignTemplates.map((template) => ({ ...template }) as FakeTemplate));

const accountName = (id: string) => sampleAccounts.find((a) => a.id === id)?.displayName ?? id;

function tagNames(ids: string[]): string[] {
  const tags = crmFake.listTags({ search: '', includeArchived: false, page: 1, pageSize: 100 }).data as Rec[];
  return tags.filter((tag) => ids.includes(tag.id)).map((tag) => tag.name);
}

const contactValue = (contact: Rec, variable: string): string => {
  const map: Rec = {
    first_name: contact.firstName, last_name: contact.lastName, display_name: contact.displayName, phone: contact.phone,
    company: contact.company, email: contact.email, customer_type: contact.customerType, consent_state: contact.consentState,
  };
  return map[variable] ?? '';
};

/** The body with each mapped parameter filled from the contact; null when a value is missing. */
function render(draft: Rec, contact: Rec): string | null {
  let body = String(draft.messageBody ?? '');
  for (const param of draft.metaTemplateConfig?.bodyParameters ?? []) {
    let missing = false;
    const value = String(param.value ?? '').replace(/\{\{\s*([a-z_.]+)\s*\}\}/g, (_, name: string) => {
      const filled = contactValue(contact, name);
      if (!filled) missing = true;
      return filled;
    });
    if (missing) return null;
    body = body.split(`{{${param.key}}}`).join(value);
  }
  return body;
}

interface Evaluated {
  contact: Rec;
  reason: Exclusion;
  body: string;
}

function evaluate(draft: Rec): { rows: Evaluated[]; blockReasons: CampaignPreview['blockReasons'] } {
  const source = draft.source ?? {};
  const filters = source.filters ?? {};
  const wantedTags = tagNames(filters.tagIds ?? (source.entityId ? [source.entityId] : []));
  const consentStates: string[] = filters.consentStates ?? [];
  const chosen: string[] = source.contactIds ?? [];
  const pool = contacts.filter(
    (c: Rec) =>
      c.lifecycleState === 'active' &&
      (source.sourceType !== 'selected_contacts' || chosen.includes(c.id)) &&
      (wantedTags.length === 0 || (c.tags ?? []).some((name: string) => wantedTags.includes(name))) &&
      (consentStates.length === 0 || consentStates.includes(c.consentState ?? 'unknown')),
  );
  const seen = new Set<string>();
  const blockReasons = new Set<CampaignPreview['blockReasons'][number]>();
  const rows = pool.map((contact: Rec) => {
    const body = render(draft, contact);
    let reason: Exclusion = null;
    if (!contact.phone) reason = 'invalid';
    else if (seen.has(contact.phone)) reason = 'duplicate';
    else if (contact.consentState === 'opted_out') reason = 'opted_out';
    else if ((contact.consentState ?? 'unknown') === 'unknown' && draft.unknownConsentPolicy !== 'warn') {
      reason = 'unknown_consent';
      if (draft.unknownConsentPolicy === 'block') blockReasons.add('unknown_consent');
    } else if (body === null) reason = 'missing_value';
    if (contact.phone) seen.add(contact.phone);
    return { contact, reason, body: body ?? '' };
  });
  if (!rows.some((row) => row.reason === null)) blockReasons.add('no_eligible_recipients');
  return { rows, blockReasons: [...blockReasons] };
}

function checkDraft(draft: Rec): void {
  if (!String(draft?.name ?? '').trim() || !String(draft.messageBody ?? '').trim() || !draft.accountId) {
    fail('VALIDATION_ERROR', 'campaign account, name, and a message up to 4,096 characters are required');
  }
}

function preview(draft: Rec): CampaignPreview {
  checkDraft(draft);
  if (!sampleAccounts.some((a) => a.id === draft.accountId)) fail('VALIDATION_ERROR', 'the messaging account was not found');
  const { rows, blockReasons } = evaluate(draft);
  const count = (reason: Exclusion) => rows.filter((row) => row.reason === reason).length;
  const included = rows.filter((row) => row.reason === null).length;
  return {
    summary: {
      total: rows.length, eligible: included, unknownConsent: rows.filter((r) => (r.contact.consentState ?? 'unknown') === 'unknown').length,
      optedOut: count('opted_out'), suppressed: 0, invalid: count('invalid'), duplicates: count('duplicate'),
    },
    included,
    excluded: rows.length - included,
    canFinalize: blockReasons.length === 0,
    blockReasons,
    unassigned: 0,
    variants: [],
    recipients: rows.slice(0, 100).map((row) => ({
      destination: row.contact.phone ?? '', displayName: row.contact.displayName, consent: (row.contact.consentState ?? 'unknown') as 'unknown',
      exclusionReason: row.reason, variantId: null, variantName: null, renderedBody: row.reason ? '' : row.body,
    })),
  };
}

const store: Campaign[] = [];

function baseDraft(name: string, over: Rec = {}): CampaignDraft {
  return normalise({
    accountId: sampleAccounts[0].id, name, messageBody: sampleCampaignTemplates[0].body, deliveryMode: 'meta_template',
    metaTemplateName: 'order_ready', metaTemplateLanguage: 'en_US', metaTemplateConfig: sampleCampaignTemplates[0].metaTemplateConfig,
    unknownConsentPolicy: 'warn', missingValueBehavior: 'block', attachmentId: null, variantMode: 'single', variants: [],
    source: { sourceType: 'all_contacts', entityId: null, contactIds: [], pastedRecipients: [], filters: {} },
    recurrence: { enabled: false, interval: 1, unit: 'day', monthDay: null },
    ...over,
  }, null);
}

function sampleRecipients(count: number, settle: (index: number) => Partial<Recipient>, variants: string[] = []): Recipient[] {
  return Array.from({ length: count }, (_, index) => ({
    id: newId('rcp'), displayName: `Customer ${index + 1}`, destination: `+6012300${String(1000 + index)}`, consent: 'opted_in',
    status: 'pending', attemptCount: 0, lastErrorCode: null, sentAt: null, variantId: variants.length ? variants[index % variants.length] : null,
    ...settle(index),
  }));
}

function seed(): void {
  const sent = (failEvery: number) => (index: number): Partial<Recipient> =>
    index % failEvery === failEvery - 1
      ? { status: 'failed', attemptCount: 1, lastErrorCode: '131026' }
      : { status: 'acknowledged', attemptCount: 1, sentAt: now - day };
  const add = (c: Partial<Campaign> & { id: string; draft: Rec }) =>
    store.push({
      status: 'draft', recipients: [], excluded: 0, scheduledAt: null, startedAt: null, completedAt: null, createdAt: now - 5 * day,
      updatedAt: now - day, runNumber: 1, nextRestartAt: null, runs: [], jobId: null, ...c,
    });
  add({ id: 'cmp-raya', status: 'completed', draft: baseDraft('Hari Raya bouquet offer'), recipients: sampleRecipients(48, sent(12)),
    excluded: 3, startedAt: now - day - 600_000, completedAt: now - day, jobId: 'job-raya', updatedAt: now - day,
    runs: [{ runNumber: 1, status: 'completed', scheduledAt: null, startedAt: now - day - 600_000, completedAt: now - day,
      totalRecipients: 48, acknowledged: 44, failed: 4, ambiguous: 0, excluded: 3 }] });
  add({ id: 'cmp-loyalty', status: 'paused', draft: baseDraft('Loyalty points reminder'), jobId: 'job-loyalty', startedAt: now - 3_600_000,
    recipients: sampleRecipients(12, (i) => (i < 5 ? { status: 'acknowledged', attemptCount: 1, sentAt: now - 3_600_000 } : {})),
    updatedAt: now - 3_600_000 });
  add({ id: 'cmp-ab', status: 'completed', jobId: 'job-ab', startedAt: now - 3 * day, completedAt: now - 3 * day + 900_000,
    draft: baseDraft('Bouquet subject line test', {
      deliveryMode: 'session_text', variantMode: 'weighted',
      variants: [
        { id: 'var-a', name: 'A · short', body: 'Fresh bouquets today!', allocation: 50, segmentId: null },
        { id: 'var-b', name: 'B · long', body: 'Our florists arranged fresh seasonal bouquets this morning.', allocation: 50, segmentId: null },
      ],
    }),
    recipients: sampleRecipients(20, sent(10), ['var-a', 'var-b']), updatedAt: now - 3 * day });
  add({ id: 'cmp-draft', status: 'draft', draft: baseDraft('Mother\'s Day pre-order', { source: { sourceType: 'tag', entityId: 'tag-vip',
    contactIds: [], pastedRecipients: [], filters: { tagIds: ['tag-vip'], consentStates: [] } } }), updatedAt: now - 2 * 3_600_000 });
}
seed();

function find(id: unknown): Campaign {
  if (!id) fail('VALIDATION_ERROR', 'a campaign is required');
  const campaign = store.find((c) => c.id === id);
  if (!campaign) fail('NOT_FOUND');
  return campaign!;
}

function dto(c: Campaign): CampaignDto {
  const count = (...statuses: string[]) => c.recipients.filter((r) => statuses.includes(r.status)).length;
  const withError = [...c.recipients].reverse().find((r) => r.lastErrorCode);
  const recurrence = c.draft.recurrence;
  return {
    id: c.id, accountId: c.draft.accountId, accountName: accountName(c.draft.accountId), lastErrorCode: withError?.lastErrorCode ?? null,
    name: c.draft.name, status: c.status, messageBody: c.draft.messageBody, sourceType: c.draft.source?.sourceType ?? null,
    scheduledAt: c.scheduledAt, totalRecipients: c.recipients.length, accepted: count('acknowledged'), failed: count('failed', 'ambiguous'),
    excluded: c.excluded, variantMode: c.draft.variantMode, variantCount: (c.draft.variants ?? []).length, jobId: c.jobId,
    createdAt: c.createdAt, updatedAt: c.updatedAt,
    recurrence: { ...recurrence, unit: recurrence.enabled ? recurrence.unit : 'day' },
    nextRestartAt: c.nextRestartAt, currentRunNumber: c.runNumber,
  };
}

function completeRun(c: Campaign): void {
  const count = (status: string) => c.recipients.filter((r) => r.status === status).length;
  c.status = 'completed';
  c.completedAt = Date.now();
  c.runs.unshift({ runNumber: c.runNumber, status: 'completed', scheduledAt: c.scheduledAt, startedAt: c.startedAt, completedAt: c.completedAt,
    totalRecipients: c.recipients.length, acknowledged: count('acknowledged'), failed: count('failed'), ambiguous: count('ambiguous'), excluded: c.excluded });
}

/** Each list read "sends" up to three pending recipients of every running campaign. */
function advance(): void {
  const at = Date.now();
  for (const c of store) {
    if (c.status === 'scheduled' && c.scheduledAt !== null && c.scheduledAt <= at) {
      c.status = 'running';
      c.startedAt = at;
    }
    if (c.status !== 'running') continue;
    for (const r of c.recipients.filter((item) => item.status === 'pending').slice(0, 3)) {
      r.attemptCount += 1;
      if (r.destination.endsWith('7')) {
        r.status = 'failed';
        r.lastErrorCode = '131026';
      } else {
        r.status = 'acknowledged';
        r.sentAt = at;
      }
    }
    c.updatedAt = at;
    if (!c.recipients.some((r) => r.status === 'pending')) completeRun(c);
  }
}

const ordered = () => [...store].sort((a, b) => b.updatedAt - a.updatedAt);

function storedDraft(c: Campaign): CampaignDraft {
  return structuredClone({ ...c.draft, id: c.id });
}

function upsert(draft: Rec, status: CampaignDto['status']): Campaign {
  const at = Date.now();
  const id = draft.id;
  const fields = normalise(draft, null);
  if (id) {
    const existing = find(id);
    if (!['draft', 'scheduled'].includes(existing.status)) fail('CONFLICT', 'only a draft or scheduled campaign can be edited');
    existing.draft = fields;
    existing.status = status;
    existing.updatedAt = at;
    return existing;
  }
  const created: Campaign = {
    id: newId('cmp'), status, draft: fields, recipients: [], excluded: 0, scheduledAt: null, startedAt: null, completedAt: null,
    createdAt: at, updatedAt: at, runNumber: 1, nextRestartAt: null, runs: [], jobId: null,
  };
  store.unshift(created);
  return created;
}

function summary(c: Campaign): ReportSummary {
  const count = (status: string) => c.recipients.filter((r) => r.status === status).length;
  const errors = new Map<string, number>();
  for (const r of c.recipients) if (r.lastErrorCode) errors.set(r.lastErrorCode, (errors.get(r.lastErrorCode) ?? 0) + 1);
  return {
    campaign: dto(c), reportKind: 'campaign', occasionRuleName: null, pending: count('pending'), sending: count('sending'),
    acknowledged: count('acknowledged'), failed: count('failed'), ambiguous: count('ambiguous'), excludedAtSend: count('excluded'),
    attempted: c.recipients.reduce((sum, r) => sum + r.attemptCount, 0), runCount: c.runs.length, startedAt: c.startedAt,
    completedAt: c.completedAt, metaTemplateName: c.draft.metaTemplateName ?? null, metaTemplateLanguage: c.draft.metaTemplateLanguage ?? null,
    errors: [...errors].map(([code, n]) => ({ code, count: n })).sort((a, b) => b.count - a.count || a.code.localeCompare(b.code)).slice(0, 25),
  };
}

const reportOrder = (r: Recipient) => ({ failed: 0, ambiguous: 1, pending: 2 })[r.status as 'failed'] ?? 3;

function report(c: Campaign, page = 1, pageSize = 100): ReportDetail {
  const rows = [...c.recipients].sort(
    (a, b) => reportOrder(a) - reportOrder(b) || a.displayName.localeCompare(b.displayName) || a.id.localeCompare(b.id),
  );
  const start = (page - 1) * pageSize;
  return {
    summary: summary(c),
    recipients: rows.slice(start, start + pageSize).map(({ variantId: _variantId, ...r }) => ({ ...r })),
    recipientTotal: rows.length, page, pageSize, runs: c.runs.slice(0, 24),
  };
}

function snapshotRecipients(c: Campaign): void {
  const { rows } = evaluate(c.draft);
  c.recipients = rows
    .filter((row) => row.reason === null)
    .map((row) => ({
      id: newId('rcp'), displayName: row.contact.displayName, destination: row.contact.phone, consent: row.contact.consentState ?? 'unknown',
      status: 'pending', attemptCount: 0, lastErrorCode: null, sentAt: null, variantId: null,
    }));
  c.excluded = rows.length - c.recipients.length;
}

function checkPage(query: Rec, max: number, detail: string): void {
  if (!query?.campaignId || !(query.page >= 1) || !(query.pageSize >= 1 && query.pageSize <= max)) fail('VALIDATION_ERROR', detail);
}

export const campaignFake = {
  listCampaigns(query: Rec) {
    const page = query?.page ?? 1;
    const pageSize = query?.pageSize ?? 25;
    if (page < 1 || pageSize < 1 || pageSize > 50) fail('VALIDATION_ERROR', 'invalid campaign page bounds');
    advance();
    const rows = ordered().filter((c) => !query?.accountId || c.draft.accountId === query.accountId).map(dto);
    return paged(rows, page, pageSize);
  },
  previewCampaign: (draft: Rec) => preview(draft),
  saveCampaignDraft(draft: Rec) {
    checkDraft(draft);
    const existing = draft.id ? find(draft.id) : null;
    return dto(upsert(draft, existing?.status === 'scheduled' ? 'scheduled' : 'draft'));
  },
  getCampaignDraft: (input: Rec) => storedDraft(find(input?.campaignId)),
  finalizeCampaign(input: Rec) {
    if (input?.safetyAcknowledged !== true) fail('VALIDATION_ERROR', 'review and acknowledge the campaign safety checks first');
    const checked = preview(input);
    if (!checked.canFinalize) fail('VALIDATION_ERROR', 'the campaign has no eligible recipients or is blocked by its consent policy');
    const later = typeof input.scheduledAt === 'number' && input.scheduledAt > Date.now();
    const c = upsert(input, later ? 'scheduled' : 'running');
    snapshotRecipients(c);
    c.scheduledAt = later ? input.scheduledAt : null;
    c.startedAt = later ? null : Date.now();
    c.jobId = newId('job');
    return dto(c);
  },
  controlCampaign(input: Rec) {
    const c = find(input?.campaignId);
    const from: Rec = { pause: ['running', 'scheduled'], resume: ['paused'], cancel: ['running', 'scheduled', 'paused'], restart: ['completed', 'failed', 'cancelled'] };
    if (!from[input.action]) fail('VALIDATION_ERROR', 'unknown campaign action');
    if (!from[input.action].includes(c.status)) fail('CONFLICT');
    if (input.action === 'restart') {
      requireConfirmed(input);
      c.runNumber += 1;
      for (const r of c.recipients) Object.assign(r, { status: 'pending', attemptCount: 0, lastErrorCode: null, sentAt: null });
      c.startedAt = Date.now();
      c.completedAt = null;
    }
    const next: Record<string, CampaignDto['status']> = { pause: 'paused', resume: 'running', cancel: 'cancelled', restart: 'running' };
    c.status = next[input.action];
    c.updatedAt = Date.now();
    return dto(c);
  },
  cloneCampaign(input: Rec) {
    const source = find(input?.campaignId);
    const name = String(input.name ?? '').trim();
    if (!name || Array.from(name).length > 120) fail('VALIDATION_ERROR', 'a campaign and clone name up to 120 characters are required');
    const copy = upsert({ ...structuredClone(source.draft), name }, 'draft');
    return storedDraft(copy);
  },
  deleteCampaign(input: Rec) {
    if (input?.confirmed !== true) fail('VALIDATION_ERROR', 'campaign deletion requires confirmation');
    const c = find(input.campaignId);
    if (c.status === 'running') fail('CONFLICT', 'wait for the campaign to pause before deleting it');
    store.splice(store.indexOf(c), 1);
    return null;
  },
  listCampaignReports(query: Rec): ResultOf<'listCampaignReports'> {
    advance();
    const rows = ordered()
      .filter((c) => ['running', 'paused', 'completed', 'failed', 'cancelled'].includes(c.status))
      .filter((c) => !query?.accountId || c.draft.accountId === query.accountId)
      .map(summary);
    return paged(rows, query?.page ?? 1, query?.pageSize ?? 50);
  },
  getCampaignReport(query: Rec) {
    checkPage(query, 200, 'invalid campaign report query');
    return report(find(query.campaignId), query.page, query.pageSize);
  },
  refreshPausedCampaignAudience(input: Rec) {
    const c = find(input?.campaignId);
    if (c.status !== 'paused') fail('CONFLICT', 'only a paused campaign audience can be refreshed');
    const { rows } = evaluate(c.draft);
    const eligible = new Set(rows.filter((row) => row.reason === null).map((row) => row.contact.phone));
    c.recipients = c.recipients.filter((r) => r.status !== 'pending' || r.attemptCount > 0 || eligible.has(r.destination));
    return report(c);
  },
  removePausedCampaignRecipient(input: Rec) {
    const c = find(input?.campaignId);
    if (c.status !== 'paused') fail('CONFLICT', 'recipients can only be removed while the campaign is paused');
    const at = c.recipients.findIndex((r) => r.id === input.recipientId && r.status === 'pending' && r.attemptCount === 0);
    if (at < 0) fail('CONFLICT', 'only an unsent campaign recipient can be removed');
    c.recipients.splice(at, 1);
    return report(c);
  },
  getCampaignVariantReport(query: Rec): ResultOf<'getCampaignVariantReport'> {
    checkPage(query, 100, 'invalid variant report query');
    const c = find(query.campaignId);
    const variants: Rec[] = c.draft.variants ?? [];
    const assigned = c.recipients.filter((r) => r.variantId);
    const start = (query.page - 1) * query.pageSize;
    return {
      campaignId: c.id, campaignName: c.draft.name, variantMode: c.draft.variantMode,
      variants: variants.map((v) => {
        const mine = assigned.filter((r) => r.variantId === v.id);
        const count = (status: string) => mine.filter((r) => r.status === status).length;
        return {
          id: v.id, name: v.name, allocation: v.allocation, segmentId: v.segmentId ?? null, segmentName: null, assigned: mine.length,
          attempted: mine.filter((r) => r.attemptCount > 0).length, acknowledged: count('acknowledged'), failed: count('failed'),
          unconfirmed: count('ambiguous'), replies: Math.floor(count('acknowledged') / 4), optOuts: 0,
        };
      }),
      recipients: assigned.slice(start, start + query.pageSize).map((r, index) => ({
        id: r.id, displayName: r.displayName, destination: r.destination, variantId: r.variantId ?? '',
        variantName: variants.find((v) => v.id === r.variantId)?.name ?? '', status: r.status, attempted: r.attemptCount > 0,
        replied: index % 4 === 0 && r.status === 'acknowledged', optedOut: false,
      })),
      recipientTotal: assigned.length, page: query.page, pageSize: query.pageSize,
    };
  },
};
