// One valid call of every client method, in an order that makes each one meaningful on a
// fresh workspace: later calls use the identifiers that earlier answers returned. The result
// check runs this list against the real core and against the preview client.
import type { Method } from './schemas';

export type { Method };

/** Identifiers taken from earlier answers. */
export type Found = Record<string, string>;

export interface Sample {
  method: Method;
  args: (found: Found) => unknown[];
  /** Reads identifiers out of the answer for later samples. */
  keep?: (answer: unknown, found: Found) => void;
  /**
   * Set when a fresh workspace can only answer this call with an error (nothing to act on
   * yet); the reply is then checked as an error object instead of a result.
   */
  failsWhenFresh?: string;
}

const PIN = '246810';
const idOf = (answer: unknown) => String((answer as { id?: unknown }).id);
const keepId = (key: string) => (answer: unknown, found: Found) => {
  found[key] = idOf(answer);
};

/** A plain-text campaign draft for every contact, as the campaign editor sends it. */
export const sampleCampaignDraft = (accountId: string) => ({
  id: null,
  accountId,
  name: 'Launch',
  messageBody: 'Hello {{first_name}}',
  deliveryMode: 'session_text',
  unknownConsentPolicy: 'exclude',
  missingValueBehavior: 'empty',
  attachmentId: null,
  variantMode: 'single',
  variants: [],
  source: { sourceType: 'all_contacts' },
  recurrence: { enabled: false, interval: 1, unit: 'day', monthDay: null },
});
/** An occasion rule as the editor sends it. */
export const sampleOccasionInput = {
  accountId: 'account-1',
  name: 'Birthday wishes',
  description: '',
  occasionType: 'birthday',
  dateFieldKey: 'birthday',
  defaultTemplateId: 'template-1',
  matchPreferredLanguage: true,
  audience: { tagIds: [], excludedTagIds: [], contactIds: [], consentStates: ['opted_in'] },
  schedule: { offsetDays: 0, sendTime: '09:00', timeZone: 'Asia/Kuala_Lumpur', missedRunPolicy: 'catch_up', catchUpHours: 24, feb29Policy: 'feb_28', startsOn: null, endsOn: null },
  status: 'draft',
};

/** A contact record as the contact form sends it. */
export const sampleContactInput = (phone: string, email = 'aina@example.my') => ({
  firstName: 'Aina',
  lastName: 'Rahman',
  displayName: 'Aina Rahman',
  displayNameCustom: false,
  company: 'Kedai Aina',
  jobTitle: '',
  email,
  phone,
  address: '',
  postalCode: '',
  countryName: 'Malaysia',
  countryCode: 'MY',
  sourceId: 'source-manual',
  preferredLanguage: '',
  languageCode: '',
  birthday: '',
  customerType: '',
  lifetimeValueMinor: 0,
  currencyCode: 'MYR',
  taxNumber: '',
  notes: '',
  consentState: 'unknown',
  customFields: [],
  allowDuplicate: false,
});

