// The result of every client method, as one table of schemas. The interface's record types are
// inferred from these schemas (see ../types.ts), and the result check validates the answers of
// the real core and of the preview client against them, so the declared types cannot drift from
// what the core sends. Objects are strict: a renamed or extra member fails the check.
import { z } from 'zod';
import type { MetaTemplateConfig } from '../../shared/meta-template-model';

const id = z.string();
const text = z.string();
const int = z.number().int();
const time = int;
const nullableText = text.nullable();
const page = <T extends z.ZodType>(item: T) =>
  z.strictObject({ data: z.array(item), page: int, pageSize: int, total: int });

export const localeSchema = z.enum(['en', 'zh-CN', 'ms-MY']);

export const preferencesSchema = z.strictObject({
  locale: localeSchema,
  theme: z.enum(['system', 'light', 'dark']),
  currency: text,
  notifications: z.boolean(),
  unknownConsentPolicy: text,
  dateFormat: z.enum(['system', 'dmy', 'mdy', 'ymd']),
  attachmentDownloadPolicy: text,
  launchAtStartup: z.boolean(),
  closeBehavior: z.enum(['tray', 'minimize', 'quit']),
});

export const securityStatusSchema = z.strictObject({
  appLockEnabled: z.boolean(),
  isLocked: z.boolean(),
  autoLockMinutes: int,
  lockOnMinimize: z.boolean(),
  failedAttempts: int,
  retryAfterSeconds: int,
  secureStorageAvailable: z.boolean(),
  locale: localeSchema,
});

export const databaseHealthSchema = z.strictObject({
  status: text,
  schemaVersion: int,
  integrity: text,
  foreignKeyViolations: int,
});

export const recoveryReportSchema = z.strictObject({
  id,
  trigger: text,
  status: text,
  checkedAt: time,
  database: databaseHealthSchema,
  walBusy: int,
  walLogFrames: int,
  walCheckpointedFrames: int,
  recovered: z.strictObject({
    accountStates: int,
    campaignRecipients: int,
    durableJobs: int,
    importSessions: int,
    backupRecords: int,
  }),
  attention: z.strictObject({ ambiguousCampaignRecipients: int, failedJobs: int, disconnectedAccounts: int }),
});

export const accountSummarySchema = z.strictObject({
  id: id.nullable(),
  displayName: text,
  identityDisplay: nullableText,
  connectionState: text,
  transportType: text,
  supportsText: z.boolean(),
});

/** Messaging accounts are listed in the snapshot; their own subsystem fixes the full record. */
export const messagingAccountSchema = z.looseObject({ id, displayName: text, connectionState: text });

export const accountContextSchema = z.strictObject({ activeAccountId: id.nullable(), accountScope: text });

const capabilitiesSchema = z.strictObject({
  supportsText: z.boolean(),
  supportsImages: z.boolean(),
  supportsVideo: z.boolean(),
  supportsDocuments: z.boolean(),
  supportsVoice: z.boolean(),
  supportsGroupMessages: z.boolean(),
  supportsBackgroundReceive: z.boolean(),
  supportsReadActions: z.boolean(),
  supportsProfileLookup: z.boolean(),
});

/** The full account record of the account commands. */
export const messagingAccountRecordSchema = z.strictObject({
  id,
  displayName: text,
  transportType: text,
  identityDisplay: nullableText,
  connectionState: text,
  lastConnectedAt: time.nullable(),
  lastErrorCode: nullableText,
  adapterAvailable: z.boolean(),
  capabilities: capabilitiesSchema,
  metaCloud: z.strictObject({ wabaId: text, phoneNumberId: text, graphApiVersion: text }).nullable(),
});

export const accountDiagnosticsSchema = z.strictObject({
  account: messagingAccountRecordSchema,
  adapter: z.strictObject({ adapterAvailable: z.boolean(), status: text, detailCode: nullableText }),
  recentEvents: z.array(z.strictObject({ state: text, errorCode: nullableText, occurredAt: time })),
});

export const accountSendingHealthSchema = z.strictObject({
  accountId: id,
  assessedAt: time,
  level: text,
  localHeuristicScore: int,
  effectiveAction: text,
  reasons: z.array(text),
  metrics: z.strictObject({
    attempts: int,
    failures: int,
    ambiguous: int,
    failureRatePercent: z.number().nullable(),
    replies: int,
    optOuts: int,
    unknownConsent: int,
    queuePending: int,
    queueRunning: int,
    queuePaused: int,
  }),
  settings: z.strictObject({
    windowHours: int,
    minimumAttempts: int,
    warningFailureRatePercent: int,
    triggerFailureRatePercent: int,
    failureAction: text,
    authExpiryAction: text,
  }),
});

