// Consent page: an opt-out recorded under the active account shows on the consent
// dashboard and its suppression is reversed with a note.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { assert, assertEqual } from './harness.mjs';

function sql(server, statement) {
  const db = join(server.home, 'data', 'com.tolvane.parlivo', 'parlivo.db');
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', db, statement], { encoding: 'utf8' }).trim();
}

export function consentTests(h, { goTo, TIMEOUT }) {
  h.test('consent: opt-out under the active account, then reversed with a note', async ({ page, server }) => {
    // Two accounts; the account context makes the second one active.
    sql(
      server,
      "INSERT INTO messaging_accounts(id, workspace_id, display_name, transport_type, connection_state, created_at, updated_at) VALUES " +
        "('e2e-alpha', 'local', 'Alpha line', 'meta_cloud', 'connected', 1, 1), " +
        "('e2e-beta', 'local', 'Beta line', 'meta_cloud', 'connected', 2, 2); " +
        "INSERT INTO workspace_account_context(workspace_id, active_account_id, inbox_scope, updated_at) " +
        "VALUES ('local', 'e2e-beta', 'active', 3) ON CONFLICT(workspace_id) DO UPDATE SET active_account_id = 'e2e-beta';",
    );
    await page.goto(server.url);
    await page.waitForSelector('.app-shell', { timeout: TIMEOUT });
    await goTo(page, 'consent');
    const form = page.locator('.consent-record-form');
    await form.waitFor({ timeout: TIMEOUT });
    // The account is named by its display name once the snapshot lists it, else by its id.
    for (const which of ['.consent-record-form', '.consent-suppression-form']) {
      const line = (await page.locator(`${which} .consent-account`).textContent()).trim();
      assert(/^Filed under the account (Beta line|e2e-beta)$/.test(line), `${which} account line, got ${line}`);
    }

    await form.locator('input[placeholder="+60123456789"]').fill('+60 12-345 6789');
    await form.locator('select').nth(1).selectOption('opted_out');
    await form.locator('button[type="submit"]').click();
    await page.waitForSelector('.consent-notice:has-text("Consent record appended.")', { timeout: TIMEOUT });
    assertEqual(
      (await page.textContent('.consent-record-form .consent-notice')).trim(),
      "Consent record appended. No contact's consent state changed: the record has no linked CRM contact.",
      'a record without a contact says that no contact changed',
    );

    // The dashboard: the history row, the counters and the active suppression.
    const history = page.locator('.consent-history .consent-table-row', { hasText: '+60123456789' });
    await history.first().waitFor({ timeout: TIMEOUT });
    assertEqual((await history.first().locator('.status-pill').textContent()).trim(), 'Opted out', 'history state');
    const metric = (label) => page.locator('.consent-metric', { hasText: label }).locator('strong');
    await page.waitForFunction(
      () => [...document.querySelectorAll('.consent-metric')].some((m) => m.textContent.includes('Active suppressions') && m.querySelector('strong').textContent === '1'),
      null,
      { timeout: TIMEOUT },
    );
    assertEqual((await metric('Opted out').textContent()).trim(), '0', 'no contact was named, so no contact is opted out');
    const entry = page.locator('.suppression-register .suppression-entry', { hasText: '+60123456789' });
    assertEqual((await entry.locator('.status-pill').textContent()).trim(), 'Active', 'suppression status');
    assert((await entry.textContent()).includes('Opt-out'), 'suppression reason');
    assertEqual(sql(server, "SELECT account_id FROM consent_records"), 'e2e-beta', 'record filed under the active account');
    assertEqual(sql(server, "SELECT account_id FROM suppression_entries"), 'e2e-beta', 'suppression filed under the active account');

    // Reverse: needs the note and the confirmation.
    await entry.locator('button', { hasText: 'Reverse' }).click();
    const editor = page.locator('.consent-reversal');
    const reverse = editor.locator('.button-danger');
    assert(await reverse.isDisabled(), 'reverse disabled without note and confirmation');
    await editor.locator('textarea').fill('Customer re-subscribed by phone on 12 May');
    assert(await reverse.isDisabled(), 'reverse disabled without confirmation');
    await editor.locator('input[type="checkbox"]').check();
    await reverse.click();
    await page.waitForSelector('.consent-notice:has-text("Suppression reversed. Consent was not changed.")', { timeout: TIMEOUT });
    await page.waitForSelector('.suppression-register .consent-empty', { timeout: TIMEOUT });
    assertEqual(await page.locator('.consent-reversal').count(), 0, 'editor closed');
    assertEqual((await metric('Active suppressions').textContent()).trim(), '0', 'active suppressions after reversal');
    assertEqual((await history.first().locator('.status-pill').textContent()).trim(), 'Opted out', 'history unchanged');

    await page.locator('.suppression-register .consent-check input').check();
    const reversed = page.locator('.suppression-register .suppression-entry', { hasText: '+60123456789' });
    await reversed.waitFor({ timeout: TIMEOUT });
    assertEqual((await reversed.locator('.status-pill').textContent()).trim(), 'Reversed', 'reversed status');
    assert((await reversed.textContent()).includes('Reversals: 1'), 'reversal count');
    assertEqual(sql(server, 'SELECT note FROM suppression_reversals'), 'Customer re-subscribed by phone on 12 May', 'stored note');
  });
}
