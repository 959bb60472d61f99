// How the pages look from outside: shared button and card styles on every page, every action
// reachable in an 800-pixel window, the sidebar down the whole window, and failures that say
// what went wrong.
import { join } from 'node:path';
import { assert, assertEqual } from './harness.mjs';
import { createContact, invoke } from './tags.mjs';

const TIMEOUT = 20_000;
const ROUTES = ['dashboard', 'accounts', 'contacts', 'tags', 'campaigns', 'occasions', 'reports', 'consent', 'templates', 'tools', 'settings'];

async function answerDialogs(page, answers) {
  await page.evaluate(async (answers) => {
    const response = await fetch('/test/dialog-answers', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(answers),
    });
    if (!response.ok) throw new Error(`dialog answers refused: ${response.status}`);
  }, answers);
}

/** Buttons in `scope` that show as bare text: no background, no border, no text decoration of a link. */
async function bareButtons(page, scope) {
  return page.$$eval(`${scope} button`, (buttons) =>
    buttons
      .filter((button) => button.offsetParent !== null && !button.closest('[role="tablist"]'))
      .filter((button) => {
        const style = getComputedStyle(button);
        const clear = (colour) => colour === 'rgba(0, 0, 0, 0)' || colour === 'transparent';
        const bordered = parseFloat(style.borderTopWidth) > 0 && !clear(style.borderTopColor);
        const textLink = button.classList.contains('text-button') || button.classList.contains('icon-button');
        return clear(style.backgroundColor) && !bordered && !textLink;
      })
      .map((button) => button.textContent.trim() || button.getAttribute('aria-label')),
  );
}

/** Buttons in the main area that lie outside the window or outside a scrolling box that clips them. */
async function unreachableButtons(page) {
  return page.$$eval('main#main-content :is(button, summary)', (buttons) => {
    const out = [];
    for (const button of buttons) {
      // A closed menu's items are not on the screen until its summary opens it.
      if (button.offsetParent === null || button.closest('details:not([open]) > :not(summary)')) continue;
      const box = button.getBoundingClientRect();
      if (box.width === 0) continue;
      let clipped = box.right > window.innerWidth + 1 || box.left < -1;
      for (let up = button.parentElement; up && !clipped; up = up.parentElement) {
        const overflow = getComputedStyle(up).overflowX;
        if (overflow === 'visible') continue;
        const frame = up.getBoundingClientRect();
        if (box.right > frame.right + 1 || box.left < frame.left - 1) clipped = true;
      }
      if (clipped) out.push(`${button.getAttribute('aria-label') || button.textContent.trim()} @${Math.round(box.left)}`);
    }
    return out;
  });
}