export const appSnapshotSchema = z.strictObject({
  workspaceName: text,
  preferences: preferencesSchema,
  counts: z.strictObject({ contacts: int, activeCampaigns: int, recentFailures: int }),
  account: accountSummarySchema,
  accountContext: accountContextSchema,
  accounts: z.array(messagingAccountSchema),
  platform: z.strictObject({
    systemTray: z.boolean(),
    launchAtStartup: z.boolean(),
    backgroundLongRunningJobs: z.boolean(),
    localNotifications: z.boolean(),
    fileSystemExport: z.boolean(),
    shareSheet: z.boolean(),
    biometricAuth: z.boolean(),
    messagingTransportReceiveBackground: z.boolean(),
    windowCloseBehavior: z.boolean(),
  }),
  database: databaseHealthSchema,
  recovery: recoveryReportSchema.nullable(),
});

export const backgroundStatusSchema = z.strictObject({
  systemTrayAvailable: z.boolean(),
  workerRunning: z.boolean(),
  activeJobs: int,
  pendingJobs: int,
  runningJobs: int,
  pausedJobs: int,
  failedJobs: int,
  notificationsEnabled: z.boolean(),
  launchAtStartup: z.boolean(),
  closeBehavior: text,
  windowState: text,
  messagingReceiveInBackground: z.boolean(),
  allowedJobTypes: z.array(text),
});

export const appExitSchema = z.strictObject({ activeJobs: int, runningJobs: int, requiresConfirmation: z.boolean() });

export const updateStatusSchema = z.strictObject({
  state: text,
  currentVersion: text,
  latestVersion: nullableText,
  updateAvailable: z.boolean(),
  ignored: z.boolean(),
  channel: text,
  publishedAt: nullableText,
  lastCheckedAt: time.nullable(),
  notes: z.strictObject({ added: z.array(text), updated: z.array(text), fixed: z.array(text) }),
  downloadPageUrl: text,
  errorCode: nullableText,
});

const activitySchema = z.strictObject({ kind: text, entityId: id, title: text, detail: text, occurredAt: time });

export const dashboardAnalyticsSchema = z.strictObject({
  generatedAt: time,
  attention: z.strictObject({ newContacts: int, activeCampaigns: int, recentFailures: int }),
  attentionItems: z.array(activitySchema.extend({ urgency: text, route: text })),
  activeCampaigns: z.array(
    z.strictObject({
      id,
      name: text,
      status: text,
      recipientCount: int,
      processedCount: int,
      acknowledgedCount: int,
      failedCount: int,
      ambiguousCount: int,
      progressPercent: z.number(),
      scheduledAt: time.nullable(),
    }),
  ),
  trend: z.array(z.strictObject({ dayStart: time, newContacts: int, outboundAcknowledged: int })),
  recentActivity: z.array(activitySchema),
});

export const jobSchema = z.strictObject({
  id,
  jobType: text,
  status: z.enum(['pending', 'running', 'paused', 'completed', 'failed', 'cancelled']),
  priority: int,
  progressCurrent: int,
  progressTotal: int,
  progressMessageKey: nullableText,
  scheduledAt: time.nullable(),
  startedAt: time.nullable(),
  completedAt: time.nullable(),
  attemptCount: int,
  maxAttempts: int,
  pauseRequested: z.boolean(),
  cancelRequested: z.boolean(),
  lastErrorCode: nullableText,
  lastErrorDetailSafe: nullableText,
  lastErrorRetryable: z.boolean().nullable(),
  checkpointSequence: int,
  createdAt: time,
  updatedAt: time,
});

export const jobPageSchema = page(jobSchema).extend({
  summary: z.strictObject({ active: int, pending: int, running: int, paused: int, failed: int, completed: int }),
});

export const appNotificationSchema = z.strictObject({
  id,
  eventType: text,
  campaignId: id.nullable(),
  campaignName: text,
  successfulCount: int,
  failedCount: int,
  occurredAt: time,
  readAt: time.nullable(),
});

export const notificationPageSchema = page(appNotificationSchema).extend({ unread: int });

export const leadSourceSchema = z.strictObject({
  id,
  name: text,
  sourceKey: nullableText,
  isBuiltin: z.boolean(),
  isArchived: z.boolean(),
});

export const fieldDefinitionSchema = z.strictObject({
  id,
  fieldKey: text,
  label: text,
  fieldType: text,
  options: z.array(text),
  sortOrder: int,
  isActive: z.boolean(),
});

export const customValueSchema = z.strictObject({
  fieldDefinitionId: id,
  fieldKey: text,
  label: text,
  fieldType: text,
  value: z.unknown(),
});

export const lifecycleSchema = z.enum(['active', 'archived', 'deleted']);

