// Occasions page against the real core: a birthday rule composed in the editor, previewed over
// the coming days and activated, with the WhatsApp template synced from the fake Graph API.
import { assert, assertEqual } from './harness.mjs';
import { invoke } from './tags.mjs';
import { connectGraphAccount } from './templates.mjs';

const TIMEOUT = 15_000;

/** A birthday `days` ahead, as a calendar date in an earlier year. */
function birthdayIn(days) {
  const date = new Date(Date.now() + days * 86_400_000);
  return `1990-${String(date.getUTCMonth() + 1).padStart(2, '0')}-${String(date.getUTCDate()).padStart(2, '0')}`;
}

export function registerOccasionTests(h, goTo) {
  h.test('occasions: create a birthday rule, preview it, activate it', async ({ page, server }) => {
    const account = await connectGraphAccount(page, server);
    await invoke(page, 'sync_meta_templates', { input: { accountId: account.id } });
    await invoke(page, 'create_contact', {
      input: {
        firstName: 'Mei Ling',
        lastName: 'Occasion',
        displayName: 'Mei Ling Occasion',
        email: '',
        phone: '+60123450077',
        birthday: birthdayIn(5),
        lifetimeValueMinor: 0,
        currencyCode: 'MYR',
        consentState: 'opted_in',
        customFields: [],
      },
    });

    await goTo(page, 'occasions');
    await page.waitForSelector('.occasion-summary', { timeout: TIMEOUT });
    await page.click('.occasions-page .page-header .button-primary');
    const editor = page.locator('.occasion-editor');
    await editor.waitFor({ timeout: TIMEOUT });
    assertEqual((await editor.locator('h2').textContent()).trim(), 'Create occasion', 'editor title');

    // Next without a name stays on the first step with its message.
    const next = editor.locator('.occasion-editor-footer .button-primary');
    await next.click();
    assertEqual((await editor.locator('.form-error').textContent()).trim(), 'Enter an occasion name before continuing.', 'name check');
    await editor.locator('.occasion-form-section input').first().fill('VIP birthday');
    await next.click();
    await editor.locator('.occasion-recipient-workspace').waitFor({ timeout: TIMEOUT });
    await next.click();
    const template = editor.locator('.occasion-template-list button', { hasText: 'order_update' });
    await template.waitFor({ timeout: TIMEOUT });
    assertEqual(await editor.locator('.occasion-template-list button', { hasText: 'welcome_back' }).count(), 0, 'pending template not offered');
    await template.click();
    await next.click();
    await editor.locator('.occasion-schedule-grid').waitFor({ timeout: TIMEOUT });
    await next.click();

    await editor.locator('.occasion-preview-metrics').waitFor({ timeout: TIMEOUT });
    const eligible = Number((await editor.locator('.occasion-preview-metrics strong').first().textContent()).replace(/\D/g, ''));
    assert(eligible >= 1, `at least one eligible occurrence, got ${eligible}`);
    const sample = editor.locator('.occasion-preview-list > div', { hasText: 'Mei Ling Occasion' });
    await sample.waitFor({ timeout: TIMEOUT });
    assertEqual((await sample.locator('.status-pill').textContent()).trim(), 'Eligible', 'the contact is eligible');
    assertEqual(await editor.locator('.occasion-review-card dd').nth(2).textContent(), 'order_update', 'review shows the template');

    const activate = editor.locator('.occasion-editor-footer .button-primary', { hasText: 'Activate' });
    assert(!(await activate.isDisabled()), 'activation allowed after the preview');
    await activate.click();
    await editor.waitFor({ state: 'detached', timeout: TIMEOUT });

    const row = page.locator('.occasion-table tbody tr', { hasText: 'VIP birthday' });
    await row.waitFor({ timeout: TIMEOUT });
    assertEqual((await row.locator('.status-pill').textContent()).trim(), 'Active', 'rule is active');
    assert((await row.textContent()).includes('order_update'), 'row names the template');
    assert(!(await row.locator('td').nth(4).textContent()).includes('—'), 'an active rule has a next run');
    // The next run reads as the schedule does: 09:00 in Kuala Lumpur, with its zone, whatever the browser's clock.
    const nextRun = row.locator('td.occasion-next-run');
    assert(/9:00\sAM/.test(await nextRun.locator('strong').textContent()), `next run at 9:00 AM, got ${await nextRun.textContent()}`);
    assertEqual(await nextRun.locator('small').textContent(), 'Asia/Kuala_Lumpur', 'the next run names its zone');

    // The Actions menu opens from the keyboard and Escape closes it, back on its button.
    const menu = row.locator('details.occasion-actions');
    await menu.locator('summary').focus();
    await page.keyboard.press('Enter');
    await menu.locator('.occasion-actions-menu button').first().waitFor({ timeout: TIMEOUT });
    await menu.locator('.occasion-actions-menu button').first().focus();
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('.occasion-table details.occasion-actions[open]'), null, { timeout: TIMEOUT });
    assert(await menu.locator('summary').evaluate((el) => el === document.activeElement), 'focus is back on the Actions button');
    assertEqual((await page.locator('.occasion-summary strong').first().textContent()).trim(), '1', 'one active automation');

    // Filters: another status hides the rule; "All" lists it again.
    const status = page.locator('.occasion-toolbar label', { hasText: 'Status' }).locator('select');
    await status.selectOption('paused');
    await page.locator('.occasion-list-surface .empty-state').waitFor({ timeout: TIMEOUT });
    await status.selectOption('all');
    await row.waitFor({ timeout: TIMEOUT });

    // The coming occurrence is listed under Upcoming.
    await page.click('.occasion-tabs [role="tab"] >> nth=1');
    await page.locator('.occasion-upcoming-list article', { hasText: 'Mei Ling Occasion' }).waitFor({ timeout: TIMEOUT });
    await page.click('.occasion-tabs [role="tab"] >> nth=0');
  });
}
