import { hasShellBridge, invokeCommand } from './bridge';
import type { Method, ResultOf } from './contract/schemas';
import type {
  AnalyticsQuery,
  ArgRecord,
  ConfigureAppLockInput,
  JobAction,
  JobQuery,
  Preferences,
  SaveAccountContextInput,
  SaveAiProviderSettingsInput,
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
function call<M extends Method>(method: M, command: string, key?: string, value: unknown = NO_ARG): Promise<ResultOf<M>> {
  if (hasShellBridge()) {
    return invokeCommand<ResultOf<M>>(command, key === undefined ? {} : { [key]: value === NO_ARG ? undefined : value });
  }
  return loadFakeClient().then((fake) => {
    const fn = fake[method];
    if (typeof fn !== 'function') throw new Error(`preview client has no method ${method}`);
    return (key === undefined ? fn() : fn(value)) as Promise<ResultOf<M>>;
  });
}

const passphraseOrNull = (passphrase?: string | null) => (passphrase ? passphrase : null);

export const AppClient = {
  // Start-up, preferences and window
  bootstrap: () => call('bootstrap', 'bootstrap_app'),
  savePreferences: (preferences: Preferences) =>
    call('savePreferences', 'save_preferences', 'preferences', preferences),
  saveAccountContext: (input: SaveAccountContextInput) =>
    call('saveAccountContext', 'save_account_context', 'input', input),
  runIntegrityCheck: () => call('runIntegrityCheck', 'run_integrity_check'),
  getBackgroundStatus: () => call('getBackgroundStatus', 'get_background_status'),
  hideMainWindow: () => call('hideMainWindow', 'hide_main_window'),
  showMainWindow: () => call('showMainWindow', 'show_main_window'),
  requestAppExit: () => call('requestAppExit', 'request_app_exit'),
  confirmAppExit: () => call('confirmAppExit', 'confirm_app_exit'),

  // App lock, privacy and audit
  getSecurityStatus: () => call('getSecurityStatus', 'get_security_status'),
  configureAppLock: (input: ConfigureAppLockInput) =>
    call('configureAppLock', 'configure_app_lock', 'input', input),
  disableAppLock: (pin: string) => call('disableAppLock', 'disable_app_lock', 'input', { pin }),
  unlockApp: (pin: string) => call('unlockApp', 'unlock_app', 'input', { pin }),
  lockApp: () => call('lockApp', 'lock_app'),
  touchSecuritySession: () => call('touchSecuritySession', 'touch_security_session'),
  getPrivacyOverview: () => call('getPrivacyOverview', 'get_privacy_overview'),
  startRetention: (input: ArgRecord) => call('startRetention', 'start_retention', 'input', input),
  listAuditEvents: (query: ArgRecord) => call('listAuditEvents', 'list_audit_events', 'query', query),
  exportAuditEvents: (query: ArgRecord, format: string) =>
    call('exportAuditEvents', 'export_audit_events', 'input', { query, format, outputPath: '', maxRows: 50000 }),

  // Updates
  getUpdateStatus: () => call('getUpdateStatus', 'get_update_status'),
  checkForUpdates: (manual: boolean) => call('checkForUpdates', 'check_for_updates', 'manual', manual),
  ignoreUpdateVersion: (version: string) =>
    call('ignoreUpdateVersion', 'ignore_update_version', 'version', version),
  clearIgnoredUpdate: () => call('clearIgnoredUpdate', 'clear_ignored_update'),
  openUpdateDownload: () => call('openUpdateDownload', 'open_update_download'),

  // Data portability, jobs and dashboard
  startDataExport: (format: string, fields: string[], includeArchived: boolean) =>
    call('startDataExport', 'start_data_export', 'input', { format, fields, includeArchived, outputPath: '' }),
  startDataBackup: (passphrase?: string | null) =>
    call('startDataBackup', 'start_data_backup', 'input', { encryptionPassphrase: passphraseOrNull(passphrase) }),
  preflightDataRestore: (passphrase?: string | null) =>
    call('preflightDataRestore', 'preflight_data_restore', 'input', {
      encryptionPassphrase: passphraseOrNull(passphrase),
    }),
  startDataRestore: (restoreId: string, confirmed: boolean) =>
    call('startDataRestore', 'start_data_restore', 'input', { restoreId, confirmed }),
  listDataExports: () => call('listDataExports', 'list_data_exports'),
  listDataBackups: () => call('listDataBackups', 'list_data_backups'),
  listBackupSchedules: () => call('listBackupSchedules', 'list_backup_schedules'),
  saveBackupSchedule: (input: ArgRecord) => call('saveBackupSchedule', 'save_backup_schedule', 'input', input),
  getDashboardAnalytics: (query: AnalyticsQuery) =>
    call('getDashboardAnalytics', 'get_dashboard_analytics', 'query', query),
  listJobs: (query: JobQuery) => call('listJobs', 'list_jobs', 'query', query),
  controlJob: (jobId: string, action: JobAction) =>
    call('controlJob', 'control_job', 'input', { jobId, action }),

  // Contact import and contact sync
  stageContactImportFile: () => call('stageContactImportFile', 'stage_contact_import_file'),
  stageContactImportPaste: (content: string, label: string) =>
    call('stageContactImportPaste', 'stage_contact_import_paste', 'input', { content, label }),
  prepareContactImport: (input: ArgRecord) =>
    call('prepareContactImport', 'prepare_contact_import', 'input', input),
  previewContactImport: (sessionId: string, status?: string | null, page = 1, pageSize = 50) =>
    call('previewContactImport', 'preview_contact_import', 'query', { sessionId, status, page, pageSize }),
  setContactImportRowResolution: (sessionId: string, rowId: string, resolution: string) =>
    call('setContactImportRowResolution', 'set_contact_import_row_resolution', 'input', {
      sessionId,
      rowId,
      resolution,
    }),
  startContactImport: (sessionId: string, confirmed: boolean, includeMissingRequired = false) =>
    call('startContactImport', 'start_contact_import', 'input', { sessionId, confirmed, includeMissingRequired }),
  listContactImportSessions: () => call('listContactImportSessions', 'list_contact_import_sessions'),
  listContactDuplicates: (page = 1, pageSize = 25) =>
    call('listContactDuplicates', 'list_contact_duplicates', 'query', { page, pageSize }),
  mergeContacts: (input: ArgRecord) => call('mergeContacts', 'merge_contacts', 'input', input),
  downloadContactImportTemplate: (format: 'csv' | 'txt') =>
    call('downloadContactImportTemplate', 'download_contact_import_template', 'format', format),
  contactSyncStatus: () => call('contactSyncStatus', 'contact_sync_status'),
  updateContactSync: (mode: string, appId: string | null, enabled: boolean | null) =>
    call('updateContactSync', 'contact_sync_update', 'input', { mode, appId, enabled }),
  runContactSync: (automatic: boolean) => call('runContactSync', 'contact_sync_run', 'automatic', automatic),
  pollContactSync: () => call('pollContactSync', 'contact_sync_poll'),

  // Messaging accounts
  listMessagingAccounts: () => call('listMessagingAccounts', 'list_messaging_accounts'),
  createMessagingAccount: (input: ArgRecord) =>
    call('createMessagingAccount', 'create_messaging_account', 'input', input),
  createMetaCloudAccount: (input: ArgRecord) =>
    call('createMetaCloudAccount', 'create_meta_cloud_account', 'input', input),
  connectMessagingAccount: (accountId: string) =>
    call('connectMessagingAccount', 'connect_messaging_account', 'input', { accountId }),
  disconnectMessagingAccount: (accountId: string) =>
    call('disconnectMessagingAccount', 'disconnect_messaging_account', 'input', { accountId }),
  reconnectMessagingAccount: (accountId: string) =>
    call('reconnectMessagingAccount', 'reconnect_messaging_account', 'input', { accountId }),
  removeMessagingAccount: (accountId: string, confirmed: boolean) =>
    call('removeMessagingAccount', 'remove_messaging_account', 'input', { accountId, confirmed }),
  messagingAccountDiagnostics: (accountId: string) =>
    call('messagingAccountDiagnostics', 'messaging_account_diagnostics', 'input', { accountId }),
  listAccountSendingHealth: () => call('listAccountSendingHealth', 'list_account_sending_health'),

  // Contacts, custom fields and lead sources
  listContacts: (query: ArgRecord) => call('listContacts', 'list_contacts', 'query', query),
  createContact: (input: ArgRecord) => call('createContact', 'create_contact', 'input', input),
  getContact: (contactId: string) => call('getContact', 'get_contact', 'contactId', contactId),
  updateContact: (input: ArgRecord) => call('updateContact', 'update_contact', 'input', input),
  archiveContact: (contactId: string, confirmed: boolean) =>
    call('archiveContact', 'archive_contact', 'input', { contactId, confirmed }),
  restoreContact: (contactId: string) =>
    call('restoreContact', 'restore_contact', 'input', { contactId, confirmed: false }),
  trashContact: (contactId: string, confirmed: boolean) =>
    call('trashContact', 'trash_contact', 'input', { contactId, confirmed }),
  permanentlyDeleteContact: (contactId: string, confirmed: boolean) =>
    call('permanentlyDeleteContact', 'permanently_delete_contact', 'input', { contactId, confirmed }),
  bulkContactAction: (contactIds: string[], action: string, confirmed: boolean) =>
    call('bulkContactAction', 'bulk_contact_action', 'input', { contactIds, action, confirmed }),
  exportContacts: (query: ArgRecord | null, contactIds: string[] | null, format = 'csv') =>
    call('exportContacts', 'export_contacts', 'input', { query, contactIds, format }),
  listContactCustomFields: (includeInactive = false) =>
    call('listContactCustomFields', 'list_contact_custom_fields', 'includeInactive', includeInactive),
  saveContactCustomField: (input: ArgRecord) =>
    call('saveContactCustomField', 'save_contact_custom_field', 'input', input),
  deactivateContactCustomField: (fieldId: string, confirmed: boolean) =>
    call('deactivateContactCustomField', 'deactivate_contact_custom_field', 'input', {
      contactId: fieldId,
      confirmed,
    }),
  restoreContactCustomField: (fieldId: string) =>
    call('restoreContactCustomField', 'restore_contact_custom_field', 'input', {
      contactId: fieldId,
      confirmed: false,
    }),
  permanentlyDeleteContactCustomField: (fieldId: string, confirmed: boolean) =>
    call('permanentlyDeleteContactCustomField', 'permanently_delete_contact_custom_field', 'input', {
      contactId: fieldId,
      confirmed,
    }),
  listLeadSources: (includeArchived = false) =>
    call('listLeadSources', 'list_lead_sources', 'includeArchived', includeArchived),
  saveLeadSource: (input: ArgRecord) => call('saveLeadSource', 'save_lead_source', 'input', input),
  archiveLeadSource: (id: string, confirmed: boolean) =>
    call('archiveLeadSource', 'archive_lead_source', 'input', { id, confirmed }),

  // Tags, notes and timeline
  listTags: (query: ArgRecord) => call('listTags', 'list_tags', 'query', query),
  saveTag: (input: ArgRecord) => call('saveTag', 'save_tag', 'input', input),
  deleteTag: (id: string, confirmed: boolean) => call('deleteTag', 'delete_tag', 'input', { id, confirmed }),
  changeTagMembership: (collectionId: string, contactIds: string[], action: string, confirmed: boolean) =>
    call('changeTagMembership', 'change_tag_membership', 'input', {
      collectionId,
      contactIds,
      action,
      confirmed,
    }),
  addMatchingContactsToTag: (collectionId: string, search: string, confirmed: boolean) =>
    call('addMatchingContactsToTag', 'add_matching_contacts_to_tag', 'input', { collectionId, search, confirmed }),
  listTagContacts: (query: ArgRecord) => call('listTagContacts', 'list_tag_contacts', 'query', query),
  listTimeline: (query: ArgRecord) => call('listTimeline', 'list_timeline', 'query', query),
  createNote: (input: ArgRecord) => call('createNote', 'create_note', 'input', input),
  updateNote: (input: ArgRecord) => call('updateNote', 'update_note', 'input', input),
  setNotePinned: (id: string, isPinned: boolean) =>
    call('setNotePinned', 'set_note_pinned', 'input', { id, isPinned }),
  deleteNote: (id: string, confirmed: boolean) => call('deleteNote', 'delete_note', 'input', { id, confirmed }),
  restoreNote: (id: string) => call('restoreNote', 'restore_note', 'input', { id, confirmed: false }),

  // Templates and AI drafting
  listReplyTemplates: (query: ArgRecord) => call('listReplyTemplates', 'list_reply_templates', 'query', query),
  saveReplyTemplate: (input: ArgRecord) => call('saveReplyTemplate', 'save_reply_template', 'input', input),
  syncMetaTemplates: (accountId: string) =>
    call('syncMetaTemplates', 'sync_meta_templates', 'input', { accountId }),
  submitMetaTemplate: (input: ArgRecord) => call('submitMetaTemplate', 'submit_meta_template', 'input', input),
  updateTemplateMapping: (input: ArgRecord) =>
    call('updateTemplateMapping', 'update_template_mapping', 'input', input),
  archiveReplyTemplate: (id: string, kind: string, confirmed: boolean) =>
    call('archiveReplyTemplate', 'archive_reply_template', 'input', { id, kind, confirmed }),
  deleteReplyTemplate: (id: string, kind: string, confirmed: boolean) =>
    call('deleteReplyTemplate', 'delete_reply_template', 'input', { id, kind, confirmed }),
  previewReplyTemplate: (input: ArgRecord) =>
    call('previewReplyTemplate', 'preview_reply_template', 'input', input),
  listReusableAttachments: () => call('listReusableAttachments', 'list_reusable_attachments'),
  importReusableAttachment: () => call('importReusableAttachment', 'import_reusable_attachment'),
  getAiProviderSettings: () => call('getAiProviderSettings', 'get_ai_provider_settings'),
  saveAiProviderSettings: (input: SaveAiProviderSettingsInput) =>
    call('saveAiProviderSettings', 'save_ai_provider_settings', 'input', input),
  removeAiProviderCredentials: () =>
    call('removeAiProviderCredentials', 'remove_ai_provider_credentials'),
  generateAiTemplate: (input: ArgRecord) => call('generateAiTemplate', 'generate_ai_template', 'input', input),

  // Campaigns and reports
  listCampaigns: (page = 1, pageSize = 25, accountId?: string) =>
    call('listCampaigns', 'list_campaigns', 'query', { page, pageSize, accountId }),
  previewCampaign: (draft: ArgRecord) => call('previewCampaign', 'preview_campaign', 'input', draft),
  saveCampaignDraft: (draft: ArgRecord) => call('saveCampaignDraft', 'save_campaign_draft', 'input', draft),
  getCampaignDraft: (campaignId: string) =>
    call('getCampaignDraft', 'get_campaign_draft', 'input', { campaignId }),
  finalizeCampaign: (input: ArgRecord) => call('finalizeCampaign', 'finalize_campaign', 'input', input),
  controlCampaign: (input: ArgRecord) => call('controlCampaign', 'control_campaign', 'input', input),
  cloneCampaign: (campaignId: string, name: string) =>
    call('cloneCampaign', 'clone_campaign', 'input', { campaignId, name }),
  deleteCampaign: (campaignId: string, confirmed: boolean) =>
    call('deleteCampaign', 'delete_campaign', 'input', { campaignId, confirmed }),
  listCampaignReports: (page = 1, pageSize = 25, accountId?: string) =>
    call('listCampaignReports', 'list_campaign_reports', 'query', { page, pageSize, accountId }),
  getCampaignReport: (campaignId: string, page = 1, pageSize = 100) =>
    call('getCampaignReport', 'get_campaign_report', 'query', { campaignId, page, pageSize }),
  refreshPausedCampaignAudience: (campaignId: string) =>
    call('refreshPausedCampaignAudience', 'refresh_paused_campaign_audience', 'input', { campaignId }),
  removePausedCampaignRecipient: (campaignId: string, recipientId: string) =>
    call('removePausedCampaignRecipient', 'remove_paused_campaign_recipient', 'input', {
      campaignId,
      recipientId,
    }),
  getCampaignVariantReport: (campaignId: string, page = 1, pageSize = 100) =>
    call('getCampaignVariantReport', 'get_campaign_variant_report', 'query', { campaignId, page, pageSize }),

  // Notifications
  listNotifications: (page = 1, pageSize = 20) =>
    call('listNotifications', 'list_notifications', 'query', { page, pageSize }),
  markNotificationRead: (notificationId: string) =>
    call('markNotificationRead', 'mark_notification_read', 'input', { notificationId }),
  markAllNotificationsRead: () => call('markAllNotificationsRead', 'mark_all_notifications_read'),
  clearNotifications: () => call('clearNotifications', 'clear_notifications'),

  // Occasions
  listOccasions: (query: ArgRecord) => call('listOccasions', 'list_occasions', 'query', query),
  getOccasion: (id: string) => call('getOccasion', 'get_occasion', 'input', { id }),
  saveOccasion: (input: ArgRecord) => call('saveOccasion', 'save_occasion', 'input', input),
  previewOccasion: (draft: ArgRecord, days = 90) =>
    call('previewOccasion', 'preview_occasion', 'input', { draft, days }),
  controlOccasion: (id: string, action: string, confirmed = false) =>
    call('controlOccasion', 'control_occasion', 'input', { id, action, confirmed }),
  listUpcomingOccasions: (days: number, page = 1, pageSize = 50, accountId?: string) =>
    call('listUpcomingOccasions', 'list_upcoming_occasions', 'query', { days, page, pageSize, accountId }),
  listOccasionRuns: (page = 1, pageSize = 50, accountId?: string, ruleId?: string) =>
    call('listOccasionRuns', 'list_occasion_runs', 'query', { page, pageSize, accountId, ruleId }),
  skipOccasion: (ruleId: string, contactId: string, occurrenceKey: string) =>
    call('skipOccasion', 'skip_occasion', 'input', { ruleId, contactId, occurrenceKey }),
  testOccasion: (draft: ArgRecord, contactId: string, confirmed: boolean) =>
    call('testOccasion', 'test_occasion', 'input', { draft, contactId, confirmed }),

  // Consent
  getConsentDashboard: (page = 1, pageSize = 50, includeRemoved = false) =>
    call('getConsentDashboard', 'get_consent_dashboard', 'query', { page, pageSize, includeRemoved }),
  saveConsentSettings: (input: ArgRecord) =>
    call('saveConsentSettings', 'save_consent_settings', 'input', input),
  recordConsent: (input: ArgRecord) => call('recordConsent', 'record_consent', 'input', input),
  suppressDestination: (input: ArgRecord) =>
    call('suppressDestination', 'suppress_destination', 'input', input),
  reverseSuppression: (suppressionId: string, note: string, confirmed: boolean) =>
    call('reverseSuppression', 'reverse_suppression', 'input', { suppressionId, note, confirmed }),
};

export type AppClientType = typeof AppClient;
