// Records exchanged with the core. Results are inferred from the schema table that the result
// check validates against real answers (contract/schemas.ts); argument records stay hand-written.
import type { z } from 'zod';
import type * as S from './contract/schemas';

export type Locale = 'en' | 'zh-CN' | 'ms-MY';
export type ThemePreference = 'system' | 'light' | 'dark';
export type DateFormat = 'system' | 'dmy' | 'mdy' | 'ymd';
export type CloseBehavior = 'tray' | 'minimize' | 'quit';

export type Preferences = z.infer<typeof S.preferencesSchema>;
export type SecurityStatusDto = z.infer<typeof S.securityStatusSchema>;
export type AccountSummary = z.infer<typeof S.accountSummarySchema>;
export type MessagingAccountDto = z.infer<typeof S.messagingAccountSchema>;
export type MessagingAccountRecord = z.infer<typeof S.messagingAccountRecordSchema>;
export type AccountDiagnosticsDto = z.infer<typeof S.accountDiagnosticsSchema>;
export type AccountSendingHealthDto = z.infer<typeof S.accountSendingHealthSchema>;
export type AccountContextDto = z.infer<typeof S.accountContextSchema>;
export type AppSnapshot = z.infer<typeof S.appSnapshotSchema>;
export type PlatformCapabilities = AppSnapshot['platform'];
export type BackgroundStatusDto = z.infer<typeof S.backgroundStatusSchema>;
export type RecoveryReportDto = z.infer<typeof S.recoveryReportSchema>;
export type AppExitDto = z.infer<typeof S.appExitSchema>;
export type JobDto = z.infer<typeof S.jobSchema>;
export type JobStatus = JobDto['status'];
export type JobStatusFilter = 'all' | JobStatus;
export type JobPage = z.infer<typeof S.jobPageSchema>;
export type JobSummaryDto = JobPage['summary'];
export type AppNotificationDto = z.infer<typeof S.appNotificationSchema>;
export type AppNotificationPage = z.infer<typeof S.notificationPageSchema>;
export type DashboardAnalyticsDto = z.infer<typeof S.dashboardAnalyticsSchema>;
export type AttentionItemDto = DashboardAnalyticsDto['attentionItems'][number];
export type DashboardCampaignDto = DashboardAnalyticsDto['activeCampaigns'][number];
export type DailyAnalyticsDto = DashboardAnalyticsDto['trend'][number];
export type ActivityItemDto = DashboardAnalyticsDto['recentActivity'][number];
export type UpdateStatusDto = z.infer<typeof S.updateStatusSchema>;
export type ContactSyncStatus = z.infer<typeof S.contactSyncStatusSchema>;
export type ContactSyncPeer = ContactSyncStatus['peers'][number];
export type ContactSyncResult = z.infer<typeof S.contactSyncResultSchema>;
export type AiProvider = z.infer<typeof S.aiProviderSchema>;
export type AiProviderSettingsDto = z.infer<typeof S.aiProviderSettingsSchema>;

export interface ConfigureAppLockInput {
  pin: string;
  confirmPin: string;
  currentPin?: string;
  autoLockMinutes: number;
  lockOnMinimize: boolean;
}

export interface SaveAccountContextInput {
  activeAccountId: string | null;
  accountScope: string;
}

export interface Page<T> {
  data: T[];
  total: number;
  page: number;
  pageSize: number;
}

export interface JobQuery {
  status?: JobStatusFilter | null;
  jobType?: string | null;
  page: number;
  pageSize: number;
}

export type JobAction = 'pause' | 'resume' | 'retry' | 'cancel';

export interface AnalyticsQuery {
  rangeDays: number;
  timezoneOffsetMinutes: number;
}

export interface SaveAiProviderSettingsInput {
  provider: AiProvider;
  enabled: boolean;
  model: string;
  apiKey?: string;
}

/** Argument records that the owning pages build and the client passes through unchanged. */
export type ArgRecord = Record<string, unknown>;
