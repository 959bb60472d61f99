// Interface behaviour seen from outside: error details with their field marked, form resets,
// Escape and the backdrop on every modal dialog, and no page wider than an 800 px window.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { assert, assertEqual } from './harness.mjs';
import { createContact } from './tags.mjs';

const TIMEOUT = 15_000;

const ROUTES = ['dashboard', 'accounts', 'contacts', 'tags', 'campaigns', 'occasions', 'reports', 'consent', 'templates', 'tools', 'settings'];

function sql(server, statement) {
  const db = join(server.home, 'data', 'com.tolvane.parlivo', 'parlivo.db');
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', db, statement], { encoding: 'utf8' }).trim();
}

/** Presses the backdrop of the open dialog at its top-left corner, outside the card. */
async function pressBackdrop(page) {
  const box = await page.locator('.modal-backdrop').last().boundingBox();
  await page.mouse.click(box.x + 4, box.y + 4);
}

async function horizontalOverflow(page) {
  return page.evaluate(() => {
    const root = document.scrollingElement;
    return root.scrollWidth - root.clientWidth;
  });
}

/** The toggle flips between light and dark and saves the preference. */
async function setTheme(page, wanted) {
  if ((await page.getAttribute('html', 'data-theme')) !== wanted) await page.click('.topbar .theme-toggle');
  await page.waitForFunction((theme) => document.documentElement.dataset.theme === theme, wanted, { timeout: TIMEOUT });
}

/** The icon's box lies inside the field's box (not on a line of its own above it). */
async function iconInsideField(label) {
  const icon = await label.locator('svg').boundingBox();
  const input = await label.locator('input').boundingBox();
  return (
    icon.x >= input.x &&
    icon.x + icon.width <= input.x + input.width &&
    icon.y >= input.y &&
    icon.y + icon.height <= input.y + input.height
  );
}

