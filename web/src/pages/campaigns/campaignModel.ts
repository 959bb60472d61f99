// Rules of the campaigns list: progress, tones, which row buttons show, the clone name and
// how answers change the rows shown.
import type { Tone } from '../../shared/StatusPill';
import type { CampaignDto, CampaignReportSummary, VariantMetric } from './campaignTypes';
import { isLocalExclusion } from '../reports/metaErrors';

export const CAMPAIGN_POLL_MS = 2_000;
export const CAMPAIGN_LIST_SIZE = 25;
export const CLONE_NAME_LIMIT = 120;

export const campaignStatuses = ['draft', 'scheduled', 'running', 'paused', 'completed', 'cancelled', 'failed'] as const;

/** Text keys of the campaign statuses. */
export const statusKeys: Readonly<Record<string, string>> = {
  draft: 'campaigns.status.draft',
  scheduled: 'campaigns.status.scheduled',
  running: 'campaigns.status.running',
  paused: 'campaigns.status.paused',
  completed: 'campaigns.status.completed',
  cancelled: 'campaigns.status.cancelled',
  failed: 'campaigns.status.failed',
};

export const sourceKeys: Readonly<Record<string, string>> = {
  all_contacts: 'campaigns.source.all_contacts',
  selected_contacts: 'campaigns.source.selected_contacts',
  list: 'campaigns.source.list',
  tag: 'campaigns.source.tag',
  segment: 'campaigns.source.segment',
  import_session: 'campaigns.source.import_session',
  paste: 'campaigns.source.paste',
  lead_source: 'campaigns.source.lead_source',
};

export const variantModeKeys: Readonly<Record<string, string>> = {
  single: 'campaigns.variants.mode.single',
  weighted: 'campaigns.variants.mode.weighted',
  segment: 'campaigns.variants.mode.segment',
};

/** Recipient statuses; anything unknown reads as pending. */
export const recipientStatusKeys: Readonly<Record<string, string>> = {
  pending: 'campaigns.recipientStatus.pending',
  sending: 'campaigns.recipientStatus.sending',
  acknowledged: 'campaigns.recipientStatus.acknowledged',
  failed: 'campaigns.recipientStatus.failed',
  ambiguous: 'campaigns.recipientStatus.ambiguous',
  excluded: 'campaigns.recipientStatus.excluded',
};

export function statusKey(status: string): string {
  return statusKeys[status] ?? `campaigns.status.${status}`;
}

export function recipientStatusKey(status: string): string {
  return recipientStatusKeys[status] ?? recipientStatusKeys.pending;
}

/** Source text key, or none when the campaign has no source yet. */
export function sourceKey(sourceType: string | null | undefined): string {
  if (!sourceType) return 'campaigns.sourceNotSet';
  return sourceKeys[sourceType] ?? `campaigns.source.${sourceType}`;
}

export function variantModeKey(mode: string): string {
  return variantModeKeys[mode] ?? `campaigns.variants.mode.${mode}`;
}

/** Tone of a campaign status in the campaigns list and the report list. */
export function listStatusTone(status: string): Tone {
  if (status === 'completed') return 'success';
  if (status === 'failed') return 'danger';
  if (status === 'running') return 'info';
  return 'warning';
}

/** Tone of a campaign, run or recipient status inside a report. */
export function reportStatusTone(status: string): Tone {
  if (status === 'completed') return 'success';
  if (status === 'failed' || status === 'cancelled') return 'danger';
  if (status === 'running') return 'info';
  return 'warning';
}

/**
 * Tone of a recipient's outcome in a report. A recipient Meta accepted counts towards the
 * "Accepted" total beside it, so it reads as done, not as a warning; only an outcome that
 * is unknown (ambiguous) asks for attention.
 */
export function recipientStatusTone(status: string): Tone {
  if (status === 'acknowledged') return 'success';
  if (status === 'failed') return 'danger';
  if (status === 'ambiguous') return 'warning';
  if (status === 'excluded') return 'neutral';
  return 'info';
}

