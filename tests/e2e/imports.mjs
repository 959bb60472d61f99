// The contact import workspace: a CSV staged through the open dialog, mapped,
// reviewed and imported on the worker, then seen in the contacts list; and a
// duplicate pair merged from the duplicate review.
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { assert, assertEqual } from './harness.mjs';
import { invoke } from './tags.mjs';

const TIMEOUT = 15_000;

async function queueDialogAnswers(page, answers) {
  await page.evaluate(async (body) => {
    const response = await fetch('/test/dialog-answers', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`dialog answers refused: ${response.status}`);
  }, answers);
}

async function waitForSession(page, status) {
  const deadline = Date.now() + TIMEOUT;
  for (;;) {
    const sessions = await invoke(page, 'list_contact_import_sessions', {});
    if (sessions[0] && sessions[0].status === status) return sessions[0];
    if (Date.now() > deadline) throw new Error(`import session not ${status}: ${JSON.stringify(sessions[0])}`);
    await page.waitForTimeout(200);
  }
}

export function registerImportTests(h, goTo) {
  h.test('imports: a CSV staged, mapped, reviewed and imported shows up in the contacts list', async ({ page }) => {
    const dir = mkdtempSync(join(tmpdir(), 'parlivo-import-'));
    const file = join(dir, 'customers.csv');
    writeFileSync(
      file,
      '\uFEFFName,Phone,Email,Tags\r\n' +
        'Farah Imported,+60 19-111 2233,farah@example.my,vip\r\n' +
        'Gopal Imported,0060191112244,,\r\n' +
        '"Hui, Min Imported",+60191112255,hui@example.my,"vip;kl"\r\n' +
        'No Phone Person,,nophone@example.my,\r\n' +
        // Farah's e-mail on another phone: the contact made from row 1 takes it, so this row cannot be written.
        'Farah Twin,+60191112299,FARAH@example.my,\r\n',
    );
    await goTo(page, 'tools');
    await page.click('.tool-panel button:has-text("Open import workspace")');
    await page.waitForSelector('.import-workspace h2:has-text("Contact import and duplicate review")', { timeout: TIMEOUT });

    // A dismissed dialog changes nothing.
    await page.click('.import-card button:has-text("Choose file")');
    await page.waitForSelector('.import-card button:has-text("Choose file"):not([disabled])', { timeout: TIMEOUT });
    assertEqual(await page.locator('#import-step-map').count(), 0, 'mapping step after a dismissed dialog');
    assertEqual(await page.locator('.import-workspace .inline-warning').count(), 0, 'error after a dismissed dialog');

    await queueDialogAnswers(page, [file]);
    await page.click('.import-card button:has-text("Choose file")');
    await page.waitForSelector('#import-step-map', { timeout: TIMEOUT });
    const phoneSelect = page.locator('.import-mapping-grid label', { hasText: /^Phone/ }).locator('select');
    assertEqual(await phoneSelect.inputValue(), 'Phone', 'suggested phone column');

    await page.click('.import-policies button:has-text("Validate and preview")');
    await page.waitForSelector('.import-table tbody tr >> nth=3', { timeout: TIMEOUT });
    const counts = await page.locator('.import-counts dd').allTextContents();
    assertEqual(counts.join(','), '5,3,1,1,0', 'total, ready, invalid, duplicate, existing');
    await page.waitForSelector('.import-decision:has-text("1 row has an error")', { timeout: TIMEOUT });
    assert((await page.locator('.import-table').textContent()).includes('Phone number is required'), 'missing phone text');
    const twin = (await page.locator('.import-table tbody tr', { hasText: 'Farah Twin' }).textContent()).trim();
    assert(twin.includes('Matches row 1') && twin.includes('Same email address as an earlier row of this file'), `e-mail twin: ${twin}`);

    page.once('dialog', (d) => void d.accept());
    await page.click('.import-review-toolbar button:has-text("Start confirmed import (3)")');
    await waitForSession(page, 'completed');
    // The open workspace follows the job to its end: status, counts, rows and the button,
    // without closing and opening it again.
    const toolbar = page.locator('.import-review-toolbar');
    await toolbar.locator('button:has-text("Import completed")').waitFor({ timeout: TIMEOUT });
    assert(await toolbar.locator('button:has-text("Import completed")').isDisabled(), 'start closed once completed');
    assertEqual((await toolbar.locator('.import-session-progress').textContent()).trim(), 'Completed3 / 5', 'review status and progress');
    await page.waitForSelector('.import-table tbody tr:has-text("Farah Imported") .status-pill:has-text("Imported")', { timeout: TIMEOUT });
    assertEqual(await page.locator('.import-table .status-pill:text-is("Ready")').count(), 0, 'no row still shown as ready');
    assertEqual(await page.locator('.import-decision').count(), 0, 'no decision once imported');
    const recent = page.locator('.import-sessions li').first();
    await recent.locator('.status-pill:has-text("Completed")').waitFor({ timeout: TIMEOUT });
    assert((await recent.textContent()).includes('3 / 5'), `recent import line: ${await recent.textContent()}`);
    // The queue panel shows the finished job too.
    await page.waitForSelector('.queue-panel .queue-row:has-text("Contact import") .status-pill:has-text("Completed")', { timeout: TIMEOUT });

    await goTo(page, 'contacts');
    for (const [first, phone] of [['Farah', '+60191112233'], ['Gopal', '+60191112244'], ['Hui,', '+60191112255']]) {
      await page.fill('.contacts-search input', first);
      await page.waitForSelector(`.contacts-table .contact-row:has-text("${phone}")`, { timeout: TIMEOUT });
    }
    await page.fill('.contacts-search input', 'No Phone');
    await page.waitForSelector('.contacts-page .empty-state, .contacts-table', { timeout: TIMEOUT });
    assertEqual(await page.locator('.contacts-table .contact-row:has-text("No Phone Person")').count(), 0, 'row without phone');
    await page.fill('.contacts-search input', '');
  });

  h.test('imports: the review of a 2,000-row file counts every ready row and shows what failed', async ({ page }) => {
    const dir = mkdtempSync(join(tmpdir(), 'parlivo-import-'));
    const file = join(dir, 'book.csv');
    // Three broken rows and one in-file duplicate among 2,000: 1,996 ready.
    const broken = { 100: ['not-a-phone', ''], 200: ['+60139000200', 'bad@'], 300: ['', ''] };
    const lines = ['First Name,Last Name,Phone,Email'];
    for (let n = 1; n <= 2000; n += 1) {
      const [phone, email] = broken[n] ?? [n === 400 ? '+60139000001' : `+60139${String(n).padStart(6, '0')}`, ''];
      lines.push(`Bulk,Person ${n},${phone},${email}`);
    }
    writeFileSync(file, `${lines.join('\r\n')}\r\n`);
    await goTo(page, 'tools');
    if ((await page.locator('.import-workspace').count()) === 0) await page.click('.tool-panel button:has-text("Open import workspace")');
    await queueDialogAnswers(page, [file]);
    await page.click('.import-card button:has-text("Choose file")');
    await page.waitForSelector('#import-step-map', { timeout: TIMEOUT });
    await page.click('.import-policies button:has-text("Validate and preview")');
    await page.waitForSelector('.import-decision:has-text("3 rows have errors")', { timeout: TIMEOUT });
    const counts = await page.locator('.import-counts dd').allTextContents();
    assertEqual(counts.join(','), '2,000,1,996,3,1,0', 'total, ready, invalid, duplicate, existing');
    const start = page.locator('.import-review-toolbar button.button-primary');
    assertEqual((await start.textContent()).trim(), 'Start confirmed import (1,996)', 'start counts the session, not the page');
    const range = page.locator('.import-review-range');
    assertEqual((await range.textContent()).trim(), 'Rows 1–50 of 2,000', 'first page of the review');

    // The question names what will happen; declining changes nothing.
    let question = '';
    page.once('dialog', (d) => {
      question = d.message();
      void d.dismiss();
    });
    await start.click();
    await page.waitForFunction(() => document.querySelector('.import-review-toolbar button.button-primary:not([disabled])'), null, { timeout: TIMEOUT });
    assertEqual(question, 'Import 1,996 ready rows into your local contacts?', 'start question');

    // Every row is reachable: the next page holds rows 51 to 100, among them the bad phone.
    await page.click('.import-review-pager button:has-text("Next rows")');
    await page.waitForSelector('.import-review-range:text-is("Rows 51–100 of 2,000")', { timeout: TIMEOUT });
    assert((await page.locator('.import-table tbody tr').first().textContent()).startsWith('51'), 'second page starts at row 51');

    // The decision box shows the failed rows, each with its reason and the value from the file.
    await page.click('.import-decision button:has-text("Show rows with errors")');
    await page.waitForFunction(() => document.querySelectorAll('.import-table tbody tr').length === 3, null, { timeout: TIMEOUT });
    const rowText = async (n) => (await page.locator('.import-table tbody tr', { hasText: new RegExp(`^${n}Bulk`) }).textContent()).trim();
    const cases = [
      [100, 'Phone number is not valid', 'not-a-phone'],
      [200, 'Email address is not valid', 'bad@'],
      [300, 'Phone number is required', null],
    ];
    for (const [n, reason, value] of cases) {
      const text = await rowText(n);
      assert(text.includes(`Bulk Person ${n}`), `row ${n} names the person: ${text}`);
      assert(text.includes(reason), `row ${n} reason: ${text}`);
      if (value) assert(text.includes(`In the file: ${value}`) || text.includes(`In the file: \u201c${value}\u201d`), `row ${n} value: ${text}`);
    }
    assert(!(await page.locator('.import-table').textContent()).includes('INVALID'), 'no raw code shown');
    assertEqual(await page.locator('.import-review-pager').count(), 0, 'one page of invalid rows');

    // Nothing was written: the staged import is dropped.
    await page.click('.import-decision button:has-text("Cancel import")');
    await page.waitForSelector('#import-step-review', { state: 'detached', timeout: TIMEOUT });
    const listed = await invoke(page, 'list_contacts', { query: { search: 'Bulk', page: 1, pageSize: 1 } });
    assertEqual(listed.total, 0, 'contacts written by a declined import');
  });

  h.test('imports: Contacts → Import at 800 px opens the workspace with "Choose file" on screen', async ({ page }) => {
    const before = page.viewportSize();
    await page.setViewportSize({ width: 800, height: 600 });
    try {
      await goTo(page, 'contacts');
      await page.locator('.contacts-page .page-header').getByRole('button', { name: 'Import', exact: true }).click();
      await page.waitForSelector('.sidebar .nav-item[data-route="tools"][aria-current="page"]', { timeout: TIMEOUT });
      const choose = page.locator('.import-card button:has-text("Choose file")');
      await choose.waitFor({ timeout: TIMEOUT });
      // Brought into view without a scroll of the user's: wait for the scroll to settle, then measure.
      await page.waitForFunction(
        () => {
          const box = [...document.querySelectorAll('.import-card button')].find((b) => b.textContent.includes('Choose file'))?.getBoundingClientRect();
          return box && box.top >= 0 && box.bottom <= window.innerHeight;
        },
        null,
        { timeout: TIMEOUT },
      );
      const box = await choose.boundingBox();
      const topBar = await page.locator('.topbar').boundingBox();
      assert(box.y >= topBar.y + topBar.height, `"Choose file" below the top bar: ${JSON.stringify(box)}`);
      assertEqual(
        await page.getAttribute('.tool-panel button:has-text("Close import workspace")', 'aria-expanded'),
        'true',
        'import tool card shows the workspace open',
      );
      // The tools page opened from the sidebar starts with the workspace closed, as before.
      await goTo(page, 'contacts');
      await goTo(page, 'tools');
      await page.waitForSelector('.tool-panel button:has-text("Open import workspace")', { timeout: TIMEOUT });
      assertEqual(await page.locator('.import-workspace').count(), 0, 'workspace closed when the sidebar opens tools');
    } finally {
      await page.setViewportSize(before);
    }
  });

  h.test('imports: duplicate review merges a pair into the kept contact', async ({ page }) => {
    await invoke(page, 'create_contact', {
      input: {
        firstName: 'Farah',
        lastName: 'Second',
        displayName: 'Farah Second',
        email: 'FARAH@example.my',
        phone: '+60191119999',
        lifetimeValueMinor: 0,
        currencyCode: 'MYR',
        consentState: 'unknown',
        allowDuplicate: true,
        customFields: [],
      },
    });
    await goTo(page, 'tools');
    if ((await page.locator('.import-workspace').count()) === 0) await page.click('.tool-panel button:has-text("Open import workspace")');
    await page.click('.import-tabs button:has-text("Duplicate review")');
    const pair = page.locator('.import-pair', { hasText: 'Farah Second' });
    await pair.waitFor({ timeout: TIMEOUT });
    assert((await pair.textContent()).includes('Same email address'), 'identity type text');
    page.once('dialog', (d) => void d.accept());
    await pair.locator('.import-pair-side', { hasText: 'Farah Imported' }).locator('button').click();
    await pair.waitFor({ state: 'detached', timeout: TIMEOUT });
    const merged = await invoke(page, 'list_contacts', { query: { search: 'Farah', page: 1, pageSize: 25 } });
    assertEqual(merged.total, 1, 'contacts named Farah after the merge');
    assertEqual(merged.data[0].lastName, 'Imported', 'the kept contact');
  });
}
