// Tags page and the membership dialog, through the real bridge and core.
import { assertEqual } from './harness.mjs';

const TIMEOUT = 15_000;

/** Calls a command from the page, which carries the bridge cookie. */
export async function invoke(page, command, args) {
  return page.evaluate(
    async ({ command, args }) => {
      const response = await fetch(`/invoke/${command}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(args),
      });
      const text = await response.text();
      if (!response.ok) throw new Error(`${command} answered ${response.status}: ${text}`);
      return JSON.parse(text);
    },
    { command, args },
  );
}

export async function createContact(page, firstName, lastName, phone) {
  return invoke(page, 'create_contact', {
    input: {
      firstName,
      lastName,
      displayName: `${firstName} ${lastName}`,
      email: '',
      phone,
      lifetimeValueMinor: 0,
      currencyCode: 'MYR',
      consentState: 'unknown',
      customFields: [],
    },
  });
}

export function registerTagTests(h, goTo) {
  h.test('tags: create a tag and add three contacts from the membership dialog', async ({ page }) => {
    await goTo(page, 'dashboard');
    for (const [first, last, phone] of [
      ['Aisyah', 'Rahman', '+60123456701'],
      ['Boon', 'Tan', '+60123456702'],
      ['Chitra', 'Devi', '+60123456703'],
    ]) {
      await createContact(page, first, last, phone);
    }

    await goTo(page, 'tags');
    await page.waitForSelector('.collections-page .empty-state', { timeout: TIMEOUT });
    await page.fill('.tag-form input[name="tag-name"]', '  Raya 2026 buyers ');
    await page.fill('.tag-form input[name="tag-category"]', 'Seasonal');
    await page.click('.tag-form button[type="submit"]');
    await page.waitForSelector('.collections-page .inline-success', { timeout: TIMEOUT });
    const card = page.locator('.tag-card', { hasText: 'Raya 2026 buyers' });
    await card.waitFor({ timeout: TIMEOUT });
    assertEqual(await card.locator('.status-pill').textContent(), '0', 'usage count of a new tag');

    await card.locator('.manage-contacts').click();
    const dialog = page.locator('.membership-dialog');
    await dialog.waitFor({ timeout: TIMEOUT });
    await dialog.locator('.members-panel .membership-empty').waitFor({ timeout: TIMEOUT });
    await dialog.locator('.available-panel .member-row').first().waitFor({ timeout: TIMEOUT });
    await dialog.locator('.select-shown input').check();
    assertEqual(await dialog.locator('.available-panel footer .muted').textContent(), '3 selected', 'selection count');
    await dialog.locator('.add-selected').click();
    await dialog.locator('.members-panel .member-row').nth(2).waitFor({ timeout: TIMEOUT });
    assertEqual(await dialog.locator('.members-panel .member-row').count(), 3, 'members after adding');
    await dialog.locator('.available-panel .membership-empty').waitFor({ timeout: TIMEOUT });
    const initials = await dialog.locator('.members-panel .member-avatar').allTextContents();
    assertEqual(initials.join(','), 'AR,BT,CD', 'member initials in name order');

    // The member search filters on the interface side.
    await dialog.locator('input[type="search"]').fill('boon');
    await page.waitForFunction(() => document.querySelectorAll('.members-panel .member-row').length === 1);
    await dialog.locator('button', { hasText: 'Done' }).click();
    await dialog.waitFor({ state: 'detached', timeout: TIMEOUT });
    await page.waitForFunction(
      () => document.querySelector('.tag-card .status-pill')?.textContent === '3',
      undefined,
      { timeout: TIMEOUT },
    );

    // A duplicate name in another letter case is refused with the conflict text.
    await page.fill('.tag-form input[name="tag-name"]', 'RAYA 2026 BUYERS');
    await page.click('.tag-form button[type="submit"]');
    const error = await page.waitForSelector('.collections-surface .inline-error', { timeout: TIMEOUT });
    assertEqual((await error.textContent()).trim(), 'a collection with this name already exists', 'conflict detail shown');
  });
}
