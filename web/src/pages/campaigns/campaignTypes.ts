// Campaign records as the core exchanges them. The contract table types these answers once the
// core's schemas exist; until then the pages read them through these shapes.
import type { MetaTemplateConfig } from '../../shared/meta-template-model';

export type CampaignStatus = 'draft' | 'scheduled' | 'running' | 'paused' | 'completed' | 'cancelled' | 'failed';

export interface CampaignRecurrence {
  enabled: boolean;
  interval: number;
  unit: string;
  monthDay?: number | null;
}

export interface CampaignDto {
  id: string;
  accountId: string;
  accountName: string;
  lastErrorCode: string | null;
  name: string;
  status: CampaignStatus | string;
  messageBody: string;
  sourceType: string | null;
  scheduledAt: number | null;
  totalRecipients: number;
  accepted: number;
  failed: number;
  excluded: number;
  variantMode: string;
  variantCount: number;
  jobId: string | null;
  createdAt: number;
  updatedAt: number;
  recurrence: CampaignRecurrence;
  nextRestartAt: number | null;
  currentRunNumber: number;
}

export interface CampaignPage {
  data: CampaignDto[];
  total: number;
  page: number;
  pageSize: number;
}

export interface CampaignFilters {
  consentState?: string | null;
  consentStates?: string[];
  leadSourceIds?: string[];
  tagIds?: string[];
  preferredLanguage?: string | null;
  countryCallingCode?: string | null;
  customerType?: string | null;
}

export interface CampaignSource {
  sourceType: string;
  entityId?: string | null;
  contactIds?: string[];
  pastedRecipients?: Array<{ destination?: string; displayName?: string; variables?: Record<string, string> }>;
  filters?: CampaignFilters;
}

export interface CampaignVariantInput {
  id: string;
  name: string;
  body: string;
  allocation: number;
  segmentId?: string | null;
}

export interface CampaignDraftInput {
  id?: string | null;
  accountId: string;
  name: string;
  messageBody: string;
  deliveryMode?: string;
  metaTemplateName?: string | null;
  metaTemplateLanguage?: string | null;
  metaTemplateConfig?: Partial<MetaTemplateConfig> | null;
  unknownConsentPolicy: string;
  missingValueBehavior: string;
  attachmentId?: string | null;
  variantMode: string;
  variants?: CampaignVariantInput[];
  source: CampaignSource;
  recurrence?: Partial<CampaignRecurrence>;
}

export interface EligibilitySummary {
  total: number;
  eligible: number;
  unknownConsent: number;
  optedOut: number;
  suppressed: number;
  invalid: number;
  duplicates: number;
}

export interface CampaignRecipientPreview {
  destination: string;
  displayName: string;
  consent: string;
  exclusionReason: string | null;
  variantId: string | null;
  variantName: string | null;
  renderedBody: string;
}

export interface CampaignPreview {
  summary: EligibilitySummary;
  included: number;
  excluded: number;
  canFinalize: boolean;
  blockReasons: string[];
  unassigned: number;
  variants: Array<{ id: string; name: string; assigned: number }>;
  recipients: CampaignRecipientPreview[];
}

export interface CampaignErrorMetric {
  code: string;
  count: number;
}

export interface CampaignReportSummary {
  campaign: CampaignDto;
  reportKind: string;
  occasionRuleName: string | null;
  pending: number;
  sending: number;
  acknowledged: number;
  failed: number;
  ambiguous: number;
  excludedAtSend: number;
  attempted: number;
  runCount: number;
  startedAt: number | null;
  completedAt: number | null;
  metaTemplateName: string | null;
  metaTemplateLanguage: string | null;
  errors: CampaignErrorMetric[];
}

export interface CampaignReportRecipient {
  id: string;
  displayName: string;
  destination: string;
  consent: string;
  status: string;
  attemptCount: number;
  lastErrorCode: string | null;
  sentAt: number | null;
}

export interface CampaignRunReport {
  runNumber: number;
  status: string;
  scheduledAt: number | null;
  startedAt: number | null;
  completedAt: number;
  totalRecipients: number;
  acknowledged: number;
  failed: number;
  ambiguous: number;
  excluded: number;
}

export interface CampaignReportDetail {
  summary: CampaignReportSummary;
  recipients: CampaignReportRecipient[];
  recipientTotal: number;
  page: number;
  pageSize: number;
  runs: CampaignRunReport[];
}

export interface CampaignReportPage {
  data: CampaignReportSummary[];
  total: number;
  page: number;
  pageSize: number;
}

export interface VariantMetric {
  id: string;
  name: string;
  allocation: number;
  segmentId: string | null;
  segmentName: string | null;
  assigned: number;
  attempted: number;
  acknowledged: number;
  failed: number;
  unconfirmed: number;
  replies: number;
  optOuts: number;
}

export interface VariantRecipientMetric {
  id: string;
  displayName: string;
  destination: string;
  variantId: string;
  variantName: string;
  status: string;
  attempted: boolean;
  replied: boolean;
  optedOut: boolean;
}

export interface CampaignVariantReport {
  campaignId: string;
  campaignName: string;
  variantMode: string;
  variants: VariantMetric[];
  recipients: VariantRecipientMetric[];
  recipientTotal: number;
  page: number;
  pageSize: number;
}
