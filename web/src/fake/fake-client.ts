// Browser preview client: answers every client call from an in-memory sample workspace
// when the page runs without the shell's command bridge. Never loaded inside the shell.
import type {
  AiProviderSettingsDto,
  AppNotificationDto,
  AppSnapshot,
  ConfigureAppLockInput,
  JobAction,
  JobQuery,
  Preferences,
  SaveAiProviderSettingsInput,
  SecurityStatusDto,
  UpdateStatusDto,
} from '../client/types';
import { isValidButtonSet, isTemplateLanguage } from '../shared/meta-template-model';
import { aiProviderModels, defaultAiModel, isAiProviderModel } from '../shared/ai-provider-models';
import { fail, newId, paged, readSession, requireConfirmed, writeSession } from './errors';
import {
  defaultPreferences,
  defaultUpdateStatus,
  sampleAccounts,
  sampleAnalytics,
  sampleJobs,
  sampleNotifications,
} from './sampleData';

type Rec = Record<string, any>;

const PREFS_KEY = 'parlivo.fixture.preferences';
const CONSENT_KEY = 'parlivo.fixture.consent-settings';
const UPDATE_KEY = 'parlivo.fixture.update-state';

let preferences: Preferences = readSession(PREFS_KEY, { ...defaultPreferences });
let consentSettings = readSession(CONSENT_KEY, { unknownConsentPolicy: preferences.unknownConsentPolicy, updatedAt: Date.now() });
let updateStatus: UpdateStatusDto = readSession(UPDATE_KEY, { ...defaultUpdateStatus });
let activeAccountId: string | null = sampleAccounts[0].id;
let lockPin: string | null = null;
// Records of the data portability dialog, kept for the preview session.
const portability: { exports: Rec[]; backups: Rec[]; schedules: Rec[] } = { exports: [], backups: [], schedules: [] };
let locked = false;
let failedAttempts = 0;
let autoLockMinutes = 15;
let lockOnMinimize = true;
let notifications: AppNotificationDto[] = sampleNotifications.map((item) => ({ ...item }));
const jobs = sampleJobs.map((item) => ({ ...item }));
let ai: AiProviderSettingsDto = { provider: 'openai', enabled: false, configured: false, model: defaultAiModel('openai') };
const aiKeys = new Set<string>();

const contacts: Rec[] = [
  { id: 'ct-1', displayName: 'Nur Aisyah binti Rahman', phone: '+60123456789', email: 'aisyah@example.my', lifecycle: 'active' },
  { id: 'ct-2', displayName: 'Tan Wei Ming', phone: '+60162223344', email: null, lifecycle: 'active' },
  { id: 'ct-3', displayName: 'Priya Nair', phone: '+60197778899', email: 'priya@example.my', lifecycle: 'active' },
];
const tags: Rec[] = [
  { id: 'tag-vip', name: 'VIP', category: 'Loyalty', color: '#087b2b', contactCount: 48 },
  { id: 'tag-kl', name: 'Kuala Lumpur', category: null, color: '#1459a6', contactCount: 212 },
];
const campaigns: Rec[] = sampleAnalytics().activeCampaigns.map((item) => ({ ...item }));
const templates: Rec[] = [];
const occasions: Rec[] = [];

const consentRecords: Rec[] = [];
const suppressions: Rec[] = [];

function accountName(accountId: string): string {
  return sampleAccounts.find((a) => a.id === accountId)?.displayName ?? accountId;
}

/** The preview keeps "+" and digits; the core's full check runs only in the application. */
function previewDestination(destination: unknown): string {
  const cleaned = String(destination ?? '').trim().replace(/[\s()-]/g, '');
  if (!/^\+\d{7,31}$/.test(cleaned)) fail('VALIDATION_ERROR');
  return cleaned;
}