export function registerInterfaceTests(h, goTo) {
  h.test('contact form: detail of a refused phone, field marked, backdrop keeps input, Escape closes', async ({ page }) => {
    await goTo(page, 'contacts');
    await page.click('.contacts-page .contact-add');
    const dialog = page.locator('.contact-form-dialog');
    await dialog.waitFor({ timeout: TIMEOUT });
    await dialog.locator('input[name="firstName"]').fill('Half');
    await pressBackdrop(page);
    assert(await dialog.isVisible(), 'a backdrop press keeps a form with unsaved input');
    assertEqual(await dialog.locator('input[name="firstName"]').inputValue(), 'Half', 'typed text kept');

    // Typed values use the text colour, not the caption grey.
    const colours = await dialog.locator('input[name="firstName"]').evaluate((input) => ({
      value: getComputedStyle(input).color,
      caption: getComputedStyle(input.closest('label').querySelector('span')).color,
      text: getComputedStyle(document.body).color,
    }));
    assertEqual(colours.value, colours.text, 'typed value colour');
    assert(colours.value !== colours.caption, `typed value differs from the caption grey (${colours.caption})`);

    await dialog.locator('input[name="lastName"]').fill('Typed');
    await dialog.locator('input[name="phone"]').fill('12345');
    await dialog.locator('.contact-form-save').click();
    const error = dialog.locator('.contact-form-error');
    await error.waitFor({ timeout: TIMEOUT });
    assertEqual(
      (await error.textContent()).trim(),
      'phone must include a country calling code and contain 8 to 15 international digits',
      'the core detail is shown',
    );
    assertEqual(await dialog.locator('input[name="phone"]').getAttribute('aria-invalid'), 'true', 'phone marked');
    assertEqual(await dialog.locator('input[name="email"]').getAttribute('aria-invalid'), null, 'other fields unmarked');

    assert(await dialog.evaluate((card) => card.contains(document.activeElement)), 'focus stays inside the dialog');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached', timeout: TIMEOUT });
    await page.waitForFunction(() => document.activeElement?.classList.contains('contact-add'), null, { timeout: TIMEOUT });

    // An untouched form closes on a backdrop press.
    await page.click('.contacts-page .contact-add');
    await dialog.waitFor({ timeout: TIMEOUT });
    await pressBackdrop(page);
    await dialog.waitFor({ state: 'detached', timeout: TIMEOUT });
  });

  h.test('Escape closes every modal dialog; custom variables keep unsaved input and show the detail', async ({ page }) => {
    await goTo(page, 'contacts');
    await page.click('.contacts-page .contact-manage-variables');
    const variables = page.locator('.custom-variables-dialog');
    await variables.waitFor({ timeout: TIMEOUT });
    await variables.locator('input[name="variable-label"]').fill('Loyalty tier');
    await variables.locator('input[name="variable-key"]').fill('9 bad key');
    await pressBackdrop(page);
    assert(await variables.isVisible(), 'unsaved variable kept on a backdrop press');
    await variables.locator('.custom-variable-form button[type="submit"]').click();
    const error = variables.locator('.custom-variable-error');
    await error.waitFor({ timeout: TIMEOUT });
    const text = (await error.textContent()).trim();
    assert(text !== 'Please review the highlighted information.' && /key/i.test(text), `variable key detail, got "${text}"`);
    assertEqual(await variables.locator('input[name="variable-key"]').getAttribute('aria-invalid'), 'true', 'key marked');
    await page.keyboard.press('Escape');
    await variables.waitFor({ state: 'detached', timeout: TIMEOUT });

    // Tag members.
    await goTo(page, 'tags');
    const card = page.locator('.tag-card').first();
    await card.waitFor({ timeout: TIMEOUT });
    await card.locator('.manage-contacts').click();
    const members = page.locator('.membership-dialog');
    await members.waitFor({ timeout: TIMEOUT });
    assert(await iconInsideField(members.locator('.search-field')), 'members search icon inside its field');
    await page.keyboard.press('Escape');
    await members.waitFor({ state: 'detached', timeout: TIMEOUT });

    // Data portability.
    await goTo(page, 'tools');
    await page.click('button[aria-controls="portability-dialog"] >> nth=0');
    const portability = page.locator('#portability-dialog');
    await portability.waitFor({ timeout: TIMEOUT });
    await page.keyboard.press('Escape');
    await portability.waitFor({ state: 'detached', timeout: TIMEOUT });

    // A confirmation over the contacts list.
    await goTo(page, 'contacts');
    const row = page.locator('.contacts-table .contact-row').first();
    await row.waitFor({ timeout: TIMEOUT });
    await row.locator('.contact-archive').click();
    await page.locator('.contact-confirm-dialog').waitFor({ timeout: TIMEOUT });
    await page.keyboard.press('Escape');
    await page.locator('.contact-confirm-dialog').waitFor({ state: 'detached', timeout: TIMEOUT });
  });

  h.test('tags: search icon inside the field, captions aligned, a failed save replaces the saved notice', async ({ page }) => {
    await goTo(page, 'tags');
    await page.waitForSelector('.collections-page .tag-form', { timeout: TIMEOUT });
    assert(await iconInsideField(page.locator('.collections-search')), 'tag search icon inside its field');
    const tops = await page.$$eval('.tag-form label > span:first-child', (spans) => spans.map((s) => Math.round(s.getBoundingClientRect().top)));
    assertEqual(tops.length, 3, 'three captions');
    assert(Math.max(...tops) - Math.min(...tops) <= 1, `captions on one line, tops ${tops.join(', ')}`);

    await page.fill('.tag-form input[name="tag-name"]', 'Interface check');
    await page.click('.tag-form button[type="submit"]');
    await page.waitForSelector('.collections-notice', { timeout: TIMEOUT });
    await page.fill('.tag-form input[name="tag-name"]', 'INTERFACE CHECK');
    await page.click('.tag-form button[type="submit"]');
    const error = await page.waitForSelector('.collections-error', { timeout: TIMEOUT });
    assertEqual((await error.textContent()).trim(), 'a collection with this name already exists', 'conflict detail');
    assertEqual(await page.locator('.collections-notice').count(), 0, 'the earlier notice is gone');
    assertEqual(await page.getAttribute('.tag-form input[name="tag-name"]', 'aria-invalid'), 'true', 'name marked');
  });

  h.test('consent forms reset after success, notices beside the form used, tables without head row at 1000 px', async ({ page, server }) => {
    sql(
      server,
      "INSERT OR IGNORE INTO messaging_accounts(id, workspace_id, display_name, transport_type, connection_state, created_at, updated_at) " +
        "VALUES ('e2e-ui', 'local', 'Interface line', 'meta_cloud', 'connected', 5, 5); " +
        "INSERT INTO workspace_account_context(workspace_id, active_account_id, inbox_scope, updated_at) VALUES ('local', 'e2e-ui', 'active', 6) " +
        "ON CONFLICT(workspace_id) DO UPDATE SET active_account_id = 'e2e-ui';",
    );
    await page.goto(page.url());
    await page.waitForSelector('.app-shell', { timeout: TIMEOUT });
    await goTo(page, 'consent');
    const record = page.locator('.consent-record-form');
    await record.waitFor({ timeout: TIMEOUT });
    const inputs = record.locator('input:not([type="checkbox"])');

    // A refused destination: the detail and the marked field beside this form, input kept.
    await record.locator('input[placeholder="+60123456789"]').fill('12');
    await record.locator('button[type="submit"]').click();
    const error = record.locator('.consent-error');
    await error.waitFor({ timeout: TIMEOUT });
    assertEqual((await error.textContent()).trim(), 'destination must be an international phone number', 'destination detail');
    assertEqual(await record.locator('input[placeholder="+60123456789"]').getAttribute('aria-invalid'), 'true', 'destination marked');

    const count = await inputs.count();
    await record.locator('input[placeholder="+60123456789"]').fill('+60 12-777 0001');
    await inputs.nth(count - 2).fill('asked at the counter');
    await inputs.nth(count - 1).fill('paper form 7');
    await record.locator('button[type="submit"]').click();
    await record.locator('.consent-notice').waitFor({ timeout: TIMEOUT });
    assertEqual(await record.locator('.consent-error').count(), 0, 'error gone after success');
    for (let i = 0; i < count; i += 1) assertEqual(await inputs.nth(i).inputValue(), '', `record field ${i} emptied`);

    const suppress = page.locator('.consent-suppression-form');
    await suppress.locator('input[placeholder="+60123456789"]').fill('+60127770002');
    await suppress.locator('button[type="submit"]').click();
    await suppress.locator('.consent-notice').waitFor({ timeout: TIMEOUT });
    assertEqual(await record.locator('.consent-notice').count(), 0, 'the record form notice moved to the form used');
    assertEqual(await suppress.locator('input[placeholder="+60123456789"]').inputValue(), '', 'suppression destination emptied');

    await page.setViewportSize({ width: 1000, height: 800 });
    try {
      await page.waitForSelector('.suppression-table .consent-table-row', { timeout: TIMEOUT });
      const shown = await page.$$eval('.consent-table-head', (heads) => heads.filter((head) => getComputedStyle(head).display !== 'none').length);
      assertEqual(shown, 0, 'head rows hidden while rows reflow');
      assertEqual(await horizontalOverflow(page), 0, 'consent page overflow at 1000 px');
    } finally {
      await page.setViewportSize({ width: 1360, height: 900 });
    }
  });

  h.test('no page is wider than an 800 px window, light and dark', async ({ page }) => {
    await goTo(page, 'dashboard');
    await createContact(page, 'Wide', 'Company Name Holder', '+60123456799');
    const before = await page.getAttribute('html', 'data-theme');
    await page.setViewportSize({ width: 800, height: 700 });
    const problems = [];
    try {
      for (const theme of ['light', 'dark']) {
        await setTheme(page, theme);
        for (const route of ROUTES) {
          await goTo(page, route);
          await page.waitForSelector('main#main-content .page-header h1', { timeout: TIMEOUT });
          // Let lists answer so their rows count too.
          await page.waitForLoadState('networkidle').catch(() => undefined);
          const overflow = await horizontalOverflow(page);
          if (overflow > 0) problems.push(`${theme} ${route}: ${overflow} px`);
        }
        await goTo(page, 'contacts');
        await page.click('.contacts-page .contact-add');
        await page.locator('.contact-form-dialog').waitFor({ timeout: TIMEOUT });
        const overflow = await horizontalOverflow(page);
        if (overflow > 0) problems.push(`${theme} contact form: ${overflow} px`);
        await page.keyboard.press('Escape');
        await page.locator('.contact-form-dialog').waitFor({ state: 'detached', timeout: TIMEOUT });
      }
    } finally {
      await page.setViewportSize({ width: 1360, height: 900 });
      if (before) await setTheme(page, before);
    }
    assertEqual(problems.join('; '), '', 'pages wider than the window');
  });
}