export const contactSchema = z.strictObject({
  id,
  firstName: text,
  lastName: text,
  displayName: text,
  displayNameCustom: z.boolean(),
  company: nullableText,
  jobTitle: nullableText,
  email: nullableText,
  address: nullableText,
  postalCode: nullableText,
  countryName: nullableText,
  countryCode: nullableText,
  phone: nullableText,
  countryCallingCode: nullableText,
  preferredLanguage: nullableText,
  languageCode: nullableText,
  birthday: nullableText,
  customerType: nullableText,
  lifetimeValueMinor: int,
  currencyCode: text,
  taxNumber: nullableText,
  notes: nullableText,
  isIncomplete: z.boolean(),
  telegramUsername: nullableText,
  telegramUserId: nullableText,
  paymentTermsDays: int.nullable(),
  consentState: text,
  lastContactedAt: time.nullable(),
  tags: z.array(text),
  sourceId: id.nullable(),
  sourceName: nullableText,
  assignedProfileId: id.nullable(),
  assignedProfileName: nullableText,
  lifecycleState: lifecycleSchema,
  customFields: z.array(customValueSchema),
  createdAt: time,
  updatedAt: time,
});

export const contactPageSchema = page(contactSchema);
export const fileResultSchema = z.strictObject({ fileName: text, rows: int, cancelled: z.boolean() });
export const affectedSchema = z.strictObject({ affected: int });

export const tagSchema = z.strictObject({
  id,
  name: text,
  color: text,
  category: nullableText,
  usageCount: int,
  createdAt: time,
});

export const tagContactSchema = z.strictObject({
  id,
  displayName: text,
  company: nullableText,
  phone: nullableText,
  consentState: text,
});

export const noteSchema = z.strictObject({
  id,
  entityType: text,
  entityId: id,
  noteType: z.enum(['general', 'call', 'meeting', 'internal']),
  body: text,
  isPinned: z.boolean(),
  createdAt: time,
  updatedAt: time,
  deletedAt: time.nullable(),
});

export const timelineEventSchema = z.strictObject({
  id,
  eventType: text,
  group: text,
  summary: nullableText,
  occurredAt: time,
  note: noteSchema.nullable(),
});

export const timelinePageSchema = z.strictObject({
  data: z.array(timelineEventSchema),
  hasMore: z.boolean(),
  nextBeforeOccurredAt: time.nullable(),
  nextBeforeId: id.nullable(),
});

export const consentSettingsSchema = z.strictObject({ unknownConsentPolicy: text, updatedAt: time });

export const consentRecordSchema = z.strictObject({
  id,
  contactId: id.nullable(),
  contactName: nullableText,
  accountId: id,
  accountName: text,
  normalizedDestination: text,
  state: text,
  source: text,
  recordedAt: time,
  notes: nullableText,
  provenance: nullableText,
  actorType: text,
});

export const suppressionSchema = z.strictObject({
  id,
  contactId: id.nullable(),
  contactName: nullableText,
  accountId: id,
  accountName: text,
  normalizedDestination: text,
  reason: text,
  source: text,
  createdAt: time,
  updatedAt: time,
  removedAt: time.nullable(),
  reversalCount: int,
});

export const consentDashboardSchema = z.strictObject({
  settings: consentSettingsSchema,
  summary: z.strictObject({
    unknown: int,
    optedIn: int,
    optedOut: int,
    activeSuppressions: int,
    optOutSuppressions: int,
    doNotContactSuppressions: int,
    hardFailureSuppressions: int,
  }),
  consentRecords: z.array(consentRecordSchema),
  suppressions: z.array(suppressionSchema),
  totalConsentRecords: int,
  totalSuppressions: int,
  page: int,
  pageSize: int,
});

export const retentionRunSchema = z.strictObject({
  id,
  jobId: id.nullable(),
  target: text,
  retentionDays: int,
  dryRun: z.boolean(),
  status: text,
  eligibleRecords: int,
  eligibleAttachments: int,
  eligibleBytes: int,
  processedRecords: int,
  cutoffAt: time,
  createdAt: time,
  completedAt: time.nullable(),
});

export const privacyOverviewSchema = z.strictObject({
  security: securityStatusSchema,
  storage: z.strictObject({ databaseBytes: int, resourceBytes: int, resourceFiles: int, scanCapped: z.boolean() }),
  policies: z.array(z.strictObject({ target: text, retentionDays: int, isEnabled: z.boolean() })),
  recentRuns: z.array(retentionRunSchema),
});

export const retentionStartSchema = z.strictObject({ runId: id, jobId: id });

export const auditEventSchema = z.strictObject({
  id,
  category: text,
  eventType: text,
  entityType: text,
  entityId: id,
  actorType: text,
  actorId: id.nullable(),
  actorName: nullableText,
  occurredAt: time,
  metadata: z.array(z.strictObject({ key: text, value: text })),
});

export const auditPageSchema = page(auditEventSchema);

export const auditExportSchema = z.strictObject({
  fileName: text,
  format: text,
  rowCount: int,
  byteSize: int,
  truncated: z.boolean(),
});

export const contactSyncStatusSchema = z.strictObject({
  supported: z.boolean().optional(),
  mode: z.enum(['manual', 'live']),
  lastSyncAt: time.nullable(),
  lastError: nullableText,
  peers: z.array(z.strictObject({ appId: text, name: text, detected: z.boolean(), enabled: z.boolean() })),
});

export const contactSyncResultSchema = z.strictObject({
  published: int,
  applied: int,
  archived: int,
  deleted: int,
  skipped: int,
  completedAt: time,
});

