// Leaving a page that holds unsaved input asks first: a language picked in Settings and not saved.
// (The campaign wizard's case is in the campaign flows, where a composed campaign exists.)
import { assertEqual } from './harness.mjs';

const TIMEOUT = 15_000;

export function registerLeavingTests(h, goTo, openSettingsTab) {
  h.test('leaving: a language picked in Settings and not saved is not dropped without a word', async ({ page }) => {
    await openSettingsTab(page, 'language');
    await page.check('input[name="locale"][value="ms-MY"]');
    const unsaved = page.getByRole('alertdialog', { name: 'Leave without saving?' });

    await page.click('.sidebar .nav-item[data-route="contacts"]');
    await unsaved.waitFor({ timeout: TIMEOUT });
    await unsaved.getByRole('button', { name: 'Stay here' }).click();
    await unsaved.waitFor({ state: 'detached', timeout: TIMEOUT });
    assertEqual(await page.isChecked('input[name="locale"][value="ms-MY"]'), true, 'the choice kept after staying');

    // Back to the saved language: nothing is left unsaved, so nothing is asked.
    await page.check('input[name="locale"][value="en"]');
    await page.click('.sidebar .nav-item[data-route="contacts"]');
    await page.waitForSelector('.sidebar .nav-item[data-route="contacts"][aria-current="page"]', { timeout: TIMEOUT });
    assertEqual(await unsaved.count(), 0, 'nothing asked once the choice equals the saved language');

    await openSettingsTab(page, 'language');
    await page.check('input[name="locale"][value="zh-CN"]');
    await page.click('.sidebar .nav-item[data-route="dashboard"]');
    await unsaved.getByRole('button', { name: 'Leave without saving' }).click();
    await page.waitForSelector('.sidebar .nav-item[data-route="dashboard"][aria-current="page"]', { timeout: TIMEOUT });
    assertEqual(await page.getAttribute('html', 'lang'), 'en', 'the language stays as saved');
  });
}