/** Whole per cent of `part` over `total`; 0 without a total, never above 100. */
export function percent(part: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.min(100, Math.max(0, Math.round((part / total) * 100)));
}

/**
 * Submission progress of a row: settled recipients over all. The list's counts name the accepted
 * and the failed ones but not those this device left out at send time (the guards settled them
 * without a send), so a completed campaign, which has none left to send, is whole.
 */
export function progressPercent(row: Pick<CampaignDto, 'accepted' | 'failed' | 'totalRecipients' | 'status'>): number {
  if (row.status === 'completed' && row.totalRecipients > 0) return 100;
  return percent(row.accepted + row.failed, row.totalRecipients);
}

/** Progress of a report entry: every recipient no longer waiting or being sent, the excluded ones included. */
export function reportProgressPercent(
  entry: Pick<CampaignReportSummary, 'acknowledged' | 'failed' | 'ambiguous' | 'excludedAtSend'> & { campaign: Pick<CampaignDto, 'totalRecipients'> },
): number {
  return percent(entry.acknowledged + entry.failed + entry.ambiguous + entry.excludedAtSend, entry.campaign.totalRecipients);
}

export type SafetyState = 'attention' | 'completed' | 'guarded';

/** A recipient this device left out at send time needs no attention: the guards did their work. */
export function safetyState(row: Pick<CampaignDto, 'failed' | 'lastErrorCode' | 'status' | 'accepted'>): SafetyState {
  if (row.failed > 0 || (row.lastErrorCode && !isLocalExclusion(row.lastErrorCode))) return 'attention';
  if (row.status === 'completed' && row.accepted > 0) return 'completed';
  return 'guarded';
}

export interface RowButtons {
  edit: boolean;
  viewDetails: boolean;
  variantReport: boolean;
  viewReport: boolean;
  restart: boolean;
  pauseResume: 'pause' | 'resume' | null;
}

export function rowButtons(row: Pick<CampaignDto, 'status' | 'variantCount'>): RowButtons {
  const s = row.status;
  return {
    edit: s === 'draft' || s === 'scheduled',
    viewDetails: ['completed', 'cancelled', 'paused', 'failed'].includes(s),
    variantReport: row.variantCount > 0,
    viewReport: ['completed', 'running', 'paused', 'failed', 'cancelled'].includes(s),
    restart: ['completed', 'failed', 'cancelled'].includes(s),
    pauseResume: s === 'paused' ? 'resume' : s === 'running' || s === 'scheduled' ? 'pause' : null,
  };
}

/**
 * Name of a copy: the source name cut so that the name, one space and the suffix stay within
 * the core's 120 characters (counted as the core counts them, by code point).
 */
export function cloneName(name: string, suffix: string, limit = CLONE_NAME_LIMIT): string {
  const keep = Math.max(1, limit - Array.from(suffix).length - 1);
  const head = Array.from(name).slice(0, keep).join('').trimEnd();
  return `${head} ${suffix}`;
}

/** The returned row first, any older copy of it removed. */
export function upsertRow(rows: CampaignDto[], row: CampaignDto): CampaignDto[] {
  return [row, ...rows.filter((item) => item.id !== row.id)];
}

/** The account filter of the list: the active account only when the scope says so. */
export function listAccountFilter(context: { accountScope: string; activeAccountId: string | null } | null | undefined): string | undefined {
  if (context?.accountScope === 'active' && context.activeAccountId) return context.activeAccountId;
  return undefined;
}

/** The small line under a variant's name: its share in weighted mode, else its segment. */
export function variantShareText(variant: Pick<VariantMetric, 'allocation' | 'segmentName'>, mode: string, fallback: string): string {
  if (mode === 'weighted') return `${variant.allocation}%`;
  return variant.segmentName ?? fallback;
}