function upsertSuppression(input: Rec, reason: string, source: string): Rec {
  const destination = previewDestination(input.destination);
  const contact = contacts.find((c) => c.id === input.contactId);
  const now = Date.now();
  let entry = suppressions.find((s) => s.accountId === input.accountId && s.normalizedDestination === destination);
  if (!entry) {
    entry = { id: newId('sup'), accountId: input.accountId, accountName: accountName(input.accountId), normalizedDestination: destination, reversalCount: 0 };
    suppressions.unshift(entry);
  }
  Object.assign(entry, {
    contactId: contact?.id ?? entry.contactId ?? null,
    contactName: contact?.displayName ?? entry.contactName ?? null,
    reason, source, createdAt: now, updatedAt: now, removedAt: null,
  });
  return entry;
}

function consentDashboard(query: Rec): Rec {
  const page = query?.page ?? 1;
  const pageSize = query?.pageSize ?? 50;
  const listed = suppressions
    .filter((s) => query?.includeRemoved || s.removedAt === null)
    .sort((a, b) => Number(a.removedAt !== null) - Number(b.removedAt !== null) || b.updatedAt - a.updatedAt);
  const active = suppressions.filter((s) => s.removedAt === null);
  const byState = (state: string) => contacts.filter((c) => (c.consentState ?? 'unknown') === state).length;
  const start = (page - 1) * pageSize;
  return {
    settings: { ...consentSettings },
    summary: {
      unknown: byState('unknown'), optedIn: byState('opted_in'), optedOut: byState('opted_out'),
      activeSuppressions: active.length,
      optOutSuppressions: active.filter((s) => s.reason === 'opt_out').length,
      doNotContactSuppressions: active.filter((s) => s.reason === 'do_not_contact').length,
      hardFailureSuppressions: active.filter((s) => s.reason === 'hard_failure').length,
    },
    consentRecords: consentRecords.slice(start, start + pageSize).map((r) => ({ ...r })),
    suppressions: listed.slice(start, start + pageSize).map((s) => ({ ...s })),
    totalConsentRecords: consentRecords.length,
    totalSuppressions: listed.length,
    page,
    pageSize,
  };
}

function status(): SecurityStatusDto {
  return {
    appLockEnabled: lockPin !== null,
    isLocked: lockPin !== null && locked,
    autoLockMinutes,
    lockOnMinimize,
    failedAttempts,
    retryAfterSeconds: failedAttempts >= 5 ? 30 : 0,
    secureStorageAvailable: true,
    locale: preferences.locale,
  };
}

const validPin = (pin: unknown) => typeof pin === 'string' && /^[0-9]{6,12}$/.test(pin);

function snapshot(): AppSnapshot {
  const account = sampleAccounts.find((item) => item.id === activeAccountId);
  return {
    workspaceName: 'Local workspace',
    preferences: { ...preferences },
    counts: { contacts: contacts.length, activeCampaigns: campaigns.length, recentFailures: 6 },
    account: account
      ? {
          id: account.id,
          displayName: account.displayName,
          identityDisplay: (account.identityDisplay as string) ?? null,
          connectionState: account.connectionState,
          transportType: 'meta_cloud',
          supportsText: true,
        }
      : { id: null, displayName: '', identityDisplay: null, connectionState: 'not_configured', transportType: 'unconfigured', supportsText: false },
    accountContext: { activeAccountId, accountScope: 'active' },
    accounts: sampleAccounts.map((item) => ({ ...item })),
    platform: {
      systemTray: true,
      launchAtStartup: true,
      backgroundLongRunningJobs: true,
      localNotifications: true,
      fileSystemExport: true,
      shareSheet: false,
      biometricAuth: false,
      messagingTransportReceiveBackground: false,
      windowCloseBehavior: true,
    },
    database: { status: 'healthy' },
    recovery: null,
  };
}

function jobSummary() {
  const count = (value: string) => jobs.filter((item) => item.status === value).length;
  return {
    active: count('pending') + count('running') + count('paused'),
    pending: count('pending'),
    running: count('running'),
    paused: count('paused'),
    failed: count('failed'),
    completed: count('completed'),
  };
}

