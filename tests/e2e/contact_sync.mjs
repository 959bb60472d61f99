// Contact sync: a sibling application's snapshot in the shared folder reaches
// the contact book once the user turns sync with it on and syncs.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { assert } from './harness.mjs';
import { invoke } from './tags.mjs';

const TIMEOUT = 15_000;

function peerSnapshot() {
  const contact = {
    firstName: 'Wei Ling', lastName: 'Koh', displayName: '', displayNameCustom: false,
    email: 'weiling@example.com', phone: '+60177770001', address: '', postalCode: '',
    countryName: 'Malaysia', countryCode: 'MY', company: 'Koh Trading', jobTitle: '', birthday: '',
    language: '', languageCode: '', currencyCode: 'MYR', taxNumber: '', leadSource: '', consent: 'opt_in',
    notes: '', telegramUsername: '', telegramUserId: '', contactType: '', paymentTermsDays: null,
    isIncomplete: false, variables: {},
  };
  return {
    version: 1,
    appId: 'tarnello',
    entries: [{ localId: 't-1', syncId: '0190f0a0-0000-7000-8000-000000000001', sourceApp: 'tarnello',
      updatedAt: 1_700_000_000_000, state: 'active', contact }],
  };
}

export function registerContactSyncTests(h, goTo, openSettingsTab) {
  h.test('contact sync: turning sync on with a peer brings its contact into the book', async ({ page, server }) => {
    // The sibling is installed (its desktop entry) and has published its snapshot.
    const data = join(server.home, 'data');
    mkdirSync(join(data, 'applications'), { recursive: true });
    writeFileSync(join(data, 'applications', 'com.tolvane.tarnello.desktop'), '[Desktop Entry]\nName=Tarnello\n');
    const snapshots = join(data, 'Tolvane', 'ContactSync', 'v1', 'snapshots');
    mkdirSync(snapshots, { recursive: true });
    writeFileSync(join(snapshots, 'tarnello.json'), JSON.stringify(peerSnapshot(), null, 2));

    await openSettingsTab(page, 'integration');
    // Every contact of the book, in every state, is published by the first pass.
    const book = await invoke(page, 'list_contacts', { query: { lifecycleState: 'all', page: 1, pageSize: 1 } });
    const toggle = page.getByRole('switch', { name: 'Sync with Tarnello' });
    await toggle.waitFor({ timeout: TIMEOUT });
    await toggle.click();
    await page.waitForSelector('.contact-sync-settings [role="switch"][aria-checked="true"]', { timeout: TIMEOUT });
    const message = page.locator('.contact-sync-message[role="status"]');
    // Turning sync on runs the first pass: it says how much of the book it published.
    await message.filter({ hasText: `${book.total} local changes published` }).waitFor({ timeout: TIMEOUT });
    await page.click('.contact-sync-actions button');
    await message.filter({ hasText: 'incoming changes applied' }).waitFor({ timeout: TIMEOUT });
    const text = await message.textContent();
    assert(text.includes('1 incoming changes applied'), `sync message, got ${text}`);
    // Nothing was left to publish: said as up to date, never as "0 local changes published".
    assert(text.includes('already had every local contact'), `Sync now after the first pass, got ${text}`);
    assert((await page.locator('.contact-sync-message[role="alert"]').count()) === 0, 'no sync error shown');

    await goTo(page, 'contacts');
    const row = page.locator('.contacts-page tr', { hasText: 'weiling@example.com' });
    await row.waitFor({ timeout: TIMEOUT });
    assert((await row.textContent()).includes('Koh Trading'), 'the company of the peer arrived with the contact');
  });
}
