// Browser preview client: answers every client call from an in-memory sample workspace
// when the page runs without the shell's command bridge. Never loaded inside the shell.
import type {
  AiProviderSettingsDto,
  BackupRecordDto,
  BackupScheduleDto,
  ExportRecordDto,
  AppNotificationDto,
  AppSnapshot,
  ConfigureAppLockInput,
  JobAction,
  JobDto,
  JobQuery,
  Preferences,
  SaveAiProviderSettingsInput,
  SecurityStatusDto,
  UpdateStatusDto,
  MessagingAccountRecord,
  AccountDiagnosticsDto,
} from '../client/types';
import type { Method, ResultOf } from '../client/contract/schemas';
import { aiProviderModels, defaultAiModel, isAiProviderModel } from '../shared/ai-provider-models';
import { answerContactSync } from './contactSync';
import { campaignFake } from './campaigns';
import { contacts, crmFake } from './crm';
import { archiveTemplate, importAttachment, listAttachments, listTemplates, previewTemplate, saveTemplate } from './templates';
import { fail, newId, paged, readSession, requireConfirmed, writeSession } from './errors';
import { makeImportPreview } from './importSample';
import { occasionsFake } from './occasions';
import { metaSyncFake } from './metaSync';
import { deleteTemplate, submitTemplate, updateMapping } from './metaTemplates';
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
const portability: { exports: ExportRecordDto[]; backups: BackupRecordDto[]; schedules: BackupScheduleDto[] } = {
  exports: [],
  backups: [],
  schedules: [],
};
let locked = false;
let failedAttempts = 0;
let autoLockMinutes = 15;
let lockOnMinimize = true;
let notifications: AppNotificationDto[] = sampleNotifications.map((item) => ({ ...item }));
const jobs = sampleJobs.map((item) => ({ ...item }));
let ai: AiProviderSettingsDto = { provider: 'openai', enabled: false, configured: false, model: defaultAiModel('openai') };
const aiKeys = new Set<string>();

const campaigns: Rec[] = sampleAnalytics().activeCampaigns.map((item) => ({ ...item }));

const imports = makeImportPreview(contacts, (job) => jobs.unshift({ ...jobs[0], ...job }));

const consentRecords: ResultOf<'recordConsent'>[] = [];
const suppressions: ResultOf<'suppressDestination'>[] = [];

function accountName(accountId: string): string {
  return sampleAccounts.find((a) => a.id === accountId)?.displayName ?? accountId;
}

/** The preview keeps "+" and digits; the core's full check runs only in the application. */
function previewDestination(destination: unknown): string {
  const cleaned = String(destination ?? '').trim().replace(/[\s()-]/g, '');
  if (!/^\+\d{8,15}$/.test(cleaned)) {
    fail('VALIDATION_ERROR', 'destination must include a country calling code and contain 8 to 15 international digits');
  }
  return cleaned;
}

function upsertSuppression(input: Rec, reason: string, source: string): ResultOf<'suppressDestination'> {
  const destination = previewDestination(input.destination);
  const contact = contacts.find((c) => c.id === input.contactId);
  const now = Date.now();
  const existing = suppressions.find((s) => s.accountId === input.accountId && s.normalizedDestination === destination);
  const entry: ResultOf<'suppressDestination'> = {
    id: existing?.id ?? newId('sup'),
    contactId: contact?.id ?? existing?.contactId ?? null,
    contactName: contact?.displayName ?? existing?.contactName ?? null,
    accountId: String(input.accountId),
    accountName: accountName(input.accountId),
    normalizedDestination: destination,
    reason,
    source,
    createdAt: existing?.createdAt ?? now,
    updatedAt: now,
    removedAt: null,
    reversalCount: existing?.reversalCount ?? 0,
  };
  if (existing) Object.assign(existing, entry);
  else suppressions.unshift(entry);
  return entry;
}

function consentDashboard(query: Rec): ResultOf<'getConsentDashboard'> {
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
    database: { ...databaseHealth },
    recovery: null,
  };
}

const databaseHealth = { status: 'healthy', schemaVersion: 44, integrity: 'ok', foreignKeyViolations: 0 };