const allowedJobActions: Record<JobAction, string[]> = {
  pause: ['pending', 'running'],
  resume: ['paused'],
  cancel: ['pending', 'running', 'paused'],
  retry: ['failed'],
};

function savePrefs(next: Preferences): Preferences {
  if (!['en', 'zh-CN', 'ms-MY'].includes(next.locale)) fail('VALIDATION_ERROR');
  if (!['system', 'light', 'dark'].includes(next.theme)) fail('VALIDATION_ERROR');
  preferences = { ...defaultPreferences, ...next };
  consentSettings = { unknownConsentPolicy: preferences.unknownConsentPolicy, updatedAt: Date.now() };
  writeSession(PREFS_KEY, preferences);
  writeSession(CONSENT_KEY, consentSettings);
  return { ...preferences };
}

function storeUpdate(next: UpdateStatusDto): UpdateStatusDto {
  updateStatus = next;
  writeSession(UPDATE_KEY, updateStatus);
  return { ...updateStatus };
}

const ok = <T>(value: T) => Promise.resolve(value);
const run = <T>(fn: () => T): Promise<T> => {
  try {
    return Promise.resolve(fn());
  } catch (error) {
    return Promise.reject(error);
  }
};

function findIn(list: Rec[], id: unknown): Rec {
  const found = list.find((item) => item.id === id);
  if (!found) fail('NOT_FOUND');
  return found;
}

export const fakeSnapshot = snapshot;