export const aiProviderSchema = z.enum(['openai', 'claude', 'gemini']);
export const aiProviderSettingsSchema = z.looseObject({
  provider: aiProviderSchema,
  enabled: z.boolean(),
  configured: z.boolean(),
  model: text,
});

export const metaTemplateSyncResultSchema = z.strictObject({
  imported: int,
  updated: int,
  unavailable: int,
  total: int,
  syncedAt: time,
});

/** The WhatsApp configuration of an AI draft: named variables, at most three simple buttons. */
export const generatedTemplateConfigSchema = z.strictObject({
  bodyParameters: z.array(z.strictObject({ key: text, value: text })),
  buttons: z.array(
    z.union([
      z.strictObject({ text, type: z.literal('url'), url: text, urlType: z.literal('static'), value: text }),
      z.strictObject({ text, type: z.enum(['quick_reply', 'phone_number', 'copy_code']), value: text }),
    ]),
  ),
  footer: text,
  header: z.strictObject({
    latitude: text,
    locationAddress: text,
    locationName: text,
    longitude: text,
    text,
    type: z.enum(['none', 'text', 'image', 'video', 'document']),
  }),
  parameterFormat: z.literal('named'),
});

export const generatedAiTemplateSchema = z.strictObject({
  name: text,
  category: z.enum(['MARKETING', 'UTILITY', 'AUTHENTICATION']),
  body: text,
  language: text,
  metaTemplateConfig: generatedTemplateConfigSchema,
  warnings: z.array(z.literal('media_sample_required')),
  provider: aiProviderSchema,
  model: text,
});

export const importSessionSchema = z.strictObject({
  id,
  sourceType: text,
  originalFilename: nullableText,
  status: text,
  totalRows: int,
  processedRows: int,
  validRows: int,
  invalidRows: int,
  duplicateRows: int,
  existingRows: int,
  importedRows: int,
  skippedRows: int,
  failedRows: int,
  countryCallingCode: nullableText,
  jobId: nullableText,
  createdAt: time,
  completedAt: time.nullable(),
});

const cells = z.record(text, text);

export const stagedImportSchema = z.strictObject({
  session: importSessionSchema,
  headers: z.array(text),
  suggestedMapping: cells,
  sampleRows: z.array(cells),
});

export const normalizedImportRowSchema = z.strictObject({
  firstName: text,
  lastName: text,
  displayName: text,
  displayNameCustom: z.boolean(),
  phone: text,
  normalizedPhone: text,
  countryCallingCode: nullableText,
  email: nullableText,
  company: nullableText,
  jobTitle: nullableText,
  tags: z.array(text),
  note: nullableText,
  address: nullableText,
  postcode: nullableText,
  countryName: nullableText,
  countryCode: nullableText,
  birthday: nullableText,
  languageName: nullableText,
  languageCode: nullableText,
  currencyCode: nullableText,
  taxNumber: nullableText,
  leadSource: nullableText,
  consentState: nullableText,
  contactType: nullableText,
  telegramUsername: nullableText,
  telegramUserId: nullableText,
  paymentTermsDays: int.nullable(),
  isIncomplete: z.boolean(),
  lifecycleState: text,
  requiredError: nullableText,
  customFields: cells,
});

export const importRowSchema = z.strictObject({
  id,
  rowNumber: int,
  raw: cells,
  normalized: normalizedImportRowSchema.nullable(),
  status: text,
  errorCode: nullableText,
  duplicateOfRowNumber: int.nullable(),
  existingContactId: nullableText,
  importedContactId: nullableText,
  resolution: text,
});

export const importPreviewSchema = z.strictObject({
  session: importSessionSchema,
  rows: z.array(importRowSchema),
  page: int,
  pageSize: int,
  total: int,
});

const duplicateContactSchema = z.strictObject({
  id,
  displayName: text,
  phone: nullableText,
  email: nullableText,
  company: nullableText,
  tags: z.array(text),
});

export const duplicatePairSchema = z.strictObject({
  identityType: z.enum(['phone', 'email']),
  identityDisplay: text,
  first: duplicateContactSchema,
  second: duplicateContactSchema,
});

export const startedPortabilityJobSchema = z.strictObject({ jobId: id, recordId: id });
export const exportRecordSchema = z.strictObject({
  id,
  format: text,
  status: text,
  fileName: nullableText,
  fields: z.array(text),
  rowCount: int,
  byteSize: int,
  createdAt: time,
  completedAt: time.nullable(),
});
export const backupRecordSchema = z.strictObject({
  id,
  backupType: text,
  status: text,
  fileName: text,
  schemaVersion: int,
  byteSize: int,
  sha256: text,
  createdAt: time,
  completedAt: time.nullable(),
  encrypted: z.boolean(),
});
export const backupScheduleSchema = z.strictObject({
  id,
  frequency: z.enum(['daily', 'weekly']),
  destinationPath: text,
  retentionCount: int,
  isEnabled: z.boolean(),
  nextRunAt: time,
  lastRunAt: time.nullable(),
});
export const restorePreflightSchema = z.strictObject({
  id,
  fileName: text,
  formatVersion: int,
  sourceSchemaVersion: int,
  resourceCount: int,
  byteSize: int,
  status: text,
  encrypted: z.boolean(),
});