function recoveryReport(): ResultOf<'runIntegrityCheck'> {
  return {
    id: newId('rec'),
    trigger: 'manual',
    status: 'healthy',
    checkedAt: Date.now(),
    database: { ...databaseHealth },
    walBusy: 0,
    walLogFrames: 0,
    walCheckpointedFrames: 0,
    recovered: { accountStates: 0, campaignRecipients: 0, durableJobs: 0, importSessions: 0, backupRecords: 0 },
    attention: { ambiguousCampaignRecipients: 0, failedJobs: 0, disconnectedAccounts: 0 },
  };
}

let windowState = 'visible';

function backgroundStatus(): ResultOf<'getBackgroundStatus'> {
  const summary = jobSummary();
  return {
    systemTrayAvailable: true,
    workerRunning: true,
    activeJobs: summary.active,
    pendingJobs: summary.pending,
    runningJobs: summary.running,
    pausedJobs: summary.paused,
    failedJobs: summary.failed,
    notificationsEnabled: preferences.notifications,
    launchAtStartup: preferences.launchAtStartup,
    closeBehavior: preferences.closeBehavior,
    windowState,
    messagingReceiveInBackground: false,
    allowedJobTypes: ['campaign_send', 'contact_import', 'data_export', 'backup', 'restore', 'retention'],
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

// The built-in template variables of one preview contact.
function contactValues(contactId: unknown): Record<string, string> {
  const contact = contacts.find((c) => c.id === contactId) as Rec | undefined;
  if (!contact) return {};
  const pick = (v: unknown) => (v == null ? '' : String(v));
  return {
    first_name: pick(contact.firstName),
    last_name: pick(contact.lastName),
    display_name: pick(contact.displayName),
    email: pick(contact.email),
    phone: pick(contact.phone),
    company: pick(contact.company),
    job_title: pick(contact.jobTitle),
    country_name: pick(contact.countryName),
  };
}

const ok = <T>(value: T) => Promise.resolve(value);
const run = <T>(fn: () => T): Promise<T> => {
  try {
    return Promise.resolve(fn());
  } catch (error) {
    return Promise.reject(error);
  }
};

const accountEvents = new Map<string, Rec[]>();
function accountEvent(id: string, state: string, errorCode: string | null = null) {
  accountEvents.set(id, [...(accountEvents.get(id) ?? []), { state, errorCode, occurredAt: Date.now() }]);
}

// The preview keeps the core's account rules that the page shows: the name,
// the id shapes, the 20-account limit and the allowed state moves.
function addAccount(input: Rec, state: string): Rec {
  const name = String(input.displayName ?? '').trim();
  if (name.length < 1 || name.length > 80) fail('VALIDATION_ERROR');
  if (state === 'connected' && !/^[0-9]{5,32}$/.test(String(input.wabaId)) || state === 'connected' && !/^[0-9]{5,32}$/.test(String(input.phoneNumberId)))
    fail('VALIDATION_ERROR');
  if (sampleAccounts.length >= 20) fail('CONFLICT');
  const meta = state === 'connected';
  const account = {
    id: newId('acc'), displayName: name, transportType: meta ? 'meta_cloud' : String(input.transportType),
    identityDisplay: meta ? `${name} · +60 12-000 0000` : null, connectionState: state,
    lastConnectedAt: meta ? Date.now() : null, lastErrorCode: null, adapterAvailable: meta,
    capabilities: { supportsText: meta, supportsImages: meta, supportsVideo: meta, supportsDocuments: meta, supportsVoice: meta, supportsGroupMessages: false, supportsBackgroundReceive: false, supportsReadActions: false, supportsProfileLookup: false },
    metaCloud: meta ? { wabaId: String(input.wabaId), phoneNumberId: String(input.phoneNumberId), graphApiVersion: 'v24.0' } : null,
  };
  sampleAccounts.push(account);
  if (meta) accountEvent(account.id, 'connecting');
  accountEvent(account.id, state);
  return { ...account };
}

function moveAccount(id: unknown, from: string[], to: string): Rec {
  const account = findIn(sampleAccounts, id);
  if (!from.includes(account.connectionState as string)) fail('CONFLICT');
  account.connectionState = to;
  account.lastErrorCode = null;
  if (to === 'connected') account.lastConnectedAt = Date.now();
  accountEvent(account.id as string, to);
  return { ...account };
}

function findIn(list: Rec[], id: unknown): Rec {
  const found = list.find((item) => item.id === id);
  if (!found) fail('NOT_FOUND');
  return found;
}

export const fakeSnapshot = snapshot;

// The preview of a draft in the browser preview: pasted numbers are judged as
// the core judges them (cleaned, "+" and digits, duplicates), everyone else is
// shown as an unknown-consent candidate.
function fakeCampaignPreview(input: Rec) {
  const source = (input?.source ?? {}) as Rec;
  const pasted = (Array.isArray(source.pastedRecipients) ? source.pastedRecipients : []) as Rec[];
  const warn = input?.unknownConsentPolicy === 'warn';
  const seen = new Set<string>();
  const summary = { total: 0, eligible: 0, unknownConsent: 0, optedOut: 0, suppressed: 0, invalid: 0, duplicates: 0 };
  let included = 0;
  const recipients = pasted.map((entry) => {
    const destination = String(entry.destination ?? '');
    const cleaned = destination.trim().replace(/[\t\n\r ()-]/g, '');
    let exclusionReason: string | null = null;
    if (!/^\+[0-9]+$/.test(cleaned) || cleaned.length < 8) exclusionReason = 'invalid';
    else if (seen.has(cleaned)) exclusionReason = 'duplicate';
    else if (!warn) exclusionReason = 'unknown_consent';
    if (/^\+[0-9]+$/.test(cleaned) && cleaned.length >= 8) seen.add(cleaned);
    summary.total += 1;
    if (exclusionReason === 'invalid') summary.invalid += 1;
    else if (exclusionReason === 'duplicate') summary.duplicates += 1;
    else summary.unknownConsent += 1;
    if (!exclusionReason) included += 1;
    const displayName = String(entry.displayName ?? '');
    const renderedBody = String(input?.messageBody ?? '').replace(/\{\{\s*(display_name|phone)\s*\}\}/g, (_m, key) =>
      key === 'phone' ? destination : displayName,
    );
    return { destination, displayName, consent: 'unknown', exclusionReason, variantId: null, variantName: null, renderedBody };
  });
  const blockReasons = included === 0 ? ['no_eligible_recipients'] : [];
  return {
    summary,
    included,
    excluded: summary.total - included,
    canFinalize: blockReasons.length === 0,
    blockReasons,
    unassigned: 0,
    variants: [],
    recipients: recipients.slice(0, 100),
  };
}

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
  runIntegrityCheck: () => ok(recoveryReport()),
  getBackgroundStatus: () => ok(backgroundStatus()),
  hideMainWindow: () => run(() => ((windowState = 'hidden'), backgroundStatus())),
  showMainWindow: () => run(() => ((windowState = 'visible'), backgroundStatus())),
  requestAppExit: () =>
    run(() => {
      const summary = jobSummary();
      return { activeJobs: summary.active, runningJobs: summary.running, requiresConfirmation: summary.running > 0 };
    }),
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
      if (lockPin !== null && locked) fail('AUTHENTICATION_REQUIRED', 'app is locked');
      return status();
    }),
  getPrivacyOverview: () =>
    ok({
      security: status(),
      storage: { databaseBytes: 4_194_304, resourceBytes: 0, resourceFiles: 0, scanCapped: false },
      policies: ['audit_history', 'job_history', 'message_content'].map((target) => ({ target, retentionDays: 365, isEnabled: false })),
      recentRuns: [],
    }),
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
      const schedule: BackupScheduleDto = { id: input.id ?? newId('sch'), frequency: input.frequency, destinationPath: '/preview/backups',
        retentionCount: input.retentionCount, isEnabled: input.isEnabled,
        nextRunAt: Date.now() + (input.frequency === 'weekly' ? 604_800_000 : 86_400_000), lastRunAt: null };
      portability.schedules = [schedule, ...portability.schedules.filter((s) => s.id !== schedule.id)];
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
      else target.status = next as JobDto['status'];
      target.updatedAt = Date.now();
      return { ...target };
    }),

  // Contact import (the preview has no files: choosing one answers a dismissed dialog)
  stageContactImportFile: () => ok(null),
  stageContactImportPaste: (input: Rec) => run(() => imports.stagePaste(input)),
  prepareContactImport: (input: Rec) => run(() => imports.prepare(input)),
  previewContactImport: (query: Rec) => run(() => imports.preview(query)),
  setContactImportRowResolution: (input: Rec) => run(() => imports.setResolution(input)),
  startContactImport: (input: Rec) => run(() => imports.start(input)),
  listContactImportSessions: () => ok(imports.listSessions({})),
  listContactDuplicates: (query: Rec) => run(() => imports.duplicates(query)),
  mergeContacts: (input: Rec) => run(() => imports.merge(input)),

  contactSyncStatus: () => answerContactSync.status(),
  updateContactSync: (input: Rec) => answerContactSync.update(input.mode, input.appId, input.enabled),
  runContactSync: () => answerContactSync.run(),
  pollContactSync: () => answerContactSync.poll(),

  // Messaging accounts
  listMessagingAccounts: () => ok(sampleAccounts.map((item) => ({ ...item }) as unknown as MessagingAccountRecord)),
  createMessagingAccount: (input: Rec) => run(() => addAccount(input, 'not_configured') as unknown as MessagingAccountRecord),
  createMetaCloudAccount: (input: Rec) => run(() => addAccount(input, 'connected') as unknown as MessagingAccountRecord),
  connectMessagingAccount: (input: Rec) => run(() => moveAccount(input.accountId, ['error', 'expired', 'disconnected', 'not_configured'], 'connected') as unknown as MessagingAccountRecord),
  disconnectMessagingAccount: (input: Rec) => run(() => moveAccount(input.accountId, ['connected', 'awaiting_authentication'], 'disconnected') as unknown as MessagingAccountRecord),
  reconnectMessagingAccount: (input: Rec) => run(() => moveAccount(input.accountId, ['error', 'expired', 'disconnected'], 'connected') as unknown as MessagingAccountRecord),
  removeMessagingAccount: (input: Rec) =>
    run(() => {
      requireConfirmed(input);
      const index = sampleAccounts.findIndex((a) => a.id === input.accountId);
      if (index < 0) fail('NOT_FOUND');
      sampleAccounts.splice(index, 1);
      if (activeAccountId === input.accountId) activeAccountId = sampleAccounts[0]?.id ?? null;
      return null;
    }),
  messagingAccountDiagnostics: (input: Rec) =>
    run(() => {
      const account = findIn(sampleAccounts, input.accountId);
      return {
        account: { ...account },
        adapter: { adapterAvailable: true, status: 'ready', detailCode: null },
        recentEvents: (accountEvents.get(account.id as string) ?? []).slice().reverse().slice(0, 20),
      } as unknown as AccountDiagnosticsDto;
    }),
  listAccountSendingHealth: () =>
    ok(
      sampleAccounts.slice(0, 20).map((a) => {
        const needsAuth = a.connectionState === 'expired' || a.connectionState === 'awaiting_authentication';
        return {
          accountId: a.id, assessedAt: Date.now(), level: needsAuth ? 'blocked' : 'healthy',
          localHeuristicScore: needsAuth ? 70 : 100, effectiveAction: needsAuth ? 'pause' : 'none',
          reasons: needsAuth ? ['authentication_expired'] : [],
          metrics: { attempts: 0, failures: 0, ambiguous: 0, failureRatePercent: 0, replies: 0, optOuts: 0, unknownConsent: 0, queuePending: 0, queueRunning: 0, queuePaused: 0 },
          settings: { windowHours: 24, minimumAttempts: 10, warningFailureRatePercent: 10, triggerFailureRatePercent: 25, failureAction: 'pause', authExpiryAction: 'pause' },
        };
      }),
    ),

  // Contacts, custom fields and lead sources; tags, notes and timeline
  listContacts: (query: Rec) => run(() => crmFake.listContacts(query)),
  createContact: (input: Rec) => run(() => crmFake.createContact(input)),
  getContact: (contactId: string) => run(() => crmFake.getContact(contactId)),
  updateContact: (input: Rec) => run(() => crmFake.updateContact(input)),
  archiveContact: (input: Rec) => run(() => crmFake.archiveContact(input)),
  restoreContact: (input: Rec) => run(() => crmFake.restoreContact(input)),
  trashContact: (input: Rec) => run(() => crmFake.trashContact(input)),
  permanentlyDeleteContact: (input: Rec) => run(() => crmFake.permanentlyDeleteContact(input)),
  bulkContactAction: (input: Rec) => run(() => crmFake.bulkContactAction(input)),
  exportContacts: (input: Rec) => run(() => crmFake.exportContacts(input)),
  listContactCustomFields: (includeInactive: boolean) => run(() => crmFake.listContactCustomFields(includeInactive)),
  saveContactCustomField: (input: Rec) => run(() => crmFake.saveContactCustomField(input)),
  deactivateContactCustomField: (input: Rec) => run(() => crmFake.deactivateContactCustomField(input)),
  restoreContactCustomField: (input: Rec) => run(() => crmFake.restoreContactCustomField(input)),
  permanentlyDeleteContactCustomField: (input: Rec) => run(() => crmFake.permanentlyDeleteContactCustomField(input)),
  listLeadSources: (includeArchived: boolean) => run(() => crmFake.listLeadSources(includeArchived)),
  saveLeadSource: (input: Rec) => run(() => crmFake.saveLeadSource(input)),
  archiveLeadSource: (input: Rec) => run(() => crmFake.archiveLeadSource(input)),
  listTags: (query: Rec) => run(() => crmFake.listTags(query)),
  saveTag: (input: Rec) => run(() => crmFake.saveTag(input)),
  deleteTag: (input: Rec) => run(() => crmFake.deleteTag(input)),
  changeTagMembership: (input: Rec) => run(() => crmFake.changeTagMembership(input)),
  addMatchingContactsToTag: (input: Rec) => run(() => crmFake.addMatchingContactsToTag(input)),
  listTagContacts: (query: Rec) => run(() => crmFake.listTagContacts(query)),
  listTimeline: (query: Rec) => run(() => crmFake.listTimeline(query)),
  createNote: (input: Rec) => run(() => crmFake.createNote(input)),
  updateNote: (input: Rec) => run(() => crmFake.updateNote(input)),
  setNotePinned: (input: Rec) => run(() => crmFake.setNotePinned(input)),
  deleteNote: (input: Rec) => run(() => crmFake.deleteNote(input)),
  restoreNote: (input: Rec) => run(() => crmFake.restoreNote(input)),
  downloadContactImportTemplate: (format: string) => run(() => crmFake.downloadContactImportTemplate(format)),

  // Templates and AI drafting
  listReplyTemplates: (query: Rec) => run(() => listTemplates(query)),
  saveReplyTemplate: (input: Rec) => run(() => saveTemplate(input)),
  syncMetaTemplates: (input: Rec) => run(() => metaSyncFake.sync(input)),
  submitMetaTemplate: (input: Rec) => run(() => submitTemplate(input)),
  updateTemplateMapping: (input: Rec) => run(() => updateMapping(input)),
  archiveReplyTemplate: (input: Rec) => run(() => archiveTemplate(input)),
  deleteReplyTemplate: (input: Rec) => run(() => deleteTemplate(input)),
  previewReplyTemplate: (input: Rec) => run(() => previewTemplate(input, contactValues(input.contactId))),
  listReusableAttachments: () => run(() => listAttachments()),
  importReusableAttachment: () => run(() => importAttachment()),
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
  generateAiTemplate: (input: Rec) => run(() => {
    const category = String(input.category ?? '').trim().toUpperCase();
    if (category !== 'MARKETING' && category !== 'UTILITY' && category !== 'AUTHENTICATION') {
      fail('VALIDATION_ERROR', 'Meta template category must be Marketing, Utility, or Authentication');
    }
    if (!ai.enabled || !ai.configured) fail('CONFLICT', 'AI_TEMPLATE_PROVIDER_DISABLED');
    return {
      name: 'seasonal_greeting',
      category,
      body: 'Hi {{first_name}}, our new seasonal collection has arrived.',
      language: String(input.language ?? 'en_US').trim(),
      metaTemplateConfig: {
        bodyParameters: [{ key: 'first_name', value: '{{first_name}}' }],
        buttons: [],
        footer: '',
        header: { latitude: '', locationAddress: '', locationName: '', longitude: '', text: '', type: 'none' },
        parameterFormat: 'named',
      },
      warnings: [],
      provider: ai.provider,
      model: ai.model,
    };
  }),

  // Campaigns and reports
  listCampaigns: (query: Rec) => run(() => campaignFake.listCampaigns(query)),
  // Pasted numbers are judged on their own; every other source is evaluated over the sample contacts.
  previewCampaign: (input: Rec) =>
    input?.source?.sourceType === 'paste'
      ? ok(fakeCampaignPreview(input) as ResultOf<'previewCampaign'>)
      : run(() => campaignFake.previewCampaign(input)),
  saveCampaignDraft: (input: Rec) => run(() => campaignFake.saveCampaignDraft(input)),
  getCampaignDraft: (input: Rec) => run(() => campaignFake.getCampaignDraft(input)),
  finalizeCampaign: (input: Rec) => run(() => campaignFake.finalizeCampaign(input)),
  controlCampaign: (input: Rec) => run(() => campaignFake.controlCampaign(input)),
  cloneCampaign: (input: Rec) => run(() => campaignFake.cloneCampaign(input)),
  deleteCampaign: (input: Rec) => run(() => campaignFake.deleteCampaign(input)),
  listCampaignReports: (query: Rec) => run(() => campaignFake.listCampaignReports(query)),
  getCampaignReport: (query: Rec) => run(() => campaignFake.getCampaignReport(query)),
  refreshPausedCampaignAudience: (input: Rec) => run(() => campaignFake.refreshPausedCampaignAudience(input)),
  removePausedCampaignRecipient: (input: Rec) => run(() => campaignFake.removePausedCampaignRecipient(input)),
  getCampaignVariantReport: (query: Rec) => run(() => campaignFake.getCampaignVariantReport(query)),

  // Notifications
  listNotifications: (query: Rec) =>
    ok({
      ...paged(notifications, query?.page ?? 1, query?.pageSize ?? 20),
      unread: notifications.filter((item) => item.readAt === null).length,
    }),
  markNotificationRead: (input: Rec) => run(() => {
    const item = findIn(notifications, input.notificationId) as AppNotificationDto;
    item.readAt = item.readAt ?? Date.now();
    return null;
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
  listOccasions: (query: Rec) => run(() => occasionsFake.list(query) as ResultOf<'listOccasions'>),
  getOccasion: (input: Rec) => run(() => occasionsFake.get(input) as ResultOf<'getOccasion'>),
  saveOccasion: (input: Rec) => run(() => occasionsFake.save(input) as ResultOf<'saveOccasion'>),
  previewOccasion: (input: Rec) => run(() => occasionsFake.preview(input) as ResultOf<'previewOccasion'>),
  controlOccasion: (input: Rec) => run(() => occasionsFake.control(input) as ResultOf<'controlOccasion'>),
  listUpcomingOccasions: (query: Rec) => run(() => occasionsFake.upcoming(query) as ResultOf<'listUpcomingOccasions'>),
  listOccasionRuns: (query: Rec) => run(() => occasionsFake.runs(query) as ResultOf<'listOccasionRuns'>),
  skipOccasion: (input: Rec) => run(() => occasionsFake.skip(input) as ResultOf<'skipOccasion'>),
  testOccasion: (input: Rec) => run(() => occasionsFake.test(input) as ResultOf<'testOccasion'>),

  // Consent
  getConsentDashboard: (query: Rec) => ok(consentDashboard(query)),
  saveConsentSettings: (input: Rec) => run(() => {
    if (!['exclude', 'warn', 'block'].includes(input.unknownConsentPolicy)) fail('VALIDATION_ERROR');
    savePrefs({ ...preferences, unknownConsentPolicy: input.unknownConsentPolicy });
    return { ...consentSettings };
  }),
  recordConsent: (input: Rec) => run(() => {
    const contact = contacts.find((c) => c.id === input.contactId);
    if (!['opted_in', 'opted_out', 'unknown'].includes(input.state)) fail('VALIDATION_ERROR', 'invalid consent state');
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
    if (!String(input.note ?? '').trim()) fail('VALIDATION_ERROR', 'a reversal note is required');
    const entry = suppressions.find((s) => s.id === input.suppressionId && s.removedAt === null);
    if (!entry) fail('NOT_FOUND');
    entry!.removedAt = Date.now();
    entry!.updatedAt = entry!.removedAt;
    entry!.reversalCount += 1;
    return { ...entry };
  }),
} satisfies { [M in Method]: (...args: any[]) => Promise<ResultOf<M>> };