export const fakeClient = {
  // Start-up, preferences and window
  bootstrap: () => ok(snapshot()),
  savePreferences: (next: Preferences) => run(() => savePrefs(next)),
  saveAccountContext: (input: Rec) =>
    run(() => {
      if (input.activeAccountId !== null) findIn(sampleAccounts, input.activeAccountId);
      activeAccountId = input.activeAccountId;
      return { activeAccountId, accountScope: input.accountScope ?? 'active' };
    }),
  runIntegrityCheck: () => ok({ status: 'healthy', checkedAt: Date.now() }),
  getBackgroundStatus: () => ok({ activeJobs: jobSummary().active }),
  hideMainWindow: () => ok(null),
  showMainWindow: () => ok(null),
  requestAppExit: () => ok({ deferred: false }),
  confirmAppExit: () => ok(null),

  // App lock, privacy and audit
  getSecurityStatus: () => ok(status()),
  configureAppLock: (input: ConfigureAppLockInput) =>
    run(() => {
      if (!validPin(input.pin) || input.pin !== input.confirmPin) fail('VALIDATION_ERROR');
      if (![0, 5, 15, 30, 60].includes(input.autoLockMinutes)) fail('VALIDATION_ERROR');
      if (lockPin !== null && input.currentPin !== lockPin) fail('AUTHENTICATION_REQUIRED');
      lockPin = input.pin;
      autoLockMinutes = input.autoLockMinutes;
      lockOnMinimize = input.lockOnMinimize;
      failedAttempts = 0;
      return status();
    }),
  disableAppLock: (input: { pin: string }) =>
    run(() => {
      if (lockPin === null || input.pin !== lockPin) fail('AUTHENTICATION_REQUIRED');
      lockPin = null;
      locked = false;
      return status();
    }),
  unlockApp: (input: { pin: string }) =>
    run(() => {
      if (lockPin !== null && input.pin !== lockPin) {
        failedAttempts += 1;
        fail('AUTHENTICATION_REQUIRED');
      }
      locked = false;
      failedAttempts = 0;
      return status();
    }),
  lockApp: () =>
    run(() => {
      if (lockPin !== null) locked = true;
      return status();
    }),
  touchSecuritySession: () =>
    run(() => {
      if (lockPin !== null && locked) fail('AUTHENTICATION_REQUIRED');
      return null;
    }),
  getPrivacyOverview: () => ok({ security: status(), storage: { databaseBytes: 4_194_304, resourceBytes: 0, scanCapped: false }, policies: [], recentRuns: [] }),
  startRetention: (input: Rec) =>
    run(() => {
      if (!(input.retentionDays >= 30 && input.retentionDays <= 3650)) fail('VALIDATION_ERROR');
      if (!input.dryRun) requireConfirmed(input);
      return { runId: newId('ret'), jobId: newId('job') };
    }),
  listAuditEvents: (query: Rec) => ok(paged([], query?.page ?? 1, query?.pageSize ?? 50)),
  exportAuditEvents: (input: Rec) =>
    ok({ fileName: `Parlivo-audit.${input?.format ?? 'csv'}`, format: input?.format ?? 'csv', rowCount: 0, byteSize: 0, truncated: false }),

  // Updates
  getUpdateStatus: () => ok({ ...updateStatus }),
  checkForUpdates: () => run(() => storeUpdate({ ...updateStatus, lastCheckedAt: Date.now() })),
  ignoreUpdateVersion: (version: string) =>
    run(() => {
      if (!updateStatus.updateAvailable || updateStatus.latestVersion !== version.replace(/^v/i, '')) fail('CONFLICT');
      return storeUpdate({ ...updateStatus, ignored: true });
    }),
  clearIgnoredUpdate: () => run(() => storeUpdate({ ...updateStatus, ignored: false })),
  openUpdateDownload: () => ok(null),

  // Data portability, jobs and dashboard
  startDataExport: (input: Rec) =>
    run(() => {
      if (!['csv', 'xlsx', 'json'].includes(input?.format)) fail('VALIDATION_ERROR');
      if (!Array.isArray(input?.fields) || input.fields.length < 1 || input.fields.length > 30)
        fail('VALIDATION_ERROR');
      const recordId = newId('exp');
      const stamp = new Date().toISOString().slice(0, 10).replace(/-/g, '');
      portability.exports.unshift({ id: recordId, format: input.format, status: 'queued', fileName: `Parlivo-contacts-${stamp}.${input.format}`,
        fields: input.fields, rowCount: 0, byteSize: 0, createdAt: Date.now(), completedAt: null });
      return { jobId: newId('job'), recordId };
    }),
  startDataBackup: (input: Rec) =>
    run(() => {
      const pass = input?.encryptionPassphrase;
      if (pass != null && (Array.from(String(pass)).length < 12 || Array.from(String(pass)).length > 256))
        fail('VALIDATION_ERROR');
      const recordId = newId('bak');
      portability.backups.unshift({ id: recordId, backupType: 'manual', status: 'queued', fileName: 'Parlivo-preview.xlqbackup',
        schemaVersion: 44, byteSize: 0, sha256: '', createdAt: Date.now(), completedAt: null, encrypted: pass != null });
      return { jobId: newId('job'), recordId };
    }),
  preflightDataRestore: (input: Rec) =>
    ok({ id: newId('rst'), fileName: 'Parlivo-preview.xlqbackup', formatVersion: 1, sourceSchemaVersion: 44, resourceCount: 0,
      byteSize: 4096, status: 'validated', encrypted: input?.encryptionPassphrase != null }),
  startDataRestore: (input: Rec) => run(() => (requireConfirmed(input), { jobId: newId('job'), recordId: input.restoreId })),
  listDataExports: () => ok(portability.exports.slice(0, 50)),
  listDataBackups: () => ok(portability.backups.slice(0, 50)),
  listBackupSchedules: () => ok([...portability.schedules]),
  saveBackupSchedule: (input: Rec) =>
    run(() => {
      if (!['daily', 'weekly'].includes(input?.frequency) || !(input?.retentionCount >= 1 && input?.retentionCount <= 30))
        fail('VALIDATION_ERROR');
      const schedule = { id: input.id ?? newId('sch'), frequency: input.frequency, destinationPath: '/preview/backups',
        retentionCount: input.retentionCount, isEnabled: input.isEnabled,
        nextRunAt: Date.now() + (input.frequency === 'weekly' ? 604_800_000 : 86_400_000), lastRunAt: null };
      portability.schedules = [schedule, ...portability.schedules.filter((s: Rec) => s.id !== schedule.id)];
      return schedule;
    }),
  getDashboardAnalytics: (query: Rec) =>
    run(() => {
      if (![7, 30, 90].includes(query?.rangeDays)) fail('VALIDATION_ERROR');
      return sampleAnalytics();
    }),
  listJobs: (query: JobQuery) =>
    run(() => {
      const filter = query.status ?? 'all';
      if (!['all', 'pending', 'running', 'paused', 'failed', 'completed', 'cancelled'].includes(filter)) fail('VALIDATION_ERROR');
      const rows = jobs.filter((item) => filter === 'all' || item.status === filter);
      return { ...paged(rows, query.page, query.pageSize), summary: jobSummary() };
    }),
  controlJob: (input: { jobId: string; action: JobAction }) =>
    run(() => {
      const target = findIn(jobs, input.jobId) as (typeof jobs)[number];
      const allowed = allowedJobActions[input.action];
      if (!allowed) fail('VALIDATION_ERROR');
      if (!allowed.includes(target.status)) fail('CONFLICT');
      const next = { pause: 'paused', resume: 'pending', cancel: 'cancelled', retry: 'pending' }[input.action];
      if (input.action === 'pause' && target.status === 'running') target.pauseRequested = true;
      else target.status = next;
      target.updatedAt = Date.now();
      return { ...target };
    }),

  // Contact import (plain failures in the preview)
  stageContactImportFile: () => Promise.reject(new Error('file import is not available in the preview')),
  stageContactImportPaste: () => Promise.reject(new Error('import is not available in the preview')),
  prepareContactImport: () => Promise.reject(new Error('import is not available in the preview')),
  previewContactImport: () => Promise.reject(new Error('import is not available in the preview')),
  setContactImportRowResolution: () => Promise.reject(new Error('import is not available in the preview')),
  startContactImport: () => Promise.reject(new Error('import is not available in the preview')),
  listContactImportSessions: () => ok([]),
  listContactDuplicates: (query: Rec) => ok(paged([], query?.page, query?.pageSize)),
  mergeContacts: (input: Rec) => run(() => (requireConfirmed(input), null)),
  downloadContactImportTemplate: () => ok(null),

  // Messaging accounts
  listMessagingAccounts: () => ok(sampleAccounts.map((item) => ({ ...item }))),
  createMessagingAccount: (input: Rec) => ok({ id: newId('acc'), connectionState: 'not_configured', ...input }),
  createMetaCloudAccount: (input: Rec) => ok({ id: newId('acc'), connectionState: 'connected', ...input }),
  connectMessagingAccount: (input: Rec) => run(() => ({ ...findIn(sampleAccounts, input.accountId) })),
  disconnectMessagingAccount: (input: Rec) => run(() => ({ ...findIn(sampleAccounts, input.accountId) })),
  reconnectMessagingAccount: (input: Rec) => run(() => ({ ...findIn(sampleAccounts, input.accountId) })),
  removeMessagingAccount: (input: Rec) => run(() => (requireConfirmed(input), findIn(sampleAccounts, input.accountId), null)),
  messagingAccountDiagnostics: (input: Rec) => run(() => ({ account: findIn(sampleAccounts, input.accountId), events: [] })),
  listAccountSendingHealth: () => ok([]),

  // Contacts, custom fields and lead sources
  listContacts: (query: Rec) => ok(paged(contacts, query?.page ?? 1, query?.pageSize ?? 25)),
  createContact: (input: Rec) => run(() => {
    const record = { id: newId('ct'), lifecycle: 'active', ...input };
    contacts.push(record);
    return record;
  }),
  getContact: (contactId: string) => run(() => ({ ...findIn(contacts, contactId) })),
  updateContact: (input: Rec) => run(() => Object.assign(findIn(contacts, input.id), input)),
  archiveContact: (input: Rec) => run(() => (requireConfirmed(input), Object.assign(findIn(contacts, input.contactId), { lifecycle: 'archived' }))),
  restoreContact: (input: Rec) => run(() => Object.assign(findIn(contacts, input.contactId), { lifecycle: 'active' })),
  trashContact: (input: Rec) => run(() => (requireConfirmed(input), Object.assign(findIn(contacts, input.contactId), { lifecycle: 'deleted' }))),
  permanentlyDeleteContact: (input: Rec) => run(() => {
    requireConfirmed(input);
    contacts.splice(contacts.indexOf(findIn(contacts, input.contactId)), 1);
    return null;
  }),
  bulkContactAction: (input: Rec) => run(() => {
    requireConfirmed(input);
    if (!Array.isArray(input.contactIds) || input.contactIds.length < 1 || input.contactIds.length > 500) fail('VALIDATION_ERROR');
    return { affected: input.contactIds.length };
  }),
  exportContacts: () => ok(null),
  listContactCustomFields: () => ok([]),
  saveContactCustomField: (input: Rec) => ok({ id: newId('fld'), isActive: true, ...input }),
  deactivateContactCustomField: (input: Rec) => run(() => (requireConfirmed(input), null)),
  restoreContactCustomField: () => ok(null),
  permanentlyDeleteContactCustomField: (input: Rec) => run(() => (requireConfirmed(input), null)),
  listLeadSources: () => ok([]),
  saveLeadSource: (input: Rec) => ok({ id: newId('src'), ...input }),
  archiveLeadSource: (input: Rec) => run(() => (requireConfirmed(input), null)),

  // Tags, notes and timeline
  listTags: (query: Rec) => ok(paged(tags, query?.page ?? 1, query?.pageSize ?? 50)),
  saveTag: (input: Rec) => run(() => {
    if (!String(input.name ?? '').trim() || !/^#[0-9a-fA-F]{6}$/.test(String(input.color ?? ''))) fail('VALIDATION_ERROR');
    if (tags.some((tag) => tag.id !== input.id && String(tag.name).toLowerCase() === String(input.name).toLowerCase())) fail('CONFLICT');
    const record = { id: input.id ?? newId('tag'), contactCount: 0, ...input };
    tags.push(record);
    return record;
  }),
  deleteTag: (input: Rec) => run(() => {
    requireConfirmed(input);
    tags.splice(tags.indexOf(findIn(tags, input.id)), 1);
    return null;
  }),
  changeTagMembership: (input: Rec) => run(() => {
    requireConfirmed(input);
    if (!Array.isArray(input.contactIds) || input.contactIds.length < 1 || input.contactIds.length > 500) fail('VALIDATION_ERROR');
    return { ...findIn(tags, input.collectionId) };
  }),
  listTagContacts: (query: Rec) => ok(paged([], query?.page ?? 1, query?.pageSize ?? 50)),
  listTimeline: () => ok({ data: [], hasMore: false, nextBeforeOccurredAt: null, nextBeforeId: null }),
  createNote: (input: Rec) => ok({ id: newId('note'), isPinned: false, createdAt: Date.now(), ...input }),
  updateNote: (input: Rec) => ok({ ...input, updatedAt: Date.now() }),
  setNotePinned: (input: Rec) => ok({ ...input }),
  deleteNote: (input: Rec) => run(() => (requireConfirmed(input), null)),
  restoreNote: () => ok(null),

  // Templates and AI drafting
  listReplyTemplates: (query: Rec) => ok({ ...paged(templates, query?.page ?? 1, query?.pageSize ?? 25), categories: [] }),
  saveReplyTemplate: (input: Rec) => run(() => {
    if (!String(input.body ?? '').trim()) fail('VALIDATION_ERROR');
    if (input.languageCode !== undefined && !isTemplateLanguage(input.languageCode)) fail('VALIDATION_ERROR');
    if (Array.isArray(input.metaConfig?.buttons) && !isValidButtonSet(input.metaConfig.buttons)) fail('VALIDATION_ERROR');
    const record = { id: input.id ?? newId('tpl'), ...input };
    templates.push(record);
    return record;
  }),
  syncMetaTemplates: () => ok({ imported: 0, updated: 0 }),
  submitMetaTemplate: (input: Rec) => ok({ ...input, metaStatus: 'PENDING' }),
  updateTemplateMapping: (input: Rec) => ok({ ...input }),
  archiveReplyTemplate: (input: Rec) => run(() => (requireConfirmed(input), null)),
  deleteReplyTemplate: (input: Rec) => run(() => (requireConfirmed(input), null)),
  previewReplyTemplate: (input: Rec) => ok({ text: String(input.body ?? '') }),
  listReusableAttachments: () => ok([]),
  importReusableAttachment: () => ok(null),
  getAiProviderSettings: () => ok({ ...ai }),
  saveAiProviderSettings: (input: SaveAiProviderSettingsInput) => run(() => {
    const model = input.model || aiProviderModels[input.provider]?.[0]?.id;
    if (!model || !isAiProviderModel(input.provider, model)) fail('VALIDATION_ERROR');
    if (input.apiKey) aiKeys.add(input.provider);
    if (input.enabled && !aiKeys.has(input.provider)) fail('VALIDATION_ERROR');
    ai = { provider: input.provider, enabled: input.enabled, model, configured: aiKeys.has(input.provider) };
    return { ...ai };
  }),
  removeAiProviderCredentials: () => run(() => {
    aiKeys.delete(ai.provider);
    ai = { ...ai, enabled: false, configured: false };
    return { ...ai };
  }),
  generateAiTemplate: () => run(() => {
    if (!ai.enabled || !ai.configured) fail('CONFLICT');
    return { name: 'seasonal_greeting', body: 'Hi {{1}}, our new seasonal collection has arrived.', category: 'marketing' };
  }),

  // Campaigns and reports
  listCampaigns: (query: Rec) => ok(paged(campaigns, query?.page ?? 1, query?.pageSize ?? 25)),
  previewCampaign: () => ok({ eligible: 0, excluded: [], samples: [] }),
  saveCampaignDraft: (input: Rec) => ok({ id: input.id ?? newId('cmp'), status: 'draft', ...input }),
  getCampaignDraft: (input: Rec) => run(() => ({ ...findIn(campaigns, input.campaignId) })),
  finalizeCampaign: (input: Rec) => ok({ id: input.id ?? newId('cmp'), status: 'scheduled' }),
  controlCampaign: (input: Rec) => run(() => ({ ...findIn(campaigns, input.campaignId) })),
  cloneCampaign: (input: Rec) => run(() => ({ ...findIn(campaigns, input.campaignId), id: newId('cmp'), name: input.name, status: 'draft' })),
  deleteCampaign: (input: Rec) => run(() => {
    requireConfirmed(input);
    campaigns.splice(campaigns.indexOf(findIn(campaigns, input.campaignId)), 1);
    return null;
  }),
  listCampaignReports: (query: Rec) => ok(paged([], query?.page ?? 1, query?.pageSize ?? 25)),
  getCampaignReport: (query: Rec) => run(() => ({ campaign: findIn(campaigns, query.campaignId), recipients: paged([], query.page, query.pageSize) })),
  refreshPausedCampaignAudience: (input: Rec) => run(() => ({ ...findIn(campaigns, input.campaignId) })),
  removePausedCampaignRecipient: (input: Rec) => run(() => ({ ...findIn(campaigns, input.campaignId) })),
  getCampaignVariantReport: (query: Rec) => run(() => ({ campaign: findIn(campaigns, query.campaignId), variants: [] })),

  // Notifications
  listNotifications: (query: Rec) =>
    ok({
      ...paged(notifications, query?.page ?? 1, query?.pageSize ?? 20),
      unread: notifications.filter((item) => item.readAt === null).length,
    }),
  markNotificationRead: (input: Rec) => run(() => {
    const item = findIn(notifications, input.notificationId) as AppNotificationDto;
    item.readAt = item.readAt ?? Date.now();
    return { ...item };
  }),
  markAllNotificationsRead: () => run(() => {
    const now = Date.now();
    notifications = notifications.map((item) => ({ ...item, readAt: item.readAt ?? now }));
    return null;
  }),
  clearNotifications: () => run(() => {
    notifications = [];
    return null;
  }),

  // Occasions
  listOccasions: (query: Rec) => ok({ ...paged(occasions, query?.page ?? 1, query?.pageSize ?? 25), summary: { active: 0, next30Days: 0, attention: 0 } }),
  getOccasion: (input: Rec) => run(() => ({ ...findIn(occasions, input.id) })),
  saveOccasion: (input: Rec) => ok({ id: input.id ?? newId('occ'), status: 'draft', ...input }),
  previewOccasion: () => ok({ eligible: 0, excluded: 0, upcoming: [] }),
  controlOccasion: (input: Rec) => run(() => {
    if (input.action === 'delete') requireConfirmed(input);
    return { ...findIn(occasions, input.id) };
  }),
  listUpcomingOccasions: (query: Rec) => ok(paged([], query?.page ?? 1, query?.pageSize ?? 50)),
  listOccasionRuns: (query: Rec) => ok(paged([], query?.page ?? 1, query?.pageSize ?? 50)),
  skipOccasion: () => ok(null),
  testOccasion: (input: Rec) => run(() => (requireConfirmed(input), { jobId: newId('job') })),

  // Consent
  getConsentDashboard: (query: Rec) => ok(consentDashboard(query)),
  saveConsentSettings: (input: Rec) => run(() => {
    if (!['exclude', 'warn', 'block'].includes(input.unknownConsentPolicy)) fail('VALIDATION_ERROR');
    savePrefs({ ...preferences, unknownConsentPolicy: input.unknownConsentPolicy });
    return { ...consentSettings };
  }),
  recordConsent: (input: Rec) => run(() => {
    const contact = contacts.find((c) => c.id === input.contactId);
    const record = {
      id: newId('cns'), contactId: input.contactId ?? null, contactName: contact?.displayName ?? null,
      accountId: input.accountId, accountName: accountName(input.accountId), normalizedDestination: previewDestination(input.destination),
      state: input.state, source: input.source, recordedAt: Date.now(), notes: input.notes ?? null,
      provenance: input.provenance ?? null, actorType: 'local_user',
    };
    consentRecords.unshift(record);
    if (contact) contact.consentState = input.state;
    if (input.state === 'opted_out') upsertSuppression(input, 'opt_out', input.source);
    return { ...record };
  }),
  suppressDestination: (input: Rec) => run(() => {
    const destination = previewDestination(input.destination);
    if (suppressions.some((s) => s.accountId === input.accountId && s.normalizedDestination === destination && s.removedAt === null)) {
      fail('CONFLICT');
    }
    return { ...upsertSuppression(input, input.reason, input.source) };
  }),
  reverseSuppression: (input: Rec) => run(() => {
    requireConfirmed(input);
    if (!String(input.note ?? '').trim()) fail('VALIDATION_ERROR');
    const entry = suppressions.find((s) => s.id === input.suppressionId && s.removedAt === null);
    if (!entry) fail('NOT_FOUND');
    entry!.removedAt = Date.now();
    entry!.updatedAt = entry!.removedAt;
    entry!.reversalCount += 1;
    return { ...entry };
  }),
};