export function registerLookTests(h, goTo, openSettingsTab) {
  h.test('looks: the backup dialog actions are buttons; a wrong pass phrase says so', async ({ page, server }) => {
    await goTo(page, 'tools');
    await page.getByRole('button', { name: 'Open backup tools' }).click();
    const dialog = page.locator('#portability-dialog');
    await dialog.waitFor({ timeout: TIMEOUT });
    assertEqual((await bareButtons(page, '#portability-dialog')).join(', '), '', 'backup view buttons shown as plain text');

    await dialog.locator('.portability-choice input[type="checkbox"]').first().check();
    // The pass phrase and its repetition.
    for (const input of await dialog.locator('input[autocomplete="new-password"]').all()) await input.fill('correct horse battery staple');
    const archive = join(server.home, 'backups', 'e2e-looks.xlqbackup');
    await answerDialogs(page, [archive]);
    await dialog.getByRole('button', { name: 'Choose destination and back up' }).click();
    await dialog.locator('.portability-card.wide li', { hasText: 'e2e-looks.xlqbackup' }).waitFor({ timeout: TIMEOUT });
    await dialog.locator('input[autocomplete="current-password"]').fill('not the right pass phrase');
    await answerDialogs(page, [archive]);
    // The backup job may still be writing the file: retry the check until it tells about the pass phrase.
    const alert = dialog.locator('.portability-warning[role="alert"]');
    const deadline = Date.now() + TIMEOUT;
    for (;;) {
      await dialog.getByRole('button', { name: 'Choose and validate backup' }).click();
      await alert.waitFor({ timeout: TIMEOUT });
      const text = await alert.textContent();
      if (/pass phrase is wrong/.test(text)) break;
      if (Date.now() > deadline) throw new Error(`failure text: ${text}`);
      await dialog.locator('input[autocomplete="current-password"]').fill('not the right pass phrase');
      await answerDialogs(page, [archive]);
      await page.waitForTimeout(300);
    }

    await dialog.locator('.portability-tab').first().click();
    await dialog.getByRole('button', { name: 'Select all' }).waitFor({ timeout: TIMEOUT });
    assertEqual((await bareButtons(page, '#portability-dialog')).join(', '), '', 'export view buttons shown as plain text');
    await dialog.getByRole('button', { name: 'Close', exact: true }).click();
  });

  h.test('looks: the accounts page has the title and framed cards of every page', async ({ page }) => {
    await goTo(page, 'contacts');
    const contactsTitle = await page.$eval('.page-header h1', (h1) => getComputedStyle(h1).color);
    await goTo(page, 'accounts');
    await page.waitForSelector('.accounts-page .page-header h1', { timeout: TIMEOUT });
    assertEqual(await page.$eval('.accounts-page .page-header h1', (h1) => getComputedStyle(h1).color), contactsTitle, 'title colour');
    await page.click('.accounts-page .page-header .button-primary');
    const frame = await page.$eval('.account-create', (card) => {
      const style = getComputedStyle(card);
      return { width: parseFloat(style.borderTopWidth), colour: style.borderTopColor, background: style.backgroundColor };
    });
    assert(frame.width >= 1 && frame.colour !== 'rgba(0, 0, 0, 0)', `the create panel has a frame: ${JSON.stringify(frame)}`);
    assert(frame.background !== 'rgba(0, 0, 0, 0)', 'the create panel has a surface');
    await page.keyboard.press('Escape').catch(() => undefined);
  });

  h.test('looks: the AI provider tab says a typed key is not a valid key', async ({ page }) => {
    await openSettingsTab(page, 'ai');
    const form = page.locator('.ai-provider-form');
    await form.waitFor({ timeout: TIMEOUT });
    await form.locator('.ai-key-field input').fill('sk-wrong');
    await form.locator('button[type="submit"]').click();
    const error = form.locator('.form-error');
    await error.waitFor({ timeout: TIMEOUT });
    assert(/not valid/.test(await error.textContent()), `the reason, got: ${await error.textContent()}`);
  });

  h.test('looks: the sidebar reaches the bottom of a tall page', async ({ page }) => {
    await goTo(page, 'settings');
    await page.setViewportSize({ width: 1360, height: 500 });
    try {
      await page.evaluate(() => window.scrollTo(0, document.scrollingElement.scrollHeight));
      const gap = await page.evaluate(() => window.innerHeight - document.querySelector('.sidebar').getBoundingClientRect().bottom);
      assert(gap <= 1, `the sidebar stops ${gap} px above the window's bottom`);
      // Where the whole page is drawn at once (a full-page picture, a print), the column is still the sidebar's.
      const column = await page.evaluate(() => getComputedStyle(document.querySelector('.app-shell')).backgroundImage);
      assert(column.includes('gradient'), 'the sidebar column is coloured down the page');
    } finally {
      await page.setViewportSize({ width: 1360, height: 900 });
    }
  });

  h.test('800 px: every page action is reachable without sideways scrolling', async ({ page }) => {
    await goTo(page, 'dashboard');
    await createContact(page, 'Narrow', 'Window Holder', '+60123456788');
    await page.setViewportSize({ width: 800, height: 700 });
    const problems = [];
    try {
      const rail = await page.$eval('.sidebar', (bar) => bar.getBoundingClientRect().width);
      if (rail > 80) problems.push(`the sidebar stays ${rail} px wide`);
      for (const route of ROUTES) {
        await goTo(page, route);
        await page.waitForSelector('main#main-content .page-header h1', { timeout: TIMEOUT });
        await page.waitForLoadState('networkidle').catch(() => undefined);
        const out = await unreachableButtons(page);
        if (out.length > 0) problems.push(`${route}: ${out.join(', ')}`);
      }
    } finally {
      await page.setViewportSize({ width: 1360, height: 900 });
    }
    assertEqual(problems.join('; '), '', 'actions out of reach at 800 px');
  });

  h.test('800 px: the pinned contact actions leave every phone number readable, in every language', async ({ page }) => {
    await invoke(page, 'create_contact', {
      input: {
        firstName: 'Nurul', lastName: 'Aisyah binti Abdullah Rahman', displayName: 'Nurul Aisyah binti Abdullah Rahman',
        email: 'nurul.aisyah.rahman@longdomain-example.com.my', phone: '+60133300104', lifetimeValueMinor: 0,
        currencyCode: 'MYR', consentState: 'unknown', customFields: [],
      },
    });
    await page.setViewportSize({ width: 800, height: 900 });
    const covered = [];
    try {
      for (const locale of ['en', 'zh-CN', 'ms-MY']) {
        await page.selectOption('.topbar .locale-button select', locale);
        await page.waitForFunction((l) => document.documentElement.lang === l, locale, { timeout: TIMEOUT });
        await goTo(page, 'contacts');
        await page.waitForSelector('.contacts-table .contact-row', { timeout: TIMEOUT });
        const phoneColumn = await page.$$eval('.contacts-table th', (cells) => cells.findIndex((c) => /^(Phone|电话|Telefon)$/.test(c.textContent.trim())));
        const rows = await page.$$eval(
          '.contacts-table .contact-row',
          (trs, index) =>
            trs.map((tr) => {
              const phone = tr.children[index].getBoundingClientRect();
              const actions = tr.querySelector('.contact-row-actions').getBoundingClientRect();
              return { name: tr.children[1].textContent, overlap: Math.round(phone.right - actions.left) };
            }),
          phoneColumn,
        );
        for (const row of rows) if (row.overlap > 0) covered.push(`${locale} ${row.name}: ${row.overlap} px`);
      }
    } finally {
      await page.selectOption('.topbar .locale-button select', 'en');
      await page.waitForFunction(() => document.documentElement.lang === 'en', null, { timeout: TIMEOUT });
      await page.setViewportSize({ width: 1360, height: 900 });
    }
    assertEqual(covered.join('; '), '', 'phone numbers under the pinned actions');
  });

  /** Switches the interface language and waits for the page to speak it. */
  async function speak(page, locale) {
    await page.selectOption('.topbar .locale-button select', locale);
    await page.waitForFunction((l) => document.documentElement.lang === l, locale, { timeout: TIMEOUT });
  }

  /** Saves `format` as the date format on the settings page (null: leaves it) and returns the one saved before. */
  async function useDateFormat(page, format) {
    await openSettingsTab(page, 'general');
    const select = page.locator('.settings-general select').first();
    const before = await select.inputValue();
    if (format !== null && format !== before) {
      await select.selectOption(format);
      await page.click('.page-header .button-primary');
      await page.waitForSelector('.save-confirmation[role="status"]', { timeout: TIMEOUT });
    }
    return before;
  }

  /** What in the contacts table breaks the layout: columns under the pinned actions, cut headers, hidden text without a tooltip, a sideways scroll. */
  async function contactTableFaults(page) {
    return page.$eval('.contacts-table-wrap', (wrap) => {
      const out = [];
      // Words of a header, a status or a date broken over two lines (names and companies may be; a Chinese
      // date may break between its characters, as Chinese text does).
      const brokenWords = (element, words) => {
        const broken = [];
        const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          for (const word of node.data.matchAll(words)) {
            const range = document.createRange();
            range.setStart(node, word.index);
            range.setEnd(node, word.index + word[0].length);
            const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
            if (lines.size > 1) broken.push(word[0]);
          }
        }
        return broken;
      };
      const table = wrap.querySelector('.contacts-table');
      for (const cell of table.querySelectorAll('thead th, .status-pill')) {
        for (const word of brokenWords(cell, /\S+/g)) out.push(`"${word}" is broken over two lines`);
      }
      for (const cell of table.querySelectorAll('td[data-column="updatedAt"]')) {
        for (const word of brokenWords(cell, /[^\s\u3000-\u9fff]+/g)) out.push(`"${word}" is broken over two lines`);
      }
      const headers = [...table.querySelectorAll('thead th')].slice(1);
      const pinned = headers[headers.length - 1].getBoundingClientRect().left;
      for (const th of headers) {
        const box = th.getBoundingClientRect();
        if (box.right > pinned + 0.5 && th !== headers[headers.length - 1]) out.push(`"${th.textContent.trim()}" ends ${Math.round(box.right - pinned)} px under the actions`);
        if (th.scrollWidth > th.clientWidth + 1) out.push(`"${th.textContent.trim()}" is cut`);
      }
      for (const tr of table.querySelectorAll('.contact-row')) {
        const actions = tr.querySelector('.contact-row-actions').getBoundingClientRect().left;
        const who = tr.children[1].textContent;
        for (const td of [...tr.children].slice(1, -1)) {
          const right = td.getBoundingClientRect().right;
          if (right > actions + 0.5) out.push(`${td.dataset.column} of ${who} under the actions`);
          // Text that does not fit is cut inside its cell, and the cut text carries the whole of it as a tooltip.
          for (const box of [td, ...td.querySelectorAll('*')]) {
            const cut = box.scrollWidth > box.clientWidth + 1 || box.scrollHeight > box.clientHeight + 1;
            if (!cut || box.closest('.status-pill')) continue;
            const holder = box.closest('[title]');
            if (getComputedStyle(box).overflow === 'visible') out.push(`${td.dataset.column} of ${who} spills out of its cell`);
            else if (!holder || !td.contains(holder) || holder.title !== td.textContent.trim()) out.push(`${td.dataset.column} of ${who} is cut without its full text`);
          }
          for (const pill of td.querySelectorAll('.status-pill')) {
            if (pill.getBoundingClientRect().right > td.getBoundingClientRect().right + 0.5) out.push(`the ${td.dataset.column} pill of ${who} spills out`);
          }
        }
      }
      if (wrap.scrollWidth > wrap.clientWidth + 1) out.push(`the table scrolls ${wrap.scrollWidth - wrap.clientWidth} px sideways`);
      return out;
    });
  }

  h.test('800 px: every default contact column fits beside the pinned actions, in Chinese and Malay', async ({ page }) => {
    // The longest values a contact can hold decide whether the columns fit, whatever else the book holds:
    // long names, e-mails and companies with and without spaces, and the longest phone number.
    const longest = [
      ['Wan', 'Nur Izzati binti Wan Abdul Karim', 'izzati.karim@very-long-company-domain.example.com.my', '+60133300105', 'Syarikat Perniagaan Hijau Sdn Bhd', 'opted_in'],
      ['Maximilianabartholomew', 'Wanabdulkarimbinismailshah', 'averyveryverylongmailboxname@subdomain.very-long-company-domain.example.com.my',
        '+601333001051234', 'PerniagaanHijauAntarabangsaBerhad', 'opted_out'],
    ];
    for (const [firstName, lastName, email, phone, company, consentState] of longest) {
      await invoke(page, 'create_contact', {
        input: {
          firstName, lastName, displayName: `${firstName} ${lastName}`, email, phone, company,
          lifetimeValueMinor: 0, currencyCode: 'MYR', consentState, customFields: [],
        },
      });
    }
    const problems = [];
    const saved = await useDateFormat(page, null);
    try {
      // The year-first and the locale's own date formats are the longest dates in each language.
      for (const format of ['ymd', 'system']) {
        await page.setViewportSize({ width: 1360, height: 900 });
        await useDateFormat(page, format);
        for (const [width, locales] of [[800, ['zh-CN', 'ms-MY', 'en']], [1400, ['ms-MY']]]) {
          await page.setViewportSize({ width, height: 900 });
          for (const locale of locales) {
            await speak(page, locale);
            await goTo(page, 'contacts');
            await page.waitForSelector('.contacts-table .contact-row', { timeout: TIMEOUT });
            problems.push(...(await contactTableFaults(page)).map((f) => `${width} px ${format} ${locale}: ${f}`));
          }
        }
      }
    } finally {
      await speak(page, 'en');
      await page.setViewportSize({ width: 1360, height: 900 });
      await useDateFormat(page, saved);
    }
    assertEqual(problems.join('; '), '', 'default contact columns beside the pinned actions');
  });

  h.test('800 px: a contacts table wider than the window shows that it scrolls sideways', async ({ page }) => {
    await page.setViewportSize({ width: 800, height: 900 });
    await speak(page, 'ms-MY');
    const ticked = [];
    try {
      await goTo(page, 'contacts');
      await page.waitForSelector('.contacts-table .contact-row', { timeout: TIMEOUT });
      assertEqual(await page.locator('.side-scroll-hint').count(), 0, 'no hint while the columns fit');
      await page.click('.contacts-manage-columns');
      const options = page.locator('.contacts-column-picker .contacts-column-option input:not(:checked):not(:disabled)');
      while ((await options.count()) > 0 && ticked.length < 12) {
        const box = options.first();
        ticked.push(await box.evaluate((input) => input.parentElement.textContent.trim()));
        await box.check();
      }
      const hint = page.locator('.side-scroll-hint');
      await hint.waitFor({ timeout: TIMEOUT });
      assertEqual(await hint.textContent(), 'Tatal ke sisi untuk lajur lain', 'the hint in Malay');
      assert((await page.$('.contacts-table-wrap[data-more-right]')) !== null, 'the wrap marks more columns on the right');
      await page.$eval('.contacts-table-wrap', (wrap) => {
        wrap.scrollLeft = wrap.scrollWidth;
      });
      await page.waitForSelector('.contacts-table-wrap[data-more-left]:not([data-more-right])', { timeout: TIMEOUT });
      assert(await hint.isVisible(), 'the hint stays while columns are hidden to the left');
    } finally {
      for (const name of ticked) await page.locator('.contacts-column-option', { hasText: name }).locator('input').uncheck().catch(() => undefined);
      await speak(page, 'en');
      await page.setViewportSize({ width: 1360, height: 900 });
    }
  });

  h.test('800 px: the campaign wizard names the current step, in Chinese and Malay', async ({ page }) => {
    await page.setViewportSize({ width: 800, height: 900 });
    const problems = [];
    try {
      for (const [locale, name] of [['zh-CN', '详情'], ['ms-MY', 'Butiran']]) {
        await speak(page, locale);
        await goTo(page, 'campaigns');
        await page.click('.campaigns-page .page-header .button-primary');
        await page.waitForSelector('.campaign-template-guide', { timeout: TIMEOUT });
        await page.click('.template-guide-checklist .button-primary');
        const current = page.locator('.campaign-stepper li[aria-current="step"]');
        await current.waitFor({ timeout: TIMEOUT });
        const shown = await current.evaluate((li) => {
          const visible = [...li.querySelectorAll('span')].filter((span) => {
            const box = span.getBoundingClientRect();
            return box.width > 2 && box.height > 2 && span.scrollWidth <= span.clientWidth + 1 && getComputedStyle(span).display !== 'none';
          });
          return visible.map((span) => span.textContent.trim()).join('|');
        });
        if (!shown.split('|').includes(name)) problems.push(`${locale}: the current step shows "${shown}"`);
        // The other steps keep their names for screen readers and on hover.
        const others = await page.$$eval('.campaign-stepper li:not([aria-current])', (lis) => lis.map((li) => li.getAttribute('title') || ''));
        if (others.some((title) => title === '')) problems.push(`${locale}: a step without its name on hover`);
        await page.click('.wizard-heading .text-button');
        await page.waitForSelector('.campaigns-page', { timeout: TIMEOUT });
      }
    } finally {
      await speak(page, 'en');
      await page.setViewportSize({ width: 1360, height: 900 });
    }
    assertEqual(problems.join('; '), '', 'the stepper at 800 px');
  });

  h.test('looks: date fields speak the app language, not the browser one', async ({ page }) => {
    await goTo(page, 'contacts');
    await page.selectOption('.topbar .locale-button select', 'ms-MY');
    try {
      await page.waitForFunction(() => document.documentElement.lang === 'ms-MY', null, { timeout: TIMEOUT });
      await page.click('.contacts-page .contact-add');
      const dialog = page.locator('.contact-form-dialog');
      await dialog.waitFor({ timeout: TIMEOUT });
      const more = dialog.locator('.contact-more-toggle');
      if ((await more.count()) > 0 && (await more.getAttribute('aria-expanded')) !== 'true') await more.click();
      const month = dialog.locator('.date-time-input .date-time-month').first();
      await month.waitFor({ timeout: TIMEOUT });
      const names = await month.locator('option').allTextContents();
      assert(names.includes('Januari') && names.includes('Disember'), `month names: ${names.join(', ')}`);
      await month.selectOption('12');
      await dialog.locator('.date-time-day').first().selectOption('25');
      await dialog.locator('.date-time-year').first().fill('1990');
      assertEqual(await dialog.locator('input[type="hidden"][name="birthday"]').inputValue(), '1990-12-25', 'the stored date');
      await page.keyboard.press('Escape');
      // A form with input asks before closing: leave it through its own close button if still open.
      if (await dialog.isVisible()) await dialog.locator('.dialog-close').click().catch(() => undefined);
    } finally {
      await page.selectOption('.topbar .locale-button select', 'en');
      await page.waitForFunction(() => document.documentElement.lang === 'en', null, { timeout: TIMEOUT });
    }
  });

  h.test('looks: an occasion rule actions menu shows every item', async ({ page }) => {
    await goTo(page, 'occasions');
    const menu = page.locator('.occasion-table .occasion-actions').first();
    await menu.waitFor({ timeout: TIMEOUT });
    await menu.locator('summary').click();
    const hidden = await menu.evaluate((details) => {
      const wrap = details.closest('.occasion-table-wrap').getBoundingClientRect();
      return [...details.querySelectorAll('.occasion-actions-menu button')]
        .filter((item) => item.getBoundingClientRect().bottom > wrap.bottom + 1)
        .map((item) => item.textContent.trim());
    });
    await menu.locator('summary').click();
    assertEqual(hidden.join(', '), '', 'menu items cut off by the table');
  });
}