// Message templates and reusable attachments
export const reusableAttachmentSchema = z.strictObject({
  id,
  fileName: text,
  mimeType: text,
  byteSize: int,
  kind: z.enum(['image', 'video', 'document', 'voice']),
  createdAt: time,
});

/** The stored WhatsApp configuration of a template; the core checks its shape before storing it. */
const storedMetaTemplateConfig = z.custom<MetaTemplateConfig>(
  (value) => typeof value === 'object' && value !== null && !Array.isArray(value),
  'a template configuration object',
);

export const replyTemplateSchema = z.strictObject({
  id,
  kind: z.literal('template'),
  name: text,
  shortcut: nullableText,
  category: text,
  body: text,
  variables: z.array(text),
  missingValueBehavior: z.enum(['block', 'keep', 'empty']),
  attachment: reusableAttachmentSchema.nullable(),
  isActive: z.boolean(),
  reviewStatus: z.enum(['draft', 'pending', 'reviewed']),
  language: text,
  metaTemplateConfig: storedMetaTemplateConfig,
  accountId: nullableText,
  metaTemplateId: nullableText,
  metaStatus: nullableText,
  metaSyncedAt: time.nullable(),
  metaSource: z.enum(['local', 'meta']),
  createdAt: time,
  updatedAt: time,
  archivedAt: time.nullable(),
});

// Occasion rules, their runs and occurrences.
export const occasionAudienceSchema = z.strictObject({
  tagIds: z.array(id),
  excludedTagIds: z.array(id),
  contactIds: z.array(id),
  consentStates: z.array(z.enum(['opted_in', 'opted_out', 'unknown'])),
});

export const occasionScheduleSchema = z.strictObject({
  offsetDays: int,
  sendTime: text,
  timeZone: text,
  missedRunPolicy: z.enum(['catch_up', 'skip']),
  catchUpHours: int,
  feb29Policy: z.enum(['feb_28', 'mar_1']),
  startsOn: nullableText,
  endsOn: nullableText,
});

const occasionTypeSchema = z.enum(['birthday', 'anniversary', 'custom_date']);
const occasionStatusSchema = z.enum(['draft', 'active', 'paused']);

/** A rule in the form the editor edits and `save_occasion` reads. */
export const occasionInputSchema = z.strictObject({
  id,
  accountId: id,
  name: text,
  description: text,
  occasionType: occasionTypeSchema,
  dateFieldKey: text,
  defaultTemplateId: id,
  matchPreferredLanguage: z.boolean(),
  audience: occasionAudienceSchema,
  schedule: occasionScheduleSchema,
  status: occasionStatusSchema,
});

export const occasionSchema = z.strictObject({
  id,
  accountId: id,
  accountName: text,
  name: text,
  description: text,
  occasionType: occasionTypeSchema,
  dateFieldKey: text,
  defaultTemplateId: id,
  templateName: text,
  templateLanguage: text,
  matchPreferredLanguage: z.boolean(),
  audience: occasionAudienceSchema,
  schedule: occasionScheduleSchema,
  status: occasionStatusSchema,
  nextRunAt: time.nullable(),
  lastRunAt: time.nullable(),
  createdAt: time,
  updatedAt: time,
  archivedAt: time.nullable(),
});

export const replyTemplatePageSchema = z.strictObject({
  data: z.array(replyTemplateSchema),
  total: int,
  page: int,
  pageSize: int,
  categories: z.array(text),
});

export const replyTemplatePreviewSchema = z.strictObject({
  renderedText: text,
  variables: z.array(text),
  missingVariables: z.array(text),
  unknownVariables: z.array(text),
  blockReasons: z.array(z.enum(['unknown_variables', 'missing_values', 'account_required', 'attachment_unsupported'])),
  attachmentSupported: z.boolean(),
  canUse: z.boolean(),
});

export const occasionPageSchema = z.strictObject({
  data: z.array(occasionSchema),
  total: int,
  page: int,
  pageSize: int,
  summary: z.strictObject({ active: int, upcoming30Days: int, attention: int }),
});

export const occasionOccurrenceSchema = z.strictObject({
  ruleId: text,
  ruleName: text,
  contactId: id,
  contactName: text,
  phone: text,
  eventDate: text,
  sendAt: time,
  templateName: text,
  templateLanguage: text,
  occurrenceKey: text,
  status: z.enum(['eligible', 'excluded']),
  exclusionReason: z
    .enum(['missing_phone', 'not_selected', 'tag_not_matched', 'excluded_tag', 'consent_not_matched', 'manually_skipped'])
    .nullable(),
});

