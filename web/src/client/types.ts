// Records exchanged with the core. Only the fields the interface reads are typed strictly;
// records owned by pages that are still placeholders stay open.

export type Locale = 'en' | 'zh-CN' | 'ms-MY';
export type ThemePreference = 'system' | 'light' | 'dark';
export type DateFormat = 'system' | 'dmy' | 'mdy' | 'ymd';
export type CloseBehavior = 'tray' | 'minimize' | 'quit';

export interface Preferences {
  locale: Locale;
  theme: ThemePreference;
  currency: string;
  notifications: boolean;
  unknownConsentPolicy: string;
  dateFormat: DateFormat;
  attachmentDownloadPolicy: string;
  launchAtStartup: boolean;
  closeBehavior: CloseBehavior;
}

export interface SecurityStatusDto {
  appLockEnabled: boolean;
  isLocked: boolean;
  autoLockMinutes: number;
  lockOnMinimize: boolean;
  failedAttempts?: number;
  retryAfterSeconds: number;
  secureStorageAvailable: boolean;
  locale: Locale;
}

export interface ConfigureAppLockInput {
  pin: string;
  confirmPin: string;
  currentPin?: string;
  autoLockMinutes: number;
  lockOnMinimize: boolean;
}

export interface AccountSummary {
  id: string | null;
  displayName: string;
  identityDisplay: string | null;
  connectionState: string;
  transportType?: string;
  supportsText?: boolean;
}

export interface MessagingAccountDto {
  id: string;
  displayName: string;
  connectionState: string;
  [key: string]: unknown;
}

export interface AccountContextDto {
  activeAccountId: string | null;
  accountScope: string;
}

export interface SaveAccountContextInput {
  activeAccountId: string | null;
  accountScope: string;
}

export interface PlatformCapabilities {
  localNotifications: boolean;
  launchAtStartup: boolean;
  windowCloseBehavior: boolean;
  [key: string]: boolean;
}

export interface AppSnapshot {
  workspaceName: string;
  preferences: Preferences;
  counts: { contacts: number; activeCampaigns: number; recentFailures: number };
  account: AccountSummary;
  accountContext: AccountContextDto;
  accounts: MessagingAccountDto[];
  platform: PlatformCapabilities;
  database: { status: string; [key: string]: unknown };
  recovery?: unknown;
}

export interface Page<T> {
  data: T[];
  total: number;
  page: number;
  pageSize: number;
}

export type JobStatus = 'pending' | 'running' | 'paused' | 'completed' | 'failed' | 'cancelled';
export type JobStatusFilter = 'all' | JobStatus;

export interface JobDto {
  id: string;
  jobType: string;
  status: JobStatus | string;
  priority: number;
  progressCurrent: number;
  progressTotal: number;
  progressMessageKey: string | null;
  scheduledAt: number | null;
  startedAt: number | null;
  completedAt: number | null;
  attemptCount: number;
  maxAttempts: number;
  pauseRequested: boolean;
  cancelRequested: boolean;
  lastErrorCode: string | null;
  lastErrorDetailSafe: string | null;
  lastErrorRetryable: boolean | null;
  checkpointSequence: number;
  createdAt: number;
  updatedAt: number;
}

export interface JobSummaryDto {
  active: number;
  pending: number;
  running: number;
  paused: number;
  failed: number;
  completed: number;
}

export interface JobPage extends Page<JobDto> {
  summary: JobSummaryDto;
}

export interface JobQuery {
  status?: JobStatusFilter | null;
  jobType?: string | null;
  page: number;
  pageSize: number;
}

export type JobAction = 'pause' | 'resume' | 'retry' | 'cancel';

export interface AppNotificationDto {
  id: string;
  eventType: string;
  campaignId: string | null;
  campaignName: string;
  successfulCount: number;
  failedCount: number;
  occurredAt: number;
  readAt: number | null;
}

export interface AppNotificationPage extends Page<AppNotificationDto> {
  unread: number;
}

export interface AnalyticsQuery {
  rangeDays: number;
  timezoneOffsetMinutes: number;
}

export interface AttentionItemDto {
  kind: string;
  entityId: string;
  title: string;
  detail: string;
  occurredAt: number;
  urgency: string;
  route: string;
}

export interface DashboardCampaignDto {
  id: string;
  name: string;
  status: string;
  recipientCount: number;
  processedCount: number;
  acknowledgedCount: number;
  failedCount: number;
  ambiguousCount: number;
  progressPercent: number;
  scheduledAt: number | null;
}

export interface DailyAnalyticsDto {
  dayStart: number;
  newContacts: number;
  outboundAcknowledged: number;
}

export interface ActivityItemDto {
  kind: string;
  entityId: string;
  title: string;
  detail: string;
  occurredAt: number;
}

export interface DashboardAnalyticsDto {
  generatedAt: number;
  attention: { newContacts: number; activeCampaigns: number; recentFailures: number };
  attentionItems: AttentionItemDto[];
  activeCampaigns: DashboardCampaignDto[];
  trend: DailyAnalyticsDto[];
  recentActivity: ActivityItemDto[];
}

export interface UpdateStatusDto {
  state: string;
  currentVersion: string;
  latestVersion: string | null;
  updateAvailable: boolean;
  ignored: boolean;
  publishedAt: string | null;
  lastCheckedAt: number | null;
  notes: { added: string[]; updated: string[]; fixed: string[] };
  [key: string]: unknown;
}

export interface ContactSyncPeer {
  appId: string;
  name: string;
  detected: boolean;
  enabled: boolean;
}

export interface ContactSyncStatus {
  supported?: boolean;
  mode: 'manual' | 'live';
  lastSyncAt: number | null;
  lastError: string | null;
  peers: ContactSyncPeer[];
}

export interface ContactSyncResult {
  published: number;
  applied: number;
  archived: number;
  deleted: number;
  skipped: number;
  completedAt: number;
}

export type AiProvider = 'openai' | 'claude' | 'gemini';

export interface AiProviderSettingsDto {
  provider: AiProvider;
  enabled: boolean;
  configured: boolean;
  model: string;
  [key: string]: unknown;
}

export interface SaveAiProviderSettingsInput {
  provider: AiProvider;
  enabled: boolean;
  model: string;
  apiKey?: string;
}

/** Argument records that the owning pages build and the client passes through unchanged. */
export type ArgRecord = Record<string, unknown>;