export const samples: Sample[] = [
  // Start-up, preferences and window
  { method: 'bootstrap', args: () => [], keep: (a, f) => {
      const snapshot = a as { account: { id: string | null }; accountContext: { activeAccountId: string | null } };
      f.accountId = snapshot.accountContext.activeAccountId ?? snapshot.account.id ?? '';
    },
  },
  { method: 'getSecurityStatus', args: () => [] },
  {
    method: 'savePreferences',
    args: () => [
      {
        locale: 'en',
        theme: 'system',
        currency: 'MYR',
        notifications: true,
        unknownConsentPolicy: 'exclude',
        dateFormat: 'system',
        attachmentDownloadPolicy: 'manual',
        launchAtStartup: false,
        closeBehavior: 'tray',
      },
    ],
  },
  { method: 'saveAccountContext', args: (f) => [{ activeAccountId: f.accountId || null, accountScope: 'all' }] },
  { method: 'runIntegrityCheck', args: () => [] },
  { method: 'getBackgroundStatus', args: () => [] },
  { method: 'hideMainWindow', args: () => [] },
  { method: 'showMainWindow', args: () => [] },
  { method: 'requestAppExit', args: () => [] },

  // Updates (no update service answers in the check, so the version calls have nothing to act on)
  { method: 'getUpdateStatus', args: () => [] },
  // The check points the update service at a closed loopback port: the answer reports the failure.
  { method: 'checkForUpdates', args: () => [true] },
  { method: 'clearIgnoredUpdate', args: () => [] },
  { method: 'ignoreUpdateVersion', args: () => ['9.9.9'], failsWhenFresh: 'no newer version is known' },
  { method: 'openUpdateDownload', args: () => [], failsWhenFresh: 'no newer version is known' },

  // Dashboard, jobs and notifications
  { method: 'getDashboardAnalytics', args: () => [{ rangeDays: 30, timezoneOffsetMinutes: 480 }] },
  { method: 'listJobs', args: () => [{ status: 'all', page: 1, pageSize: 20 }] },
  { method: 'listNotifications', args: () => [1, 20] },
  { method: 'markNotificationRead', args: () => ['0190f000-0000-7000-8000-000000000000'], failsWhenFresh: 'no notification exists yet' },
  { method: 'markAllNotificationsRead', args: () => [] },
  { method: 'clearNotifications', args: () => [] },

  // Lead sources and custom fields
  { method: 'listLeadSources', args: () => [true] },
  { method: 'saveLeadSource', args: () => [{ name: 'Expo 2026' }], keep: keepId('sourceId') },
  { method: 'archiveLeadSource', args: (f) => [f.sourceId, true] },
  { method: 'listContactCustomFields', args: () => [true] },
  {
    method: 'saveContactCustomField',
    args: () => [{ fieldKey: 'tier', label: 'Tier', fieldType: 'single_select', options: ['Gold', 'Silver'], sortOrder: 1 }],
    keep: keepId('fieldId'),
  },
  { method: 'deactivateContactCustomField', args: (f) => [f.fieldId, true] },
  { method: 'restoreContactCustomField', args: (f) => [f.fieldId] },
  { method: 'listContactCustomFields', args: () => [false] },

  // Contacts
  {
    method: 'createContact',
    args: (f) => [{ ...sampleContactInput('+60111222333'), customFields: [{ fieldDefinitionId: f.fieldId, value: 'Gold' }] }],
    keep: keepId('contactId'),
  },
  { method: 'createContact', args: () => [sampleContactInput('+60111222444', 'farid@example.my')], keep: keepId('otherContactId') },
  { method: 'getContact', args: (f) => [f.contactId] },
  { method: 'updateContact', args: (f) => [{ id: f.contactId, ...sampleContactInput('+60111222333'), jobTitle: 'Owner' }] },
  { method: 'listContacts', args: () => [{ search: 'Aina', lifecycleState: 'active', page: 1, pageSize: 25, sort: 'name_asc' }] },
  { method: 'exportContacts', args: (f) => [{ lifecycleState: 'active', page: 1, pageSize: 25 }, [f.contactId], 'csv'] },
  { method: 'downloadContactImportTemplate', args: () => ['csv'] },

  // Tags, notes and timeline
  { method: 'listTags', args: () => [{ search: '', includeArchived: false, page: 1, pageSize: 50 }] },
  { method: 'saveTag', args: () => [{ name: 'Wholesale', category: 'Trade', color: '#16a34a' }], keep: keepId('tagId') },
  { method: 'changeTagMembership', args: (f) => [f.tagId, [f.contactId], 'add', true] },
  { method: 'addMatchingContactsToTag', args: (f) => [f.tagId, 'Aina', true] },
  { method: 'listContacts', args: (f) => [{ search: '', lifecycleState: 'active', withoutTagId: f.tagId, page: 1, pageSize: 25, sort: 'name_asc' }] },
  {
    method: 'listContacts',
    args: (f) => [{ search: '', lifecycleState: 'active', tagIds: [f.tagId], consentStates: ['opted_in', 'unknown'], page: 1, pageSize: 25, sort: 'name_asc' }],
  },
  { method: 'getContact', args: (f) => [f.contactId] },
  { method: 'listTagContacts', args: (f) => [{ collectionId: f.tagId, search: '', page: 1, pageSize: 50 }] },
  { method: 'deleteTag', args: (f) => [f.tagId, true] },
  {
    method: 'createNote',
    args: (f) => [{ entityType: 'contact', entityId: f.contactId, noteType: 'call', body: 'Asked for the price list', isPinned: false }],
    keep: keepId('noteId'),
  },
  { method: 'updateNote', args: (f) => [{ id: f.noteId, noteType: 'general', body: 'Sent the price list' }] },
  { method: 'setNotePinned', args: (f) => [f.noteId, true] },
  { method: 'deleteNote', args: (f) => [f.noteId, true] },
  { method: 'restoreNote', args: (f) => [f.noteId] },
  { method: 'listTimeline', args: (f) => [{ entityType: 'contact', entityId: f.contactId, filter: 'all', limit: 20 }] },

  // Consent
  { method: 'getConsentDashboard', args: () => [1, 50, true] },
  { method: 'saveConsentSettings', args: () => [{ unknownConsentPolicy: 'warn' }] },
  {
    method: 'recordConsent',
    args: (f) => [
      { accountId: f.accountId, contactId: f.contactId, destination: '+60111222333', state: 'opted_in', source: 'customer_request', notes: 'asked at the counter', provenance: 'form 12' },
    ],
  },
  {
    method: 'suppressDestination',
    args: (f) => [{ accountId: f.accountId, destination: '+60111222444', reason: 'do_not_contact', source: 'manual' }],
    keep: keepId('suppressionId'),
  },
  { method: 'reverseSuppression', args: (f) => [f.suppressionId, 'customer asked again', true] },

  // Contact lifecycle (after the samples above have used the contact)
  { method: 'bulkContactAction', args: (f) => [[f.otherContactId], 'archive', true] },
  { method: 'archiveContact', args: (f) => [f.contactId, true] },
  { method: 'restoreContact', args: (f) => [f.contactId] },
  { method: 'trashContact', args: (f) => [f.otherContactId, true] },
  { method: 'permanentlyDeleteContact', args: (f) => [f.otherContactId, true] },
  { method: 'deactivateContactCustomField', args: (f) => [f.fieldId, true] },
  { method: 'permanentlyDeleteContactCustomField', args: (f) => [f.fieldId, true] },

  // Privacy, audit and jobs
  { method: 'getPrivacyOverview', args: () => [] },
  {
    method: 'startRetention',
    args: () => [{ target: 'audit_history', retentionDays: 365, dryRun: true, confirmed: true }],
    keep: (a, f) => void (f.jobId = String((a as { jobId?: unknown }).jobId)),
  },
  { method: 'controlJob', args: (f) => [f.jobId, 'pause'], failsWhenFresh: 'the retention run may finish before the pause' },
  { method: 'listAuditEvents', args: () => [{ page: 1, pageSize: 50 }] },
  { method: 'exportAuditEvents', args: () => [{ page: 1, pageSize: 50 }, 'csv'] },

  // App lock, last: it ends unlocked and disabled again
  { method: 'configureAppLock', args: () => [{ pin: PIN, confirmPin: PIN, autoLockMinutes: 0, lockOnMinimize: false }] },
  { method: 'touchSecuritySession', args: () => [] },
  { method: 'lockApp', args: () => [] },
  { method: 'unlockApp', args: () => [PIN] },
  { method: 'disableAppLock', args: () => [PIN] },

  // Subsystems still to come: each call answers "not available in this build" until its
  // subsystem lands; then the check demands a declared result type and a valid sample here.
  { method: 'startDataExport', args: () => ['csv', ['phone'], false] },
  { method: 'startDataBackup', args: () => [null] },
  { method: 'preflightDataRestore', args: () => [null] },
  { method: 'startDataRestore', args: () => ['restore-1', true], failsWhenFresh: 'no restore was validated' },
  { method: 'listDataExports', args: () => [] },
  { method: 'listDataBackups', args: () => [] },
  { method: 'listBackupSchedules', args: () => [] },
  {
    method: 'saveBackupSchedule',
    args: () => [{ frequency: 'weekly', destinationPath: '', retentionCount: 7, isEnabled: false }],
  },
  { method: 'stageContactImportFile', args: () => [] },
  {
    method: 'stageContactImportPaste',
    args: () => ['Name,phone\nImported Sample,+60199988877\n', 'sample'],
    keep: (answer, found) => {
      found.importSession = String((answer as { session: { id: string } }).session.id);
    },
  },
  {
    method: 'prepareContactImport',
    args: (found) => [
      { sessionId: found.importSession, mapping: { display_name: 'Name', phone: 'phone' }, existingPolicy: 'skip' },
    ],
    keep: (answer, found) => {
      found.importRow = String((answer as { rows: { id: string }[] }).rows[0]?.id);
    },
  },
  { method: 'previewContactImport', args: (found) => [found.importSession] },
  {
    method: 'setContactImportRowResolution',
    args: (found) => [found.importSession, found.importRow, 'skip'],
    failsWhenFresh: 'only rows that match an existing contact change resolution',
  },
  { method: 'startContactImport', args: (found) => [found.importSession, true] },
  { method: 'listContactImportSessions', args: () => [] },
  { method: 'listContactDuplicates', args: () => [] },
  {
    method: 'mergeContacts',
    args: () => [{ targetContactId: 'missing-a', sourceContactId: 'missing-b', useSourceFields: [], confirmed: true }],
    failsWhenFresh: 'no such contacts',
  },
  { method: 'contactSyncStatus', args: () => [] },
  { method: 'updateContactSync', args: () => ['manual', null, null] },
  { method: 'runContactSync', args: () => [false] },
  { method: 'pollContactSync', args: () => [] },
  { method: 'listMessagingAccounts', args: () => [] },
  { method: 'createMessagingAccount', args: () => [{ displayName: 'Shop', transportType: 'unconfigured' }], keep: keepId('shopAccountId') },
  // Malformed ids are refused before any request, so no sample reaches the Graph API.
  {
    method: 'createMetaCloudAccount',
    args: () => [{ displayName: 'Shop', wabaId: '1', phoneNumberId: '1', accessToken: 'x' }],
    failsWhenFresh: 'the WABA id has fewer than 5 digits',
  },
  // The placeholder transport refuses to connect; the account then sits in "error".
  { method: 'connectMessagingAccount', args: (f) => [f.shopAccountId], failsWhenFresh: 'the placeholder transport refuses' },
  { method: 'disconnectMessagingAccount', args: (f) => [f.shopAccountId], failsWhenFresh: 'an account in error is not connected' },
  { method: 'reconnectMessagingAccount', args: (f) => [f.shopAccountId], failsWhenFresh: 'the placeholder transport refuses' },
  { method: 'messagingAccountDiagnostics', args: (f) => [f.shopAccountId] },
  { method: 'listAccountSendingHealth', args: () => [] },
  { method: 'removeMessagingAccount', args: (f) => [f.shopAccountId, true] },
  { method: 'listReplyTemplates', args: () => [{ kind: 'template', includeArchived: false, page: 1, pageSize: 25 }] },
  {
    method: 'saveReplyTemplate',
    args: () => [
      {
        kind: 'template',
        name: 'greeting',
        category: 'Greeting',
        body: 'Hello {{first_name}}',
        missingValueBehavior: 'keep',
        isActive: true,
        language: 'en_US',
      },
    ],
    keep: keepId('templateId'),
  },
  // A fresh workspace has no account whose templates could be listed.
  { method: 'syncMetaTemplates', args: () => ['account-1'], failsWhenFresh: 'no such account' },
  {
    method: 'submitMetaTemplate',
    args: () => [
      {
        accountId: 'account-1',
        appId: null,
        template: {
          kind: 'template',
          name: 'order_ready',
          category: 'UTILITY',
          body: 'Hello {{first_name}}, your order is ready.',
          missingValueBehavior: 'keep',
          isActive: true,
          language: 'en_US',
          metaTemplateConfig: {
            parameterFormat: 'named',
            bodyParameters: [{ key: 'first_name', value: '{{first_name}}' }],
            header: { type: 'none' },
            footer: '',
            buttons: [],
          },
        },
      },
    ],
    failsWhenFresh: 'no such account',
  },
  {
    method: 'updateTemplateMapping',
    args: (f) => [
      { id: f.templateId, metaTemplateConfig: { bodyParameters: [{ key: 'first_name', value: '{{first_name}}' }] } },
    ],
  },
  { method: 'archiveReplyTemplate', args: (f) => [f.templateId, 'template', true] },
  { method: 'deleteReplyTemplate', args: (f) => [f.templateId, 'template', true] },
  { method: 'previewReplyTemplate', args: () => [{ body: 'Hello {{first_name}} {{1}}', missingValueBehavior: 'keep' }] },
  { method: 'listReusableAttachments', args: () => [] },
  { method: 'importReusableAttachment', args: () => [] },
  { method: 'getAiProviderSettings', args: () => [] },
  { method: 'saveAiProviderSettings', args: () => [{ provider: 'openai', enabled: false, model: '' }] },
  { method: 'removeAiProviderCredentials', args: () => [] },
  // Drafting is switched off until a provider key is saved.
  {
    method: 'generateAiTemplate',
    args: () => [{ description: 'A greeting for new customers', language: 'en_US', category: 'MARKETING' }],
    failsWhenFresh: 'AI drafting is not switched on',
  },
  { method: 'listCampaigns', args: () => [] },
  {
    method: 'previewCampaign',
    args: () => [
      {
        accountId: 'account-1',
        name: 'Launch',
        messageBody: 'Hi {{display_name}}',
        deliveryMode: 'session_text',
        unknownConsentPolicy: 'warn',
        missingValueBehavior: 'empty',
        variantMode: 'weighted',
        variants: [
          { id: 'variant-a', name: 'A', body: 'Hi {{display_name}}', allocation: 50 },
          { id: 'variant-b', name: 'B', body: 'Hello {{display_name}}', allocation: 50 },
        ],
        source: {
          sourceType: 'paste',
          pastedRecipients: [
            { destination: '+60 12-345 6789', displayName: 'Aina' },
            { destination: '+60123456789', displayName: 'Aina again' },
          ],
        },
      },
    ],
  },
  {
    method: 'saveCampaignDraft',
    args: (f) => [sampleCampaignDraft(f.shopAccountId)],
    keep: keepId('campaignId'),
  },
  { method: 'getCampaignDraft', args: (f) => [f.campaignId] },
  {
    method: 'finalizeCampaign',
    args: (f) => [{ ...sampleCampaignDraft(f.shopAccountId), scheduledAt: null, safetyAcknowledged: true }],
    failsWhenFresh: 'the only account is not connected',
  },
  {
    method: 'controlCampaign',
    args: (f) => [{ campaignId: f.campaignId, action: 'pause' }],
    failsWhenFresh: 'a draft has no send job',
  },
  { method: 'cloneCampaign', args: (f) => [f.campaignId, 'Launch (copy)'], keep: keepId('campaignCloneId') },
  { method: 'deleteCampaign', args: (f) => [f.campaignCloneId, true] },
  { method: 'listCampaignReports', args: () => [] },
  { method: 'getCampaignReport', args: (f) => [f.campaignId] },
  {
    method: 'refreshPausedCampaignAudience',
    args: (f) => [f.campaignId],
    failsWhenFresh: 'only a paused campaign audience can be refreshed',
  },
  {
    method: 'removePausedCampaignRecipient',
    args: (f) => [f.campaignId, 'recipient-1'],
    failsWhenFresh: 'recipients can only be removed while the campaign is paused',
  },
  { method: 'getCampaignVariantReport', args: (f) => [f.campaignId] },
  // A fresh workspace has no approved template, so no rule can be saved: the calls that need
  // one answer with the rule checks' errors.
  { method: 'listOccasions', args: () => [{ includeArchived: false, page: 1, pageSize: 25 }] },
  { method: 'getOccasion', args: () => ['occasion-1'], failsWhenFresh: 'no occasion rule exists' },
  { method: 'saveOccasion', args: () => [sampleOccasionInput], failsWhenFresh: 'no account or approved template exists' },
  { method: 'previewOccasion', args: () => [sampleOccasionInput], failsWhenFresh: 'no account or approved template exists' },
  { method: 'controlOccasion', args: () => ['occasion-1', 'pause'], failsWhenFresh: 'no occasion rule exists' },
  { method: 'listUpcomingOccasions', args: () => [30] },
  { method: 'listOccasionRuns', args: () => [] },
  { method: 'skipOccasion', args: () => ['occasion-1', 'contact-1', '2026:12-25'], failsWhenFresh: 'no occasion rule exists' },
  { method: 'testOccasion', args: () => [sampleOccasionInput, 'contact-1', true], failsWhenFresh: 'no approved template exists' },
];

/**
 * Methods whose command cannot be called in the check, and why. Every other method must
 * have a sample, so a new client method cannot be left unchecked by accident.
 */
export const unsampled: Partial<Record<Method, string>> = {
  confirmAppExit: 'ends the process',
};
