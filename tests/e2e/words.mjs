// Words, numbers and layout as a person meets them in Chinese and Malay and at 800 pixels:
// the import card's sentences, a row's twin in Chinese word order, the app's own field checks
// instead of the browser's, tooltips on every cut text, and the tag dialog's Done in view.
import { assert, assertEqual } from './harness.mjs';
import { invoke } from './tags.mjs';

const TIMEOUT = 15_000;

async function useLocale(page, locale) {
  await page.selectOption('.topbar .locale-button select', locale);
  await page.waitForFunction((wanted) => document.documentElement.lang === wanted, locale, { timeout: TIMEOUT });
}

async function inLocale(page, locale, fn) {
  await useLocale(page, locale);
  try {
    await fn();
  } finally {
    await useLocale(page, 'en');
  }
}

/** Every element of `selector` whose text is cut or wrapped away carries that whole text as its tooltip. */
async function cutTextsWithoutTooltip(page, selector) {
  const texts = await page.$$eval(selector, (elements) =>
    elements
      .filter((el) => el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1)
      .filter((el) => el.getAttribute('title') !== el.textContent)
      .map((el) => el.textContent),
  );
  return texts.join(' | ');
}

/** The texts among `locator`'s elements that run over more lines than they have words: a word was split. */
async function brokenWords(locator) {
  const broken = await locator.evaluateAll((els) =>
    els
      .filter((el) => {
        const range = document.createRange();
        range.selectNodeContents(el);
        const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
        return lines.size > el.textContent.trim().split(/\s+/).length;
      })
      .map((el) => el.textContent),
  );
  return broken.join(' | ');
}

/** Contacts with long names, staged and imported through the import commands; waits for the job's end. */
async function importContacts(page, rows) {
  const content = `Name,Phone\n${rows.map(([name, phone]) => `${name},${phone}`).join('\n')}\n`;
  const staged = await invoke(page, 'stage_contact_import_paste', { input: { content, label: 'words' } });
  const sessionId = staged.session.id;
  await invoke(page, 'prepare_contact_import', {
    input: { sessionId, mapping: { display_name: 'Name', phone: 'Phone' }, existingPolicy: 'skip' },
  });
  await invoke(page, 'start_contact_import', { input: { sessionId, confirmed: true } });
  const deadline = Date.now() + TIMEOUT;
  for (;;) {
    const session = (await invoke(page, 'list_contact_import_sessions', {})).find((s) => s.id === sessionId);
    if (session?.status === 'completed') return;
    if (session?.status === 'failed' || Date.now() > deadline) throw new Error(`import not completed: ${JSON.stringify(session)}`);
    await page.waitForTimeout(200);
  }
}

/** The contact form's e-mail and birthday checks and the tag form's required name, in the locale in force. */
async function contactAndTagChecks(page, goTo) {
  await page.click('.contacts-page .contact-add');
  const dialog = page.locator('.contact-form-dialog');
  await dialog.waitFor({ timeout: TIMEOUT });
  await dialog.locator('input[name="firstName"]').fill('Siti');
  await dialog.locator('input[name="lastName"]').fill('Masa Depan');
  await dialog.locator('input[name="phone"]').fill('+60139900201');
  const error = dialog.locator('.contact-form-error');
  const save = dialog.locator('.contact-form-save');

  // An address with two at signs: the browser would stop the save with its own English hint.
  await dialog.locator('input[name="email"]').fill('siti@rumah@example.com');
  await save.click();
  await error.waitFor({ timeout: TIMEOUT });
  assertEqual((await error.textContent()).trim(), 'Masukkan alamat e-mel yang sah.', 'bad e-mail in Malay');

  // A birthday next year: refused by the form, in Malay, on the birthday field.
  await dialog.locator('input[name="email"]').fill('siti@example.com');
  await dialog.locator('.contact-more-toggle').click();
  const birthday = dialog.locator('[data-name="birthday"]');
  await birthday.locator('.date-time-year').fill(String(new Date().getUTCFullYear() + 1));
  await birthday.locator('.date-time-month').selectOption('1');
  await birthday.locator('.date-time-day').selectOption('15');
  await save.click();
  await page.waitForFunction(() => document.querySelector('.contact-form-error')?.textContent?.includes('masa hadapan'), null, { timeout: TIMEOUT });
  assertEqual((await error.textContent()).trim(), 'Hari lahir tidak boleh pada masa hadapan.', 'future birthday in Malay');
  assertEqual(await birthday.locator('.date-time-year').getAttribute('aria-invalid'), 'true', 'birthday marked');
  const found = await invoke(page, 'list_contacts', { query: { search: 'Masa Depan', page: 1, pageSize: 5 } });
  assertEqual(found.total, 0, 'nothing saved');
  await dialog.locator('.dialog-actions .button-secondary').click();
  await dialog.waitFor({ state: 'detached', timeout: TIMEOUT });

  // A required field left empty: the hint is the app's Malay sentence, naming the field.
  await goTo(page, 'tags');
  const name = page.locator('.tag-form input[name="tag-name"]');
  await name.fill('');
  await page.click('.tag-form button[type="submit"]');
  await page.waitForFunction(() => document.querySelector('.tag-form input[name="tag-name"]')?.validationMessage !== '', null, { timeout: TIMEOUT });
  const label = (await page.locator('.tag-form label span').first().textContent()).trim();
  assertEqual(await name.evaluate((el) => el.validationMessage), `Sila isi ${label}.`, 'required tag name in Malay');
  assert(await name.evaluate((el) => el === document.activeElement), 'focus on the empty field');
  await name.fill('x');
  assertEqual(await name.evaluate((el) => el.validationMessage), '', 'the hint goes once the field is edited');
  await name.fill('');
}

