import type {
  AppNotificationDto,
  JobDto,
  MessagingAccountDto,
  Preferences,
  UpdateStatusDto,
} from '../client/types';

const now = Date.now();
const minutes = (n: number) => now - n * 60_000;
const hours = (n: number) => now - n * 3_600_000;
const days = (n: number) => now - n * 86_400_000;

export const defaultPreferences: Preferences = {
  locale: 'en',
  theme: 'system',
  currency: 'MYR',
  notifications: false,
  unknownConsentPolicy: 'exclude',
  dateFormat: 'system',
  attachmentDownloadPolicy: 'manual',
  launchAtStartup: false,
  closeBehavior: 'tray',
};

export const sampleAccounts: MessagingAccountDto[] = [
  {
    id: 'acc-kl-retail',
    displayName: 'Kedai Bunga Seri',
    identityDisplay: 'Kedai Bunga Seri · +60 12-345 6789',
    connectionState: 'connected',
    transportType: 'meta_cloud',
    lastConnectedAt: Date.now() - 3_600_000,
    lastErrorCode: null,
    adapterAvailable: true,
    capabilities: { supportsText: true, supportsImages: true, supportsVideo: true, supportsDocuments: true, supportsVoice: true, supportsGroupMessages: false, supportsBackgroundReceive: false, supportsReadActions: false, supportsProfileLookup: false },
    metaCloud: { wabaId: '102030405', phoneNumberId: '506070809', graphApiVersion: 'v24.0' },
  },
  {
    id: 'acc-penang',
    displayName: 'Seri Penang Outlet',
    identityDisplay: 'Seri Penang Outlet · +60 4-261 8800',
    connectionState: 'expired',
    transportType: 'meta_cloud',
    lastConnectedAt: Date.now() - 86_400_000 * 3,
    lastErrorCode: 'AUTHENTICATION_REQUIRED',
    adapterAvailable: true,
    capabilities: { supportsText: true, supportsImages: true, supportsVideo: true, supportsDocuments: true, supportsVoice: true, supportsGroupMessages: false, supportsBackgroundReceive: false, supportsReadActions: false, supportsProfileLookup: false },
    metaCloud: { wabaId: '102030406', phoneNumberId: '506070810', graphApiVersion: 'v24.0' },
  },
];

export const sampleNotifications: AppNotificationDto[] = [
  {
    id: 'ntf-1',
    eventType: 'campaign_completed',
    campaignId: 'cmp-raya',
    campaignName: 'Hari Raya bouquet offer',
    successfulCount: 412,
    failedCount: 6,
    occurredAt: minutes(18),
    readAt: null,
  },
  {
    id: 'ntf-2',
    eventType: 'campaign_started',
    campaignId: 'cmp-weekend',
    campaignName: 'Weekend restock alert',
    successfulCount: 0,
    failedCount: 0,
    occurredAt: hours(2),
    readAt: null,
  },
  {
    id: 'ntf-3',
    eventType: 'campaign_failed',
    campaignId: 'cmp-vip',
    campaignName: 'VIP early access',
    successfulCount: 38,
    failedCount: 51,
    occurredAt: days(1),
    readAt: days(1) + 3_600_000,
  },
];

const job = (partial: Partial<JobDto> & Pick<JobDto, 'id' | 'jobType' | 'status'>): JobDto => ({
  priority: 10,
  progressCurrent: 0,
  progressTotal: 0,
  progressMessageKey: null,
  scheduledAt: null,
  startedAt: null,
  completedAt: null,
  attemptCount: 0,
  maxAttempts: 3,
  pauseRequested: false,
  cancelRequested: false,
  lastErrorCode: null,
  lastErrorDetailSafe: null,
  lastErrorRetryable: null,
  checkpointSequence: 0,
  createdAt: hours(3),
  updatedAt: minutes(4),
  ...partial,
});

