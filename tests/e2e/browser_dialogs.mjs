// parlivo-web started for a person in a browser (--browser-dialogs): a save
// lands in the download directory and the page says where.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { assert, assertEqual } from './harness.mjs';
import { startServer } from './server.mjs';

export function registerBrowserDialogTests(h, binary) {
  h.test('browser dialogs: a save lands in Downloads and the page says where', async ({ page }) => {
    const server = await startServer(binary, ['--browser-dialogs']);
    const tab = await page.context().newPage();
    try {
      await tab.goto(server.url);
      await tab.waitForFunction(() => Boolean(window.__PARLIVO_BRIDGE__));
      const first = await tab.evaluate(() =>
        window.__PARLIVO_BRIDGE__.invoke('export_audit_events', {
          input: { query: {}, format: 'csv', outputPath: '', maxRows: 50000 },
        }),
      );
      const firstPath = join(server.home, 'Downloads', first.fileName);
      assert(/^Parlivo-audit-\d{8}-\d{6}\.csv$/.test(first.fileName), `suggested name: ${first.fileName}`);
      assert(existsSync(firstPath), 'the file is in Downloads');
      assert(readFileSync(firstPath, 'utf8').startsWith('id,'), 'the file holds the export');
      const notice = tab.locator('[data-parlivo-bridge="saved"]').last();
      assertEqual(await notice.textContent(), `Saved to ${firstPath}`, 'the notice names the file');
      // A second save never replaces the first: the same suggested name (same
      // second) gets a numbered one.
      const second = await tab.evaluate(() =>
        window.__PARLIVO_BRIDGE__.invoke('export_audit_events', {
          input: { query: {}, format: 'csv', outputPath: '', maxRows: 50000 },
        }),
      );
      const sameSecond = /^Parlivo-audit-\d{8}-\d{6}\.csv$/.test(second.fileName) === false;
      if (sameSecond) assertEqual(second.fileName, first.fileName.replace(/\.csv$/, ' (1).csv'), 'numbered name');
      else assert(second.fileName !== first.fileName, 'a later second gives a new name');
      assert(existsSync(join(server.home, 'Downloads', second.fileName)), 'the second file is there too');
      assert(existsSync(firstPath), 'the first file is kept');
    } finally {
      await tab.close().catch(() => undefined);
      await server.stop();
    }
  });

  h.test('browser dialogs: the file chooser speaks the page language and follows its theme', async ({ page }) => {
    const server = await startServer(binary, ['--browser-dialogs']);
    const tab = await page.context().newPage();
    try {
      await tab.goto(server.url);
      await tab.waitForSelector('.app-shell', { timeout: 15_000 });
      await tab.selectOption('.topbar .locale-button select', 'zh-CN');
      await tab.waitForFunction(() => document.documentElement.lang === 'zh-CN');
      if ((await tab.getAttribute('html', 'data-theme')) !== 'dark') await tab.click('.topbar .theme-toggle');
      await tab.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
      await tab.click('.sidebar .nav-item[data-route="tools"]');
      await tab.locator('.tool-panel .button').first().click();
      await tab.locator('.import-card-actions button').first().click();
      const chooser = tab.locator('[data-parlivo-bridge="open"]');
      await chooser.waitFor({ timeout: 15_000 });
      assertEqual(await chooser.locator('strong').textContent(), '选择文件: 联系人数据', 'chooser title');
      const cancel = chooser.locator('button');
      assertEqual(await cancel.textContent(), '取消', 'cancel label');
      const panel = await chooser.evaluate((veil) => getComputedStyle(veil.firstElementChild).backgroundColor);
      assert(panel !== 'rgb(255, 255, 255)', `the chooser is dark in the dark theme, got ${panel}`);
      await cancel.click();
      await chooser.waitFor({ state: 'detached', timeout: 15_000 });
      // Escape closes the chooser as it closes a native one, and nothing of the page under it.
      await tab.locator('.import-card-actions button').first().click();
      await chooser.waitFor({ timeout: 15_000 });
      await tab.keyboard.press('Escape');
      await chooser.waitFor({ state: 'detached', timeout: 15_000 });
      await tab.locator('.import-card-actions button').first().waitFor({ timeout: 15_000 });
      // Where a save landed is said in the page's language too.
      const saved = await tab.evaluate(() =>
        window.__PARLIVO_BRIDGE__.invoke('export_audit_events', {
          input: { query: {}, format: 'csv', outputPath: '', maxRows: 50000 },
        }),
      );
      const notice = tab.locator('[data-parlivo-bridge="saved"]').last();
      assertEqual(await notice.textContent(), `已保存到 ${join(server.home, 'Downloads', saved.fileName)}`, 'the saved notice in Chinese');
    } finally {
      await tab.close().catch(() => undefined);
      await server.stop();
    }
  });

  h.test('browser dialogs: an export or backup its job writes later says where it landed', async ({ page }) => {
    const server = await startServer(binary, ['--browser-dialogs']);
    const tab = await page.context().newPage();
    const TIMEOUT = 20_000;
    try {
      await tab.goto(server.url);
      await tab.waitForSelector('.dashboard-page', { timeout: TIMEOUT });
      await tab.click('.sidebar .nav-item[data-route="tools"]');
      await tab.getByRole('button', { name: 'Open export tools' }).click();
      const dialog = tab.locator('#portability-dialog');
      await dialog.getByRole('button', { name: 'Choose destination and export' }).click();
      const outcome = dialog.locator('.portability-outcome[role="status"]');
      await outcome.filter({ hasText: /^Export finished: 0 rows written to Parlivo-contacts-.*\.csv\.$/ }).waitFor({ timeout: TIMEOUT });
      const exported = (await outcome.textContent()).trim().replace(/^.* written to /, '').replace(/\.$/, '');
      const exportPath = join(server.home, 'Downloads', exported);
      // The command answered before the file existed; the bridge tells the page once the job wrote it.
      await tab.locator('[data-parlivo-bridge="saved"]', { hasText: `Saved to ${exportPath}` }).waitFor({ timeout: TIMEOUT });
      assert(existsSync(exportPath), 'the export is in Downloads');

      await dialog.getByRole('tab', { name: /Backup and restore/ }).click();
      await dialog.getByRole('button', { name: 'Choose destination and back up' }).click();
      await outcome.filter({ hasText: /^Backup finished: Parlivo-.*\.xlqbackup is written and verified\.$/ }).waitFor({ timeout: TIMEOUT });
      const backup = (await outcome.textContent()).trim().replace(/^Backup finished: /, '').replace(/ is written.*$/, '');
      const backupPath = join(server.home, 'Downloads', backup);
      await tab.locator('[data-parlivo-bridge="saved"]', { hasText: `Saved to ${backupPath}` }).waitFor({ timeout: TIMEOUT });
      assert(existsSync(backupPath), 'the backup is in Downloads');
    } finally {
      await tab.close().catch(() => undefined);
      await server.stop();
    }
  });
}