export const occasionPreviewSchema = z.strictObject({
  eligible: int,
  excluded: int,
  missingDate: int,
  missingPhone: int,
  occurrences: z.array(occasionOccurrenceSchema),
  canActivate: z.boolean(),
  blockReasons: z.array(text),
  nonexistentSendDates: z.array(text),
});

export const occasionRunSchema = z.strictObject({
  id,
  ruleId: id,
  ruleName: text,
  localRunDate: text,
  scheduledAt: time,
  status: z.enum(['preparing', 'queued', 'completed', 'failed', 'skipped']),
  dueCount: int,
  queuedCount: int,
  skippedCount: int,
  accepted: int,
  failed: int,
  errorCode: nullableText,
  completedAt: time.nullable(),
});

/**
 * Marks a method whose command belongs to a subsystem this build does not include yet. The
 * check skips it while the core answers "not available in this build", and fails as soon as
 * the command answers, until its result schema replaces this mark.
 */
export const notBuiltYet = z.unknown().describe('not built yet');
export const isNotBuiltYet = (schema: z.ZodType) => schema === notBuiltYet;

const nothing = z.null();

// Campaign authoring: the draft record (as get_campaign_draft and clone_campaign return it) and
// the campaign summary (list_campaigns, save_campaign_draft).
const campaignRecurrenceSchema = z.strictObject({ enabled: z.boolean(), interval: int, unit: text, monthDay: int.nullable() });
const metaParameterMappingSchema = z.strictObject({ key: text, value: text });
export const metaTemplateConfigSchema = z.strictObject({
  parameterFormat: text,
  bodyParameters: z.array(metaParameterMappingSchema),
  header: z.strictObject({
    type: text,
    text,
    parameter: metaParameterMappingSchema.nullable(),
    latitude: text,
    longitude: text,
    locationName: text,
    locationAddress: text,
  }),
  footer: text,
  buttons: z.array(
    z.strictObject({ type: text, text, value: text, urlType: text.optional(), ttlMinutes: int.optional(), flowActionData: text }),
  ),
});
export const campaignSourceSchema = z.strictObject({
  sourceType: text,
  entityId: id.nullable(),
  contactIds: z.array(id),
  pastedRecipients: z.array(z.strictObject({ destination: text, displayName: text, variables: z.record(z.string(), text) })),
  filters: z.strictObject({
    consentState: nullableText,
    consentStates: z.array(text),
    leadSourceIds: z.array(id),
    tagIds: z.array(id),
    preferredLanguage: nullableText,
    countryCallingCode: nullableText,
    customerType: nullableText,
  }),
});
const campaignVariantModeSchema = z.enum(['single', 'weighted', 'segment']);
export const campaignDraftSchema = z.strictObject({
  id: id.nullable(),
  accountId: id,
  name: text,
  messageBody: text,
  deliveryMode: z.enum(['meta_template', 'session_text']),
  metaTemplateName: nullableText,
  metaTemplateLanguage: nullableText,
  metaTemplateConfig: metaTemplateConfigSchema,
  unknownConsentPolicy: z.enum(['exclude', 'warn', 'block']),
  missingValueBehavior: z.enum(['empty', 'block']),
  attachmentId: id.nullable(),
  variantMode: campaignVariantModeSchema,
  variants: z.array(z.strictObject({ id, name: text, body: text, allocation: int, segmentId: id.nullable() })),
  source: campaignSourceSchema,
  recurrence: campaignRecurrenceSchema,
});
export const campaignSchema = z.strictObject({
  id,
  accountId: id,
  accountName: text,
  lastErrorCode: nullableText,
  name: text,
  status: z.enum(['draft', 'scheduled', 'running', 'paused', 'completed', 'cancelled', 'failed']),
  messageBody: text,
  sourceType: nullableText,
  scheduledAt: time.nullable(),
  totalRecipients: int,
  accepted: int,
  failed: int,
  excluded: int,
  variantMode: campaignVariantModeSchema,
  variantCount: int,
  jobId: id.nullable(),
  createdAt: time,
  updatedAt: time,
  recurrence: campaignRecurrenceSchema,
  nextRestartAt: time.nullable(),
  currentRunNumber: int,
});
export const campaignPageSchema = page(campaignSchema);

// Campaign audiences and reports
const count = int.nonnegative();

export const eligibilitySummarySchema = z.strictObject({
  total: count,
  eligible: count,
  unknownConsent: count,
  optedOut: count,
  suppressed: count,
  invalid: count,
  duplicates: count,
});

export const campaignPreviewSchema = z.strictObject({
  summary: eligibilitySummarySchema,
  included: count,
  excluded: count,
  canFinalize: z.boolean(),
  blockReasons: z.array(z.enum(['no_eligible_recipients', 'unknown_consent', 'variant_unassigned'])),
  unassigned: count,
  variants: z.array(z.strictObject({ id, name: text, assigned: count })),
  recipients: z.array(
    z.strictObject({
      destination: text,
      displayName: text,
      consent: z.enum(['unknown', 'opted_in', 'opted_out']),
      exclusionReason: z
        .enum(['invalid', 'duplicate', 'suppressed', 'opted_out', 'unknown_consent', 'variant_unassigned', 'missing_value'])
        .nullable(),
      variantId: nullableText,
      variantName: nullableText,
      renderedBody: text,
    }),
  ),
});