export function registerWordsTests(h, goTo) {
  h.test('words: the import card says what the import needs, and a twin row its row number, in Chinese', async ({ page }) => {
    await goTo(page, 'tools');
    if ((await page.locator('.import-workspace').count()) === 0) await page.click('.tool-panel button:has-text("Open import workspace")');
    await page.waitForSelector('.import-workspace', { timeout: TIMEOUT });
    await inLocale(page, 'zh-CN', async () => {
      const card = page.locator('.import-card').first();
      assertEqual(
        (await card.locator('p.muted').textContent()).trim(),
        '导入 UTF-8 CSV、制表符分隔的 TXT 或 XLSX 文件。需要映射电话列和姓名列；没有电话的行只能作为不完整联系人导入。',
        'file card sentence',
      );
      assertEqual((await card.locator('.button-secondary').allTextContents()).map((s) => s.trim()).join('|'), 'CSV 模板|TXT 模板', 'template buttons');

      // The same phone twice: the second row names the first in Chinese order.
      await page.fill('#import-paste', 'First Name,Phone\nWei,+60139900101\nWei Twin,+60139900101\n');
      await page.locator('.import-card').nth(1).locator('button').click();
      await page.waitForSelector('#import-step-map', { timeout: TIMEOUT });
      const help = (await page.locator('#import-step-map + p').textContent()).trim();
      assert(help.startsWith('请映射电话列以及至少一个姓名列'), `mapping help: ${help}`);
      await page.click('.import-policies button.button-primary');
      const twin = page.locator('.import-table tbody tr', { hasText: 'Wei Twin' });
      await twin.waitFor({ timeout: TIMEOUT });
      assert((await twin.textContent()).includes('与第 1 行重复'), `twin row: ${await twin.textContent()}`);
    });
  });

  h.test('words: the contact and tag forms check their fields in Malay, not in the browser\'s language', async ({ page }) => {
    await goTo(page, 'contacts');
    await page.waitForSelector('.contacts-page .contacts-surface', { timeout: TIMEOUT });
    await inLocale(page, 'ms-MY', async () => {
      try {
        await contactAndTagChecks(page, goTo);
      } finally {
        // A failed step must not leave the dialog over the next test's page.
        const open = page.locator('.contact-form-dialog .dialog-actions .button-secondary');
        if ((await open.count()) > 0) await open.click();
      }
    });
  });

  h.test('words: at 800 px cut names have tooltips, words stay whole and the tag dialog keeps Done in view', async ({ page }) => {
    const names = [];
    for (let i = 0; i < 60; i += 1) names.push([`Muhammad Hafizuddin ${String(i).padStart(2, '0')} bin Abdullah`, `+6013991${String(i).padStart(4, '0')}`]);
    await importContacts(page, names);
    const tag = await invoke(page, 'save_tag', { input: { name: 'Pelanggan setia dari Kuala Lumpur dan Selangor', category: null, color: '#0f766e' } });
    // Half of them members: both lists of the dialog are full.
    const half = await invoke(page, 'list_contacts', { query: { search: 'Hafizuddin', lifecycleState: 'active', page: 1, pageSize: 30 } });
    await invoke(page, 'change_tag_membership', { input: { collectionId: tag.id, contactIds: half.data.map((c) => c.id), action: 'add', confirmed: true } });
    try {
      await page.setViewportSize({ width: 800, height: 900 });
      // The dialog with both lists full: Done stays inside the dialog and the window.
      await goTo(page, 'tags');
      const card = page.locator('.tag-card', { hasText: 'Pelanggan setia' });
      await card.waitFor({ timeout: TIMEOUT });
      assertEqual(await cutTextsWithoutTooltip(page, '.tag-card-text strong'), '', 'tag names without tooltip');
      await card.locator('.manage-contacts').click();
      const dialog = page.locator('.membership-dialog');
      await dialog.locator('.available-panel .member-row').nth(20).waitFor({ timeout: TIMEOUT });
      // The question of "Add all matching" takes its own room under the list.
      await dialog.locator('.add-all-matching').click();
      await dialog.locator('.add-all-confirm').waitFor({ timeout: TIMEOUT });
      const place = await dialog.evaluate((el) => {
        const done = el.querySelector('.dialog-actions .button').getBoundingClientRect();
        const box = el.getBoundingClientRect();
        return { doneBottom: done.bottom, boxBottom: box.bottom, scrolls: el.scrollHeight > el.clientHeight + 1 };
      });
      assert(place.doneBottom <= place.boxBottom && place.doneBottom <= 900, `Done below the dialog: ${JSON.stringify(place)}`);
      assert(!place.scrolls, 'the dialog itself needs no scrolling to reach Done');
      // A long name wraps at its spaces, never inside a word.
      assertEqual(await brokenWords(dialog.locator('.available-panel .member-text strong')), '', 'names broken inside a word');
      await dialog.locator('.add-all-confirm .button-secondary').click();
      await dialog.locator('.dialog-actions .button').click();
      await dialog.waitFor({ state: 'detached', timeout: TIMEOUT });

      // The campaign list and the dashboard: every cut name or reason has its tooltip.
      // The contact table: first and last names keep their words whole.
      await goTo(page, 'contacts');
      await page.fill('.contacts-search input', 'Hafizuddin');
      await page.waitForSelector('.contacts-table .contact-row:has-text("Hafizuddin")', { timeout: TIMEOUT });
      assertEqual(await brokenWords(page.locator('.contacts-table .contact-row .contact-cell-text')), '', 'contact cells broken inside a word');
      await page.fill('.contacts-search input', '');

      // (The campaign flows leave a completed campaign whose safety line holds a long exclusion notice.)
      await goTo(page, 'campaigns');
      await page.waitForSelector('.campaign-list-row, .campaigns-page .empty-state', { timeout: TIMEOUT });
      assertEqual(await cutTextsWithoutTooltip(page, '.campaign-list-identity strong, .campaign-list-identity small'), '', 'campaign texts without tooltip');
      const widths = await page.$$eval('.campaign-list-identity strong', (els) => els.map((el) => el.clientWidth));
      assert(widths.every((width) => width >= 120), `campaign names squeezed to ${widths.join(', ')} px`);
      await goTo(page, 'dashboard');
      await page.waitForSelector('.dashboard-page .attention-panel', { timeout: TIMEOUT });
      assertEqual(await cutTextsWithoutTooltip(page, '.attention-text strong, .attention-text small, .compact-table-row strong'), '', 'dashboard texts without tooltip');
      const items = await page.locator('.attention-list .attention-row').count();
      assertEqual(
        (await page.locator('.attention-panel .section-heading p').textContent()).trim(),
        `${items} ${items === 1 ? 'item needs' : 'items need'} action`,
        'attention count in its plural form',
      );
    } finally {
      await page.setViewportSize({ width: 1360, height: 900 });
      await invoke(page, 'delete_tag', { input: { id: tag.id, confirmed: true } }).catch(() => undefined);
    }
  });
}
