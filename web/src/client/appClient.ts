import { hasShellBridge, invokeCommand } from './bridge';
import { answerContactSync } from './contactSyncSample';
import type {
  AiProviderSettingsDto,
  AnalyticsQuery,
  AppNotificationPage,
  AppSnapshot,
  ArgRecord,
  ConfigureAppLockInput,
  ContactSyncResult,
  ContactSyncStatus,
  DashboardAnalyticsDto,
  JobAction,
  JobDto,
  JobPage,
  JobQuery,
  Preferences,
  SaveAccountContextInput,
  SaveAiProviderSettingsInput,
  SecurityStatusDto,
  UpdateStatusDto,
} from './types';

type FakeMethod = (arg?: unknown) => Promise<unknown>;
export type FakeClient = Record<string, FakeMethod>;

let fakeClientPromise: Promise<FakeClient> | null = null;

/** Loads the browser preview client once, on the first call made without the shell bridge. */
export function loadFakeClient(): Promise<FakeClient> {
  if (!fakeClientPromise) {
    fakeClientPromise = import('../fake/fake-client').then((module) => module.fakeClient as unknown as FakeClient);
  }
  return fakeClientPromise;
}

const NO_ARG = Symbol('no-arg');

/**
 * One client call: with the bridge, the command with its single-key argument object;
 * without it, the preview method of the same name with the value under that key.
 */
function call<T>(method: string, command: string, key?: string, value: unknown = NO_ARG): Promise<T> {
  if (hasShellBridge()) {
    return invokeCommand<T>(command, key === undefined ? {} : { [key]: value === NO_ARG ? undefined : value });
  }
  return loadFakeClient().then((fake) => {
    const fn = fake[method];
    if (typeof fn !== 'function') throw new Error(`preview client has no method ${method}`);
    return (key === undefined ? fn() : fn(value)) as Promise<T>;
  });
}

const passphraseOrNull = (passphrase?: string | null) => (passphrase ? passphrase : null);