export const campaignReportSummarySchema = z.strictObject({
  // The campaign as the campaign detail returns it.
  campaign: campaignSchema,
  reportKind: z.enum(['campaign', 'occasion']),
  occasionRuleName: nullableText,
  pending: count,
  sending: count,
  acknowledged: count,
  failed: count,
  ambiguous: count,
  excludedAtSend: count,
  attempted: count,
  runCount: count,
  startedAt: time.nullable(),
  completedAt: time.nullable(),
  metaTemplateName: nullableText,
  metaTemplateLanguage: nullableText,
  errors: z.array(z.strictObject({ code: text, count })),
});

export const campaignReportPageSchema = page(campaignReportSummarySchema);

export const campaignReportDetailSchema = z.strictObject({
  summary: campaignReportSummarySchema,
  recipients: z.array(
    z.strictObject({
      id,
      displayName: text,
      destination: text,
      consent: text,
      status: text,
      attemptCount: count,
      lastErrorCode: nullableText,
      sentAt: time.nullable(),
    }),
  ),
  recipientTotal: count,
  page: int,
  pageSize: int,
  runs: z.array(
    z.strictObject({
      runNumber: int,
      status: z.enum(['completed', 'failed', 'cancelled']),
      scheduledAt: time.nullable(),
      startedAt: time.nullable(),
      completedAt: time,
      totalRecipients: count,
      acknowledged: count,
      failed: count,
      ambiguous: count,
      excluded: count,
    }),
  ),
});

export const campaignVariantReportSchema = z.strictObject({
  campaignId: id,
  campaignName: text,
  variantMode: z.enum(['single', 'weighted', 'segment']),
  variants: z.array(
    z.strictObject({
      id,
      name: text,
      allocation: int,
      segmentId: nullableText,
      segmentName: nullableText,
      assigned: count,
      attempted: count,
      acknowledged: count,
      failed: count,
      unconfirmed: count,
      replies: count,
      optOuts: count,
    }),
  ),
  recipients: z.array(
    z.strictObject({
      id,
      displayName: text,
      destination: text,
      variantId: id,
      variantName: text,
      status: text,
      attempted: z.boolean(),
      replied: z.boolean(),
      optedOut: z.boolean(),
    }),
  ),
  recipientTotal: count,
  page: int,
  pageSize: int,
});

