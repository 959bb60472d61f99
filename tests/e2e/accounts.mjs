// Accounts page against the fake Graph API: add a WhatsApp Cloud account, see it
// connected with its identity, switch the active account, disconnect.
import { assert, assertEqual } from './harness.mjs';
import { graphAccount } from './server.mjs';
import { invoke } from './tags.mjs';

const TIMEOUT = 15_000;

export function registerAccountTests(h, goTo) {
  h.test('accounts: add a WhatsApp Cloud account, switch the active account, disconnect', async ({ page, server }) => {
    await page.goto(server.url);
    await page.waitForSelector('.app-shell', { timeout: TIMEOUT });
    await goTo(page, 'accounts');
    await page.waitForSelector('.accounts-page .empty-note', { timeout: TIMEOUT });

    const fillForm = async (phoneNumberId) => {
      const panel = page.locator('.account-create');
      await panel.locator('label:has-text("Account display name") input').fill('Acme');
      await panel.locator('label:has-text("WABA ID") input').fill(graphAccount.wabaId);
      await panel.locator('label:has-text("Phone Number ID") input').fill(phoneNumberId);
      await panel.locator('input[type="password"]').fill(graphAccount.token);
      return panel;
    };

    // A number that is not in the WABA is refused; the token never stays in the form.
    await page.click('.accounts-page .page-header .button-primary');
    let panel = await fillForm('111111');
    await panel.locator('button[type="submit"]').click();
    await page.waitForSelector('.account-notice-error', { timeout: TIMEOUT });
    assertEqual((await page.textContent('.account-notice-error')).trim(),
      'the phone-number ID does not belong to the supplied WABA', 'refusal text');
    assertEqual(await panel.locator('input[type="password"]').inputValue(), '', 'token box emptied after a failure');
    assertEqual(await panel.locator('label:has-text("Account display name") input').inputValue(), 'Acme', 'name kept');
    assertEqual(await page.locator('.account-card').count(), 0, 'no account left behind');

    panel = await fillForm(graphAccount.phoneNumberId);
    await panel.locator('button[type="submit"]').click();
    const card = page.locator('.account-card', { hasText: 'Acme' });
    await card.waitFor({ timeout: TIMEOUT });
    await page.waitForSelector('.account-notice:has-text("The Meta WhatsApp account was validated and connected.")', { timeout: TIMEOUT });
    assertEqual((await card.locator('.account-identity').textContent()).trim(), 'Acme Store · +60 12-345 6789', 'identity');
    assertEqual((await card.locator('.account-card-header .status-pill').textContent()).trim(), 'Connected', 'state');
    assertEqual(await page.locator('.account-create').count(), 0, 'create panel closed');
    await card.locator('.account-health').waitFor({ timeout: TIMEOUT });

    // A second account, then the top-bar switcher moves the active account.
    const second = await invoke(page, 'create_messaging_account', { input: { displayName: 'Backup line', transportType: 'unconfigured' } });
    await page.goto(server.url);
    await page.waitForSelector('.app-shell', { timeout: TIMEOUT });
    const chip = page.locator('.topbar .account-switcher');
    assertEqual((await chip.locator('strong').textContent()).trim(), 'Acme', 'first account active');
    await chip.locator('select').selectOption(second.id);
    await page.waitForFunction(() => document.querySelector('.topbar .account-switcher strong')?.textContent === 'Backup line', null, { timeout: TIMEOUT });
    const context = await invoke(page, 'bootstrap_app', {});
    assertEqual(context.accountContext.activeAccountId, second.id, 'stored active account');
    const acme = (await invoke(page, 'list_messaging_accounts', {})).find((a) => a.displayName === 'Acme');
    await chip.locator('select').selectOption(acme.id);
    await page.waitForFunction(() => document.querySelector('.topbar .account-switcher strong')?.textContent === 'Acme', null, { timeout: TIMEOUT });

    // Disconnect from the card.
    await goTo(page, 'accounts');
    await card.locator('button', { hasText: 'Disconnect' }).click();
    await page.waitForSelector('.account-notice:has-text("The account state was updated locally.")', { timeout: TIMEOUT });
    await page.waitForFunction(
      () => [...document.querySelectorAll('.account-card')].some((c) => c.textContent.includes('Acme') && c.querySelector('.status-pill')?.textContent === 'Disconnected'),
      null,
      { timeout: TIMEOUT },
    );
    assert(await card.locator('button', { hasText: 'Reconnect / recover' }).isVisible(), 'reconnect offered');
  });
}