export const sampleJobs: JobDto[] = [
  job({ id: 'job-send', jobType: 'campaign_send', status: 'running', progressCurrent: 214, progressTotal: 380, attemptCount: 1, maxAttempts: 5, checkpointSequence: 12, startedAt: minutes(9), updatedAt: minutes(1) }),
  job({ id: 'job-import', jobType: 'contact_import', status: 'paused', progressCurrent: 700, progressTotal: 1200, attemptCount: 1, checkpointSequence: 7, pauseRequested: false, updatedAt: minutes(25) }),
  job({ id: 'job-backup', jobType: 'backup', status: 'pending', scheduledAt: now + 15 * 60_000, attemptCount: 1, lastErrorCode: 'FILESYSTEM_ERROR', updatedAt: minutes(12) }),
  job({ id: 'job-export', jobType: 'data_export', status: 'failed', progressCurrent: 3, progressTotal: 9, attemptCount: 3, checkpointSequence: 2, lastErrorCode: 'DATABASE_BUSY', updatedAt: hours(5) }),
  job({ id: 'job-retention', jobType: 'retention', status: 'completed', progressCurrent: 1, progressTotal: 1, attemptCount: 1, completedAt: days(1), updatedAt: days(1) }),
];

export const defaultUpdateStatus: UpdateStatusDto = {
  state: 'available',
  currentVersion: '1.1.5',
  latestVersion: '1.2.0',
  updateAvailable: true,
  ignored: false,
  channel: 'stable',
  publishedAt: '2026-05-01 10:00:00',
  lastCheckedAt: hours(6),
  downloadPageUrl: 'https://parlivo.tolvane.com/download',
  errorCode: null,
  notes: {
    added: ['Occasion previews for the next 90 days', 'Malay texts for the campaign editor'],
    updated: ['Faster contact search on large workspaces'],
    fixed: ['Paused campaigns keep their audience after a restart'],
  },
};

export function sampleTrend() {
  const values = [42, 88, 61, 130, 96, 154, 118];
  const start = new Date();
  start.setHours(0, 0, 0, 0);
  return values.map((outboundAcknowledged, index) => ({
    dayStart: start.getTime() - (6 - index) * 86_400_000,
    newContacts: [3, 5, 2, 9, 4, 7, 6][index],
    outboundAcknowledged,
  }));
}

export const sampleAnalytics = () => ({
  generatedAt: Date.now(),
  attention: { newContacts: 36, activeCampaigns: 3, recentFailures: 6 },
  attentionItems: [
    { kind: 'campaign', entityId: 'cmp-vip', title: 'VIP early access', detail: '51 recipients failed', occurredAt: days(1), urgency: 'urgent', route: 'campaigns' },
    { kind: 'campaign', entityId: 'cmp-cny', title: 'Chinese New Year greetings', detail: 'Template paused by Meta', occurredAt: days(3), urgency: 'high', route: 'campaigns' },
  ],
  activeCampaigns: [
    { id: 'cmp-weekend', name: 'Weekend restock alert', status: 'running', recipientCount: 380, processedCount: 214, acknowledgedCount: 209, failedCount: 5, ambiguousCount: 0, progressPercent: 56, scheduledAt: null },
    { id: 'cmp-mothers', name: "Mother's Day pre-order", status: 'scheduled', recipientCount: 1240, processedCount: 0, acknowledgedCount: 0, failedCount: 0, ambiguousCount: 0, progressPercent: 0, scheduledAt: now + 2 * 86_400_000 },
    { id: 'cmp-loyalty', name: 'Loyalty points reminder', status: 'paused', recipientCount: 96, processedCount: 40, acknowledgedCount: 38, failedCount: 2, ambiguousCount: 0, progressPercent: 42, scheduledAt: null },
  ],
  trend: sampleTrend(),
  recentActivity: [
    { kind: 'contact_created', entityId: 'ct-1', title: 'Nur Aisyah binti Rahman', detail: 'Seri Florist', occurredAt: minutes(35) },
    { kind: 'campaign_activity', entityId: 'cmp-weekend', title: 'Weekend restock alert', detail: 'campaign_started', occurredAt: hours(2) },
    { kind: 'contact_created', entityId: 'ct-2', title: 'Tan Wei Ming', detail: '', occurredAt: hours(7) },
    { kind: 'campaign_activity', entityId: 'cmp-raya', title: 'Hari Raya bouquet offer', detail: 'campaign_completed', occurredAt: days(1) },
  ],
});