export const resultSchemas = {
  // Start-up, preferences and window
  bootstrap: appSnapshotSchema,
  savePreferences: preferencesSchema,
  saveAccountContext: accountContextSchema,
  runIntegrityCheck: recoveryReportSchema,
  getBackgroundStatus: backgroundStatusSchema,
  hideMainWindow: backgroundStatusSchema,
  showMainWindow: backgroundStatusSchema,
  requestAppExit: appExitSchema,
  confirmAppExit: nothing,

  // App lock, privacy and audit
  getSecurityStatus: securityStatusSchema,
  configureAppLock: securityStatusSchema,
  disableAppLock: securityStatusSchema,
  unlockApp: securityStatusSchema,
  lockApp: securityStatusSchema,
  touchSecuritySession: securityStatusSchema,
  getPrivacyOverview: privacyOverviewSchema,
  startRetention: retentionStartSchema,
  listAuditEvents: auditPageSchema,
  exportAuditEvents: auditExportSchema.nullable(),

  // Updates
  getUpdateStatus: updateStatusSchema,
  checkForUpdates: updateStatusSchema,
  ignoreUpdateVersion: updateStatusSchema,
  clearIgnoredUpdate: updateStatusSchema,
  openUpdateDownload: nothing,

  // Data portability, jobs and dashboard
  startDataExport: startedPortabilityJobSchema.nullable(),
  startDataBackup: startedPortabilityJobSchema.nullable(),
  preflightDataRestore: restorePreflightSchema.nullable(),
  startDataRestore: startedPortabilityJobSchema,
  listDataExports: z.array(exportRecordSchema),
  listDataBackups: z.array(backupRecordSchema),
  listBackupSchedules: z.array(backupScheduleSchema),
  saveBackupSchedule: backupScheduleSchema.nullable(),
  getDashboardAnalytics: dashboardAnalyticsSchema,
  listJobs: jobPageSchema,
  controlJob: jobSchema,

  // Contact import and contact sync
  stageContactImportFile: stagedImportSchema.nullable(),
  stageContactImportPaste: stagedImportSchema,
  prepareContactImport: importPreviewSchema,
  previewContactImport: importPreviewSchema,
  setContactImportRowResolution: importRowSchema,
  startContactImport: z.strictObject({ sessionId: id, jobId: id, queuedRows: int }),
  listContactImportSessions: z.array(importSessionSchema),
  listContactDuplicates: page(duplicatePairSchema),
  mergeContacts: z.strictObject({ targetContactId: id, sourceContactId: id, movedRecords: int }),
  downloadContactImportTemplate: fileResultSchema,
  contactSyncStatus: contactSyncStatusSchema,
  updateContactSync: contactSyncStatusSchema,
  runContactSync: contactSyncResultSchema,
  pollContactSync: contactSyncResultSchema,

  // Messaging accounts
  listMessagingAccounts: z.array(messagingAccountRecordSchema),
  createMessagingAccount: messagingAccountRecordSchema,
  createMetaCloudAccount: messagingAccountRecordSchema,
  connectMessagingAccount: messagingAccountRecordSchema,
  disconnectMessagingAccount: messagingAccountRecordSchema,
  reconnectMessagingAccount: messagingAccountRecordSchema,
  removeMessagingAccount: nothing,
  messagingAccountDiagnostics: accountDiagnosticsSchema,
  listAccountSendingHealth: z.array(accountSendingHealthSchema),

  // Contacts, custom fields and lead sources
  listContacts: contactPageSchema,
  createContact: contactSchema,
  getContact: contactSchema,
  updateContact: contactSchema,
  archiveContact: contactSchema,
  restoreContact: contactSchema,
  trashContact: contactSchema,
  permanentlyDeleteContact: nothing,
  bulkContactAction: affectedSchema,
  exportContacts: fileResultSchema,
  listContactCustomFields: z.array(fieldDefinitionSchema),
  saveContactCustomField: fieldDefinitionSchema,
  deactivateContactCustomField: nothing,
  restoreContactCustomField: nothing,
  permanentlyDeleteContactCustomField: nothing,
  listLeadSources: z.array(leadSourceSchema),
  saveLeadSource: leadSourceSchema,
  archiveLeadSource: nothing,

  // Tags, notes and timeline
  listTags: page(tagSchema),
  saveTag: tagSchema,
  deleteTag: nothing,
  changeTagMembership: affectedSchema,
  addMatchingContactsToTag: affectedSchema,
  listTagContacts: page(tagContactSchema),
  listTimeline: timelinePageSchema,
  createNote: noteSchema,
  updateNote: noteSchema,
  setNotePinned: noteSchema,
  deleteNote: noteSchema,
  restoreNote: noteSchema,

  // Templates and AI drafting
  listReplyTemplates: replyTemplatePageSchema,
  saveReplyTemplate: replyTemplateSchema,
  syncMetaTemplates: metaTemplateSyncResultSchema,
  submitMetaTemplate: replyTemplateSchema,
  updateTemplateMapping: replyTemplateSchema,
  archiveReplyTemplate: replyTemplateSchema,
  deleteReplyTemplate: z.null(),
  previewReplyTemplate: replyTemplatePreviewSchema,
  listReusableAttachments: z.array(reusableAttachmentSchema),
  importReusableAttachment: reusableAttachmentSchema.nullable(),
  getAiProviderSettings: aiProviderSettingsSchema,
  saveAiProviderSettings: aiProviderSettingsSchema,
  removeAiProviderCredentials: aiProviderSettingsSchema,
  generateAiTemplate: generatedAiTemplateSchema,

  // Campaigns and reports
  listCampaigns: campaignPageSchema,
  previewCampaign: campaignPreviewSchema,
  saveCampaignDraft: campaignSchema,
  getCampaignDraft: campaignDraftSchema,
  finalizeCampaign: campaignSchema,
  controlCampaign: campaignSchema,
  cloneCampaign: campaignDraftSchema,
  deleteCampaign: nothing,
  listCampaignReports: campaignReportPageSchema,
  getCampaignReport: campaignReportDetailSchema,
  refreshPausedCampaignAudience: campaignReportDetailSchema,
  removePausedCampaignRecipient: campaignReportDetailSchema,
  getCampaignVariantReport: campaignVariantReportSchema,

  // Notifications
  listNotifications: notificationPageSchema,
  markNotificationRead: nothing,
  markAllNotificationsRead: nothing,
  clearNotifications: nothing,

  // Occasions
  listOccasions: occasionPageSchema,
  getOccasion: occasionInputSchema,
  saveOccasion: occasionSchema,
  previewOccasion: occasionPreviewSchema,
  controlOccasion: occasionSchema.nullable(),
  listUpcomingOccasions: page(occasionOccurrenceSchema),
  listOccasionRuns: page(occasionRunSchema),
  skipOccasion: nothing,
  testOccasion: id,

  // Consent
  getConsentDashboard: consentDashboardSchema,
  saveConsentSettings: consentSettingsSchema,
  recordConsent: consentRecordSchema,
  suppressDestination: suppressionSchema,
  reverseSuppression: suppressionSchema,
} satisfies Record<string, z.ZodType>;

/** The client's method names; the check makes sure the client has exactly these. */
export type Method = keyof typeof resultSchemas;
export type ResultOf<M extends Method> = z.infer<(typeof resultSchemas)[M]>;
