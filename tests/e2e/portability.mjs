// Data portability dialog: back up the workspace, change it, then validate the
// backup and restore it from the dialog; the restored data is live at once.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { assert, assertEqual } from './harness.mjs';
import { createContact, invoke } from './tags.mjs';

const TIMEOUT = 20_000;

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

async function waitFor(page, what, check) {
  const deadline = Date.now() + TIMEOUT;
  for (;;) {
    if (await check()) return;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await page.waitForTimeout(200);
  }
}

async function contactNames(page) {
  const list = await invoke(page, 'list_contacts', { query: { page: 1, pageSize: 100 } });
  return list.data.map((c) => c.displayName);
}

export function registerPortabilityTests(h, goTo) {
  h.test('data portability: a file that is not a backup is named as such, with the extension wanted, in Chinese', async ({ page, server }) => {
    await goTo(page, 'tools');
    await page.selectOption('.topbar .locale-button select', 'zh-CN');
    await page.waitForFunction(() => document.documentElement.lang === 'zh-CN', null, { timeout: TIMEOUT });
    const notBackup = join(server.home, 'contacts.csv');
    writeFileSync(notBackup, 'firstName,phone\nAda,+60123456789\n');
    await page.getByRole('button', { name: '打开备份工具' }).click();
    const dialog = page.locator('#portability-dialog');
    await dialog.waitFor({ timeout: TIMEOUT });
    await answerDialogs(page, [notBackup]);
    await dialog.getByRole('button', { name: '选择并校验备份' }).click();
    const alert = dialog.locator('.portability-warning[role="alert"]');
    await alert.waitFor({ timeout: TIMEOUT });
    assertEqual((await alert.textContent()).trim(), '所选文件不是 Parlivo 备份。请选择文件名以 .xlqbackup 结尾的文件。', 'wrong-file text');
    await page.selectOption('.topbar .locale-button select', 'en');
    await page.waitForFunction(() => document.documentElement.lang === 'en', null, { timeout: TIMEOUT });
    await dialog.getByRole('button', { name: 'Close', exact: true }).click();
    await dialog.waitFor({ state: 'detached', timeout: TIMEOUT });
  });

  h.test('data portability: create a backup, then restore it from the dialog', async ({ page, server }) => {
    await goTo(page, 'tools');
    await createContact(page, 'Kept', 'Before', '+60123450001');
    const archive = join(server.home, 'backups', 'e2e-backup.xlqbackup');

    await page.getByRole('button', { name: 'Open backup tools' }).click();
    const dialog = page.locator('#portability-dialog');
    await dialog.waitFor({ timeout: TIMEOUT });
    await answerDialogs(page, [archive]);
    await dialog.getByRole('button', { name: 'Choose destination and back up' }).click();
    await waitFor(page, 'the backup to complete', async () => {
      const backups = await invoke(page, 'list_data_backups', {});
      return backups.some((b) => b.fileName === 'e2e-backup.xlqbackup' && b.status === 'completed');
    });
    // The open dialog follows the job: its outcome and the record's line, without reopening.
    const outcome = dialog.locator('.portability-outcome[role="status"]');
    await outcome.filter({ hasText: 'Backup finished: e2e-backup.xlqbackup is written and verified.' }).waitFor({ timeout: TIMEOUT });
    const recent = dialog.locator('.portability-card.wide li', { hasText: 'e2e-backup.xlqbackup' });
    await recent.filter({ hasText: 'Completed' }).waitFor({ timeout: TIMEOUT });
    assert(/Completed · v\d+ · Not encrypted/.test(await recent.textContent()), 'backup line');

    await createContact(page, 'Added', 'After', '+60123450002');
    assert((await contactNames(page)).includes('Added After'), 'contact added after the backup');
    // A preference changed after the backup, in the app: the restore brings the backed-up one back.
    await dialog.getByRole('button', { name: 'Close', exact: true }).click();
    const themeAtBackup = await page.getAttribute('html', 'data-theme');
    await page.click('.topbar .theme-toggle');
    await page.waitForFunction((theme) => document.documentElement.dataset.theme !== theme, themeAtBackup, { timeout: TIMEOUT });
    await page.getByRole('button', { name: 'Open backup tools' }).click();
    await dialog.waitFor({ timeout: TIMEOUT });

    await answerDialogs(page, [archive]);
    await dialog.getByRole('button', { name: 'Choose and validate backup' }).click();
    const review = dialog.getByTestId('restore-review');
    await review.waitFor({ timeout: TIMEOUT });
    assert((await review.textContent()).includes('e2e-backup.xlqbackup'), 'review names the file');
    assert((await review.textContent()).includes('Not encrypted'), 'review says not encrypted');

    page.once('dialog', (prompt) => {
      assertEqual(prompt.message(), 'Restore this verified backup after creating a safety backup?', 'restore prompt');
      void prompt.accept();
    });
    await dialog.getByRole('button', { name: 'Confirm restore' }).click();
    // The dialog says when the restored data is in use, and the used-up review goes.
    await outcome.filter({ hasText: 'Restore finished: the restored data is now in use.' }).waitFor({ timeout: TIMEOUT });
    await review.waitFor({ state: 'detached', timeout: TIMEOUT });
    const names = await contactNames(page);
    assert(names.includes('Kept Before') && !names.includes('Added After'), `restored contacts: ${names}`);
    assertEqual(await dialog.locator('.portability-warning[role="alert"]').count(), 0, 'no failure shown');
    await dialog.getByRole('button', { name: 'Close', exact: true }).click();
    // The app shows the restored preferences without a reload.
    await page.waitForFunction((theme) => document.documentElement.dataset.theme === theme, themeAtBackup, { timeout: TIMEOUT });
  });

  h.test('data portability: an export reports its rows once its job has written the file', async ({ page, server }) => {
    await goTo(page, 'tools');
    const file = join(server.home, 'e2e-contacts.csv');
    await page.getByRole('button', { name: 'Open export tools' }).click();
    const dialog = page.locator('#portability-dialog');
    await dialog.waitFor({ timeout: TIMEOUT });
    await answerDialogs(page, [file]);
    await dialog.getByRole('button', { name: 'Choose destination and export' }).click();
    const outcome = dialog.locator('.portability-outcome[role="status"]', { hasText: 'Export finished:' });
    await outcome.waitFor({ timeout: TIMEOUT });
    // The rows it names are the rows in the file (one contact per line after the header).
    const rows = readFileSync(file, 'utf8').trim().split(/\r?\n/).length - 1;
    assert(rows > 0, 'the export holds contacts');
    assertEqual((await outcome.textContent()).trim(), `Export finished: ${rows} rows written to e2e-contacts.csv.`, 'export outcome');
    const line = dialog.locator('.portability-lines li', { hasText: 'e2e-contacts.csv' });
    assertEqual((await line.locator('.muted').textContent()).trim(), `Completed · ${rows} rows`, 'export line');
    await page.waitForSelector('.queue-panel .queue-row:has-text("Data export") .status-pill:has-text("Completed")', { timeout: TIMEOUT });
    await dialog.getByRole('button', { name: 'Close', exact: true }).click();
  });
}
