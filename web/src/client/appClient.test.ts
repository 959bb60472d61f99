import { afterEach, describe, expect, it } from 'vitest';
import { installBridge, removeBridge } from '../test/fakeWindow';
import { AppClient } from './appClient';
import { openExternalUrl } from './bridge';

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

describe('client argument building', () => {
  const cases: [string, () => Promise<unknown>, string, unknown][] = [
    ['no-argument method sends an empty object', () => AppClient.bootstrap(), 'bootstrap_app', {}],
    ['preferences travel under their own key', () => AppClient.savePreferences({ locale: 'en' } as never), 'save_preferences', { preferences: { locale: 'en' } }],
    ['restore always sends confirmed false', () => AppClient.restoreContact('c1'), 'restore_contact', { input: { contactId: 'c1', confirmed: false } }],
    ['custom-field restore puts the field id under contactId', () => AppClient.restoreContactCustomField('f1'), 'restore_contact_custom_field', { input: { contactId: 'f1', confirmed: false } }],
    ['note restore sends confirmed false', () => AppClient.restoreNote('n1'), 'restore_note', { input: { id: 'n1', confirmed: false } }],
    ['custom-field deactivation uses the contact action record', () => AppClient.deactivateContactCustomField('f1', true), 'deactivate_contact_custom_field', { input: { contactId: 'f1', confirmed: true } }],
    ['audit export fixes path and row cap', () => AppClient.exportAuditEvents({ page: 1 }, 'csv'), 'export_audit_events', { input: { query: { page: 1 }, format: 'csv', outputPath: '', maxRows: 50000 } }],
    ['data export sends an empty path', () => AppClient.startDataExport('json', ['phone'], false), 'start_data_export', { input: { format: 'json', fields: ['phone'], includeArchived: false, outputPath: '' } }],
    ['empty backup pass phrase becomes null', () => AppClient.startDataBackup(''), 'start_data_backup', { input: { encryptionPassphrase: null } }],
    ['restore preflight without pass phrase sends null', () => AppClient.preflightDataRestore(), 'preflight_data_restore', { input: { encryptionPassphrase: null } }],
    ['backup pass phrase is sent as given', () => AppClient.startDataBackup('s3cret phrase'), 'start_data_backup', { input: { encryptionPassphrase: 's3cret phrase' } }],
    ['notifications default to page 1 of 20', () => AppClient.listNotifications(), 'list_notifications', { query: { page: 1, pageSize: 20 } }],
    ['campaign list defaults and omits a missing account', () => AppClient.listCampaigns(), 'list_campaigns', { query: { page: 1, pageSize: 25 } }],
    ['campaign reports default to page 1 of 25', () => AppClient.listCampaignReports(), 'list_campaign_reports', { query: { page: 1, pageSize: 25 } }],
    ['duplicates default to page 1 of 25', () => AppClient.listContactDuplicates(), 'list_contact_duplicates', { query: { page: 1, pageSize: 25 } }],
    ['campaign report defaults to page 1 of 100', () => AppClient.getCampaignReport('c1'), 'get_campaign_report', { query: { campaignId: 'c1', page: 1, pageSize: 100 } }],
    ['variant report defaults to page 1 of 100', () => AppClient.getCampaignVariantReport('c1'), 'get_campaign_variant_report', { query: { campaignId: 'c1', page: 1, pageSize: 100 } }],
    ['import preview defaults and sends no status', () => AppClient.previewContactImport('s1'), 'preview_contact_import', { query: { sessionId: 's1', page: 1, pageSize: 50 } }],
    ['occasion preview covers 90 days', () => AppClient.previewOccasion({ name: 'x' }), 'preview_occasion', { input: { draft: { name: 'x' }, days: 90 } }],
    ['mode-only contact-sync change sends nulls', () => AppClient.updateContactSync('live', null, null), 'contact_sync_update', { input: { mode: 'live', appId: null, enabled: null } }],
    ['automatic sync pass', () => AppClient.runContactSync(true), 'contact_sync_run', { automatic: true }],
    ['job filter "all" is sent as it is', () => AppClient.listJobs({ status: 'all', page: 1, pageSize: 20 }), 'list_jobs', { query: { status: 'all', page: 1, pageSize: 20 } }],
    ['job control', () => AppClient.controlJob('j1', 'retry'), 'control_job', { input: { jobId: 'j1', action: 'retry' } }],
    ['unlock carries the pin', () => AppClient.unlockApp('123456'), 'unlock_app', { input: { pin: '123456' } }],
    ['scalar command: lead sources', () => AppClient.listLeadSources(), 'list_lead_sources', { includeArchived: false }],
    ['scalar command: update check', () => AppClient.checkForUpdates(false), 'check_for_updates', { manual: false }],
    ['scalar command: import template', () => AppClient.downloadContactImportTemplate('txt'), 'download_contact_import_template', { format: 'txt' }],
    ['occasion control defaults to unconfirmed', () => AppClient.controlOccasion('o1', 'pause'), 'control_occasion', { input: { id: 'o1', action: 'pause', confirmed: false } }],
  ];

  it.each(cases)('%s', async (_name, call, command, args) => {
    const calls = installBridge();
    await call();
    expect(calls).toEqual([{ command, args }]);
  });

  it('resolves with the decoded result and null for nothing', async () => {
    installBridge((command) => (command === 'get_security_status' ? { isLocked: false } : undefined));
    await expect(AppClient.getSecurityStatus()).resolves.toEqual({ isLocked: false });
    await expect(AppClient.lockApp()).resolves.toBeNull();
  });
});

describe('external links', () => {
  it('go through the shell opener with the bridge', async () => {
    const calls = installBridge();
    await openExternalUrl('https://example.com/guide');
    expect(calls).toEqual([{ command: 'plugin:opener|open_url', args: { url: 'https://example.com/guide' } }]);
  });

  it('pass the shell refusal through unchanged', async () => {
    installBridge(() => {
      throw 'url not allowed';
    });
    await expect(openExternalUrl('https://evil.example')).rejects.toBe('url not allowed');
  });

  it('open a new tab without the bridge and send no command', async () => {
    const { opened } = removeBridge();
    await openExternalUrl('https://example.com/');
    expect(opened).toEqual([['https://example.com/', '_blank', 'noopener,noreferrer']]);
  });
});

describe('without the bridge', () => {
  it('answers from the preview client', async () => {
    removeBridge();
    const page = await AppClient.listJobs({ status: 'all', page: 1, pageSize: 20 });
    expect(page.summary.active).toBeGreaterThan(0);
  });

  it('answers contact sync from the in-module sample', async () => {
    removeBridge();
    const result = await AppClient.runContactSync(true);
    expect(result).toMatchObject({ published: 1, applied: 1, archived: 0, deleted: 0, skipped: 2 });
    const status = await AppClient.contactSyncStatus();
    expect(status.lastSyncAt).toBe(result.completedAt);
  });
});