export const AppClient = {
  // Start-up, preferences and window
  bootstrap: () => call<AppSnapshot>('bootstrap', 'bootstrap_app'),
  savePreferences: (preferences: Preferences) =>
    call<Preferences>('savePreferences', 'save_preferences', 'preferences', preferences),
  saveAccountContext: (input: SaveAccountContextInput) =>
    call<unknown>('saveAccountContext', 'save_account_context', 'input', input),
  runIntegrityCheck: () => call<unknown>('runIntegrityCheck', 'run_integrity_check'),
  getBackgroundStatus: () => call<unknown>('getBackgroundStatus', 'get_background_status'),
  hideMainWindow: () => call<null>('hideMainWindow', 'hide_main_window'),
  showMainWindow: () => call<null>('showMainWindow', 'show_main_window'),
  requestAppExit: () => call<unknown>('requestAppExit', 'request_app_exit'),
  confirmAppExit: () => call<null>('confirmAppExit', 'confirm_app_exit'),

  // App lock, privacy and audit
  getSecurityStatus: () => call<SecurityStatusDto>('getSecurityStatus', 'get_security_status'),
  configureAppLock: (input: ConfigureAppLockInput) =>
    call<SecurityStatusDto>('configureAppLock', 'configure_app_lock', 'input', input),
  disableAppLock: (pin: string) => call<SecurityStatusDto>('disableAppLock', 'disable_app_lock', 'input', { pin }),
  unlockApp: (pin: string) => call<SecurityStatusDto>('unlockApp', 'unlock_app', 'input', { pin }),
  lockApp: () => call<SecurityStatusDto>('lockApp', 'lock_app'),
  touchSecuritySession: () => call<unknown>('touchSecuritySession', 'touch_security_session'),
  getPrivacyOverview: () => call<unknown>('getPrivacyOverview', 'get_privacy_overview'),
  startRetention: (input: ArgRecord) => call<unknown>('startRetention', 'start_retention', 'input', input),
  listAuditEvents: (query: ArgRecord) => call<unknown>('listAuditEvents', 'list_audit_events', 'query', query),
  exportAuditEvents: (query: ArgRecord, format: string) =>
    call<unknown>('exportAuditEvents', 'export_audit_events', 'input', { query, format, outputPath: '', maxRows: 50000 }),

  // Updates
  getUpdateStatus: () => call<UpdateStatusDto>('getUpdateStatus', 'get_update_status'),
  checkForUpdates: (manual: boolean) => call<UpdateStatusDto>('checkForUpdates', 'check_for_updates', 'manual', manual),
  ignoreUpdateVersion: (version: string) =>
    call<UpdateStatusDto>('ignoreUpdateVersion', 'ignore_update_version', 'version', version),
  clearIgnoredUpdate: () => call<UpdateStatusDto>('clearIgnoredUpdate', 'clear_ignored_update'),
  openUpdateDownload: () => call<unknown>('openUpdateDownload', 'open_update_download'),

  // Data portability, jobs and dashboard
  startDataExport: (format: string, fields: string[], includeArchived: boolean) =>
    call<unknown>('startDataExport', 'start_data_export', 'input', { format, fields, includeArchived, outputPath: '' }),
  startDataBackup: (passphrase?: string | null) =>
    call<unknown>('startDataBackup', 'start_data_backup', 'input', { encryptionPassphrase: passphraseOrNull(passphrase) }),
  preflightDataRestore: (passphrase?: string | null) =>
    call<unknown>('preflightDataRestore', 'preflight_data_restore', 'input', {
      encryptionPassphrase: passphraseOrNull(passphrase),
    }),
  startDataRestore: (restoreId: string, confirmed: boolean) =>
    call<unknown>('startDataRestore', 'start_data_restore', 'input', { restoreId, confirmed }),
  listDataExports: () => call<unknown>('listDataExports', 'list_data_exports'),
  listDataBackups: () => call<unknown>('listDataBackups', 'list_data_backups'),
  listBackupSchedules: () => call<unknown>('listBackupSchedules', 'list_backup_schedules'),
  saveBackupSchedule: (input: ArgRecord) => call<unknown>('saveBackupSchedule', 'save_backup_schedule', 'input', input),
  getDashboardAnalytics: (query: AnalyticsQuery) =>
    call<DashboardAnalyticsDto>('getDashboardAnalytics', 'get_dashboard_analytics', 'query', query),
  listJobs: (query: JobQuery) => call<JobPage>('listJobs', 'list_jobs', 'query', query),
  controlJob: (jobId: string, action: JobAction) =>
    call<JobDto>('controlJob', 'control_job', 'input', { jobId, action }),

  // Contact import and contact sync
  stageContactImportFile: () => call<unknown>('stageContactImportFile', 'stage_contact_import_file'),
  stageContactImportPaste: (content: string, label: string) =>
    call<unknown>('stageContactImportPaste', 'stage_contact_import_paste', 'input', { content, label }),
  prepareContactImport: (input: ArgRecord) =>
    call<unknown>('prepareContactImport', 'prepare_contact_import', 'input', input),
  previewContactImport: (sessionId: string, status?: string | null, page = 1, pageSize = 50) =>
    call<unknown>('previewContactImport', 'preview_contact_import', 'query', { sessionId, status, page, pageSize }),
  setContactImportRowResolution: (sessionId: string, rowId: string, resolution: string) =>
    call<unknown>('setContactImportRowResolution', 'set_contact_import_row_resolution', 'input', {
      sessionId,
      rowId,
      resolution,
    }),
  startContactImport: (sessionId: string, confirmed: boolean, includeMissingRequired = false) =>
    call<unknown>('startContactImport', 'start_contact_import', 'input', { sessionId, confirmed, includeMissingRequired }),
  listContactImportSessions: () => call<unknown>('listContactImportSessions', 'list_contact_import_sessions'),
  listContactDuplicates: (page = 1, pageSize = 25) =>
    call<unknown>('listContactDuplicates', 'list_contact_duplicates', 'query', { page, pageSize }),
  mergeContacts: (input: ArgRecord) => call<unknown>('mergeContacts', 'merge_contacts', 'input', input),
  downloadContactImportTemplate: (format: 'csv' | 'txt') =>
    call<unknown>('downloadContactImportTemplate', 'download_contact_import_template', 'format', format),
  contactSyncStatus: (): Promise<ContactSyncStatus> =>
    hasShellBridge() ? invokeCommand('contact_sync_status', {}) : answerContactSync.status(),
  updateContactSync: (mode: string, appId: string | null, enabled: boolean | null): Promise<ContactSyncStatus> =>
    hasShellBridge()
      ? invokeCommand('contact_sync_update', { input: { mode, appId, enabled } })
      : answerContactSync.update(mode, appId, enabled),
  runContactSync: (automatic: boolean): Promise<ContactSyncResult> =>
    hasShellBridge() ? invokeCommand('contact_sync_run', { automatic }) : answerContactSync.run(),
  pollContactSync: (): Promise<ContactSyncResult> =>
    hasShellBridge() ? invokeCommand('contact_sync_poll', {}) : answerContactSync.poll(),

  // Messaging accounts
  listMessagingAccounts: () => call<unknown>('listMessagingAccounts', 'list_messaging_accounts'),
  createMessagingAccount: (input: ArgRecord) =>
    call<unknown>('createMessagingAccount', 'create_messaging_account', 'input', input),
  createMetaCloudAccount: (input: ArgRecord) =>
    call<unknown>('createMetaCloudAccount', 'create_meta_cloud_account', 'input', input),
  connectMessagingAccount: (accountId: string) =>
    call<unknown>('connectMessagingAccount', 'connect_messaging_account', 'input', { accountId }),
  disconnectMessagingAccount: (accountId: string) =>
    call<unknown>('disconnectMessagingAccount', 'disconnect_messaging_account', 'input', { accountId }),
  reconnectMessagingAccount: (accountId: string) =>
    call<unknown>('reconnectMessagingAccount', 'reconnect_messaging_account', 'input', { accountId }),
  removeMessagingAccount: (accountId: string, confirmed: boolean) =>
    call<unknown>('removeMessagingAccount', 'remove_messaging_account', 'input', { accountId, confirmed }),
  messagingAccountDiagnostics: (accountId: string) =>
    call<unknown>('messagingAccountDiagnostics', 'messaging_account_diagnostics', 'input', { accountId }),
  listAccountSendingHealth: () => call<unknown>('listAccountSendingHealth', 'list_account_sending_health'),

  // Contacts, custom fields and lead sources
  listContacts: (query: ArgRecord) => call<unknown>('listContacts', 'list_contacts', 'query', query),
  createContact: (input: ArgRecord) => call<unknown>('createContact', 'create_contact', 'input', input),
  getContact: (contactId: string) => call<unknown>('getContact', 'get_contact', 'contactId', contactId),
  updateContact: (input: ArgRecord) => call<unknown>('updateContact', 'update_contact', 'input', input),
  archiveContact: (contactId: string, confirmed: boolean) =>
    call<unknown>('archiveContact', 'archive_contact', 'input', { contactId, confirmed }),
  restoreContact: (contactId: string) =>
    call<unknown>('restoreContact', 'restore_contact', 'input', { contactId, confirmed: false }),
  trashContact: (contactId: string, confirmed: boolean) =>
    call<unknown>('trashContact', 'trash_contact', 'input', { contactId, confirmed }),
  permanentlyDeleteContact: (contactId: string, confirmed: boolean) =>
    call<unknown>('permanentlyDeleteContact', 'permanently_delete_contact', 'input', { contactId, confirmed }),
  bulkContactAction: (contactIds: string[], action: string, confirmed: boolean) =>
    call<unknown>('bulkContactAction', 'bulk_contact_action', 'input', { contactIds, action, confirmed }),
  exportContacts: (query: ArgRecord | null, contactIds: string[] | null, format = 'csv') =>
    call<unknown>('exportContacts', 'export_contacts', 'input', { query, contactIds, format }),
  listContactCustomFields: (includeInactive = false) =>
    call<unknown>('listContactCustomFields', 'list_contact_custom_fields', 'includeInactive', includeInactive),
  saveContactCustomField: (input: ArgRecord) =>
    call<unknown>('saveContactCustomField', 'save_contact_custom_field', 'input', input),
  deactivateContactCustomField: (fieldId: string, confirmed: boolean) =>
    call<unknown>('deactivateContactCustomField', 'deactivate_contact_custom_field', 'input', {
      contactId: fieldId,
      confirmed,
    }),
  restoreContactCustomField: (fieldId: string) =>
    call<unknown>('restoreContactCustomField', 'restore_contact_custom_field', 'input', {
      contactId: fieldId,
      confirmed: false,
    }),
  permanentlyDeleteContactCustomField: (fieldId: string, confirmed: boolean) =>
    call<unknown>('permanentlyDeleteContactCustomField', 'permanently_delete_contact_custom_field', 'input', {
      contactId: fieldId,
      confirmed,
    }),
  listLeadSources: (includeArchived = false) =>
    call<unknown>('listLeadSources', 'list_lead_sources', 'includeArchived', includeArchived),
  saveLeadSource: (input: ArgRecord) => call<unknown>('saveLeadSource', 'save_lead_source', 'input', input),
  archiveLeadSource: (id: string, confirmed: boolean) =>
    call<unknown>('archiveLeadSource', 'archive_lead_source', 'input', { id, confirmed }),

  // Tags, notes and timeline
  listTags: (query: ArgRecord) => call<unknown>('listTags', 'list_tags', 'query', query),
  saveTag: (input: ArgRecord) => call<unknown>('saveTag', 'save_tag', 'input', input),
  deleteTag: (id: string, confirmed: boolean) => call<unknown>('deleteTag', 'delete_tag', 'input', { id, confirmed }),
  changeTagMembership: (collectionId: string, contactIds: string[], action: string, confirmed: boolean) =>
    call<unknown>('changeTagMembership', 'change_tag_membership', 'input', {
      collectionId,
      contactIds,
      action,
      confirmed,
    }),
  listTagContacts: (query: ArgRecord) => call<unknown>('listTagContacts', 'list_tag_contacts', 'query', query),
  listTimeline: (query: ArgRecord) => call<unknown>('listTimeline', 'list_timeline', 'query', query),
  createNote: (input: ArgRecord) => call<unknown>('createNote', 'create_note', 'input', input),
  updateNote: (input: ArgRecord) => call<unknown>('updateNote', 'update_note', 'input', input),
  setNotePinned: (id: string, isPinned: boolean) =>
    call<unknown>('setNotePinned', 'set_note_pinned', 'input', { id, isPinned }),
  deleteNote: (id: string, confirmed: boolean) => call<unknown>('deleteNote', 'delete_note', 'input', { id, confirmed }),
  restoreNote: (id: string) => call<unknown>('restoreNote', 'restore_note', 'input', { id, confirmed: false }),

  // Templates and AI drafting
  listReplyTemplates: (query: ArgRecord) => call<unknown>('listReplyTemplates', 'list_reply_templates', 'query', query),
  saveReplyTemplate: (input: ArgRecord) => call<unknown>('saveReplyTemplate', 'save_reply_template', 'input', input),
  syncMetaTemplates: (accountId: string) =>
    call<unknown>('syncMetaTemplates', 'sync_meta_templates', 'input', { accountId }),
  submitMetaTemplate: (input: ArgRecord) => call<unknown>('submitMetaTemplate', 'submit_meta_template', 'input', input),
  updateTemplateMapping: (input: ArgRecord) =>
    call<unknown>('updateTemplateMapping', 'update_template_mapping', 'input', input),
  archiveReplyTemplate: (id: string, kind: string, confirmed: boolean) =>
    call<unknown>('archiveReplyTemplate', 'archive_reply_template', 'input', { id, kind, confirmed }),
  deleteReplyTemplate: (id: string, kind: string, confirmed: boolean) =>
    call<unknown>('deleteReplyTemplate', 'delete_reply_template', 'input', { id, kind, confirmed }),
  previewReplyTemplate: (input: ArgRecord) =>
    call<unknown>('previewReplyTemplate', 'preview_reply_template', 'input', input),
  listReusableAttachments: () => call<unknown>('listReusableAttachments', 'list_reusable_attachments'),
  importReusableAttachment: () => call<unknown>('importReusableAttachment', 'import_reusable_attachment'),
  getAiProviderSettings: () => call<AiProviderSettingsDto>('getAiProviderSettings', 'get_ai_provider_settings'),
  saveAiProviderSettings: (input: SaveAiProviderSettingsInput) =>
    call<AiProviderSettingsDto>('saveAiProviderSettings', 'save_ai_provider_settings', 'input', input),
  removeAiProviderCredentials: () =>
    call<AiProviderSettingsDto>('removeAiProviderCredentials', 'remove_ai_provider_credentials'),
  generateAiTemplate: (input: ArgRecord) => call<unknown>('generateAiTemplate', 'generate_ai_template', 'input', input),

  // Campaigns and reports
  listCampaigns: (page = 1, pageSize = 25, accountId?: string) =>
    call<unknown>('listCampaigns', 'list_campaigns', 'query', { page, pageSize, accountId }),
  previewCampaign: (draft: ArgRecord) => call<unknown>('previewCampaign', 'preview_campaign', 'input', draft),
  saveCampaignDraft: (draft: ArgRecord) => call<unknown>('saveCampaignDraft', 'save_campaign_draft', 'input', draft),
  getCampaignDraft: (campaignId: string) =>
    call<unknown>('getCampaignDraft', 'get_campaign_draft', 'input', { campaignId }),
  finalizeCampaign: (input: ArgRecord) => call<unknown>('finalizeCampaign', 'finalize_campaign', 'input', input),
  controlCampaign: (input: ArgRecord) => call<unknown>('controlCampaign', 'control_campaign', 'input', input),
  cloneCampaign: (campaignId: string, name: string) =>
    call<unknown>('cloneCampaign', 'clone_campaign', 'input', { campaignId, name }),
  deleteCampaign: (campaignId: string, confirmed: boolean) =>
    call<unknown>('deleteCampaign', 'delete_campaign', 'input', { campaignId, confirmed }),
  listCampaignReports: (page = 1, pageSize = 25, accountId?: string) =>
    call<unknown>('listCampaignReports', 'list_campaign_reports', 'query', { page, pageSize, accountId }),
  getCampaignReport: (campaignId: string, page = 1, pageSize = 100) =>
    call<unknown>('getCampaignReport', 'get_campaign_report', 'query', { campaignId, page, pageSize }),
  refreshPausedCampaignAudience: (campaignId: string) =>
    call<unknown>('refreshPausedCampaignAudience', 'refresh_paused_campaign_audience', 'input', { campaignId }),
  removePausedCampaignRecipient: (campaignId: string, recipientId: string) =>
    call<unknown>('removePausedCampaignRecipient', 'remove_paused_campaign_recipient', 'input', {
      campaignId,
      recipientId,
    }),
  getCampaignVariantReport: (campaignId: string, page = 1, pageSize = 100) =>
    call<unknown>('getCampaignVariantReport', 'get_campaign_variant_report', 'query', { campaignId, page, pageSize }),

  // Notifications
  listNotifications: (page = 1, pageSize = 20) =>
    call<AppNotificationPage>('listNotifications', 'list_notifications', 'query', { page, pageSize }),
  markNotificationRead: (notificationId: string) =>
    call<unknown>('markNotificationRead', 'mark_notification_read', 'input', { notificationId }),
  markAllNotificationsRead: () => call<unknown>('markAllNotificationsRead', 'mark_all_notifications_read'),
  clearNotifications: () => call<unknown>('clearNotifications', 'clear_notifications'),

  // Occasions
  listOccasions: (query: ArgRecord) => call<unknown>('listOccasions', 'list_occasions', 'query', query),
  getOccasion: (id: string) => call<unknown>('getOccasion', 'get_occasion', 'input', { id }),
  saveOccasion: (input: ArgRecord) => call<unknown>('saveOccasion', 'save_occasion', 'input', input),
  previewOccasion: (draft: ArgRecord, days = 90) =>
    call<unknown>('previewOccasion', 'preview_occasion', 'input', { draft, days }),
  controlOccasion: (id: string, action: string, confirmed = false) =>
    call<unknown>('controlOccasion', 'control_occasion', 'input', { id, action, confirmed }),
  listUpcomingOccasions: (days: number, page = 1, pageSize = 50, accountId?: string) =>
    call<unknown>('listUpcomingOccasions', 'list_upcoming_occasions', 'query', { days, page, pageSize, accountId }),
  listOccasionRuns: (page = 1, pageSize = 50, accountId?: string, ruleId?: string) =>
    call<unknown>('listOccasionRuns', 'list_occasion_runs', 'query', { page, pageSize, accountId, ruleId }),
  skipOccasion: (ruleId: string, contactId: string, occurrenceKey: string) =>
    call<unknown>('skipOccasion', 'skip_occasion', 'input', { ruleId, contactId, occurrenceKey }),
  testOccasion: (draft: ArgRecord, contactId: string, confirmed: boolean) =>
    call<unknown>('testOccasion', 'test_occasion', 'input', { draft, contactId, confirmed }),

  // Consent
  getConsentDashboard: (page = 1, pageSize = 50, includeRemoved = false) =>
    call<unknown>('getConsentDashboard', 'get_consent_dashboard', 'query', { page, pageSize, includeRemoved }),
  saveConsentSettings: (input: ArgRecord) =>
    call<unknown>('saveConsentSettings', 'save_consent_settings', 'input', input),
  recordConsent: (input: ArgRecord) => call<unknown>('recordConsent', 'record_consent', 'input', input),
  suppressDestination: (input: ArgRecord) =>
    call<unknown>('suppressDestination', 'suppress_destination', 'input', input),
  reverseSuppression: (suppressionId: string, note: string, confirmed: boolean) =>
    call<unknown>('reverseSuppression', 'reverse_suppression', 'input', { suppressionId, note, confirmed }),
};

export type AppClientType = typeof AppClient;
