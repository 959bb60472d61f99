// Campaign drafts of the browser preview: saved, listed, loaded, cloned and deleted in memory,
// answering with the records the core writes (the campaign summary and the full draft).
import type { ResultOf } from '../client/contract/schemas';
import { fail, newId, paged, requireConfirmed } from './errors';
import { sampleAccounts } from './sampleData';

type Rec = Record<string, any>;
type CampaignDto = ResultOf<'saveCampaignDraft'>;
type CampaignDraft = ResultOf<'getCampaignDraft'>;

const defaultConfig = (): CampaignDraft['metaTemplateConfig'] => ({
  parameterFormat: 'numbered',
  bodyParameters: [],
  header: { type: 'none', text: '', parameter: null, latitude: '', longitude: '', locationName: '', locationAddress: '' },
  footer: '',
  buttons: [],
});

const defaultFilters = () => ({
  consentState: null,
  consentStates: [],
  leadSourceIds: [],
  tagIds: [],
  preferredLanguage: null,
  countryCallingCode: null,
  customerType: null,
});

const accountName = (id: string) => sampleAccounts.find((a) => a.id === id)?.displayName ?? '';

/** The draft as the core stores and returns it: every key present, defaults filled in. */
function normalise(input: Rec, id: string): CampaignDraft {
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
    metaTemplateConfig: { ...base, ...config, header: { ...base.header, ...(config.header ?? {}) } },
    unknownConsentPolicy: input.unknownConsentPolicy ?? 'exclude',
    missingValueBehavior: input.missingValueBehavior ?? 'block',
    attachmentId: input.attachmentId ?? null,
    variantMode: input.variantMode === 'weighted' ? 'weighted' : 'single',
    variants: (input.variants ?? []).map((v: Rec) => ({ id: v.id, name: v.name, body: v.body, allocation: v.allocation, segmentId: null })),
    source: {
      sourceType: String(source.sourceType ?? ''),
      entityId: source.entityId ?? null,
      contactIds: source.contactIds ?? [],
      pastedRecipients: (source.pastedRecipients ?? []).map((p: Rec) => ({
        destination: p.destination ?? '',
        displayName: p.displayName ?? '',
        variables: p.variables ?? {},
      })),
      filters: { ...defaultFilters(), ...(source.filters ?? {}) },
    },
    recurrence: {
      enabled: recurrence.enabled === true,
      interval: recurrence.interval ?? 1,
      unit: recurrence.unit ?? 'day',
      monthDay: recurrence.monthDay ?? null,
    },
  };
}

function summary(draft: CampaignDraft, previous: CampaignDto | undefined): CampaignDto {
  const now = Date.now();
  return {
    id: draft.id ?? '',
    accountId: draft.accountId,
    accountName: accountName(draft.accountId),
    lastErrorCode: previous?.lastErrorCode ?? null,
    name: draft.name,
    status: previous?.status ?? 'draft',
    messageBody: draft.messageBody,
    sourceType: draft.source.sourceType,
    scheduledAt: previous?.scheduledAt ?? null,
    totalRecipients: previous?.totalRecipients ?? 0,
    accepted: previous?.accepted ?? 0,
    failed: previous?.failed ?? 0,
    excluded: previous?.excluded ?? 0,
    variantMode: draft.variantMode,
    variantCount: draft.variants.length,
    jobId: previous?.jobId ?? null,
    createdAt: previous?.createdAt ?? now,
    updatedAt: now,
    recurrence: { ...draft.recurrence, unit: draft.recurrence.enabled ? draft.recurrence.unit : 'day' },
    nextRestartAt: previous?.nextRestartAt ?? null,
    currentRunNumber: previous?.currentRunNumber ?? 1,
  };
}

/** The campaigns of the preview, most recently changed first. */
export const campaignList: CampaignDto[] = [];
const drafts = new Map<string, CampaignDraft>();

function seed(name: string, status: CampaignDto['status'], totals: [number, number, number, number]) {
  const id = newId('cmp');
  const draft = normalise(
    {
      accountId: sampleAccounts[0].id,
      name,
      messageBody: 'Hi {{first_name}}, our new bouquets are in.',
      deliveryMode: 'session_text',
      unknownConsentPolicy: 'exclude',
      missingValueBehavior: 'empty',
      variantMode: 'single',
      source: { sourceType: 'all_contacts' },
    },
    id,
  );
  drafts.set(id, draft);
  const [total, accepted, failed, excluded] = totals;
  campaignList.push({ ...summary(draft, undefined), status, totalRecipients: total, accepted, failed, excluded });
}
seed('Weekend restock alert', 'running', [380, 209, 5, 12]);
seed("Mother's Day pre-order", 'scheduled', [1240, 0, 0, 31]);
seed('Loyalty points reminder', 'paused', [96, 38, 2, 4]);

function find(id: unknown): CampaignDto {
  const found = campaignList.find((c) => c.id === id);
  if (!found) fail('NOT_FOUND');
  return found;
}

export const campaignFake = {
  listCampaigns(query: Rec) {
    const list = campaignList.filter((c) => !query?.accountId || c.accountId === query.accountId);
    const page = query?.page ?? 1;
    const pageSize = query?.pageSize ?? 25;
    if (page < 1 || pageSize < 1 || pageSize > 50) fail('VALIDATION_ERROR', 'invalid campaign page bounds');
    return paged(list, page, pageSize);
  },
  saveCampaignDraft(input: Rec): CampaignDto {
    if (!String(input.name ?? '').trim() || !String(input.messageBody ?? '').trim() || !input.accountId) {
      fail('VALIDATION_ERROR', 'campaign account, name, and a message up to 4,096 characters are required');
    }
    const previous = input.id ? campaignList.find((c) => c.id === input.id) : undefined;
    if (input.id && (!previous || !['draft', 'scheduled'].includes(previous.status))) {
      fail('CONFLICT', 'only a draft or scheduled campaign can be edited');
    }
    const draft = normalise(input, input.id ?? newId('cmp'));
    drafts.set(draft.id ?? '', draft);
    const saved = summary(draft, previous);
    if (previous) campaignList.splice(campaignList.indexOf(previous), 1);
    campaignList.unshift(saved);
    return saved;
  },
  getCampaignDraft(input: Rec): CampaignDraft {
    if (!String(input.campaignId ?? '').trim()) fail('VALIDATION_ERROR', 'a campaign is required');
    find(input.campaignId);
    const draft = drafts.get(input.campaignId);
    if (!draft) fail('NOT_FOUND');
    return structuredClone(draft);
  },
  cloneCampaign(input: Rec): CampaignDraft {
    const name = String(input.name ?? '').trim();
    if (!String(input.campaignId ?? '').trim() || !name || [...name].length > 120) {
      fail('VALIDATION_ERROR', 'a campaign and clone name up to 120 characters are required');
    }
    const source = campaignFake.getCampaignDraft(input);
    const id = newId('cmp');
    const copy: CampaignDraft = { ...source, id, name, variants: source.variants.map((v) => ({ ...v, id: newId('var') })) };
    drafts.set(id, copy);
    campaignList.unshift(summary(copy, undefined));
    return structuredClone(copy);
  },
  deleteCampaign(input: Rec): null {
    requireConfirmed(input);
    const campaign = find(input.campaignId);
    if (campaign.status === 'running') fail('CONFLICT', 'wait for the campaign to pause before deleting it');
    campaignList.splice(campaignList.indexOf(campaign), 1);
    drafts.delete(campaign.id);
    return null;
  },
};
