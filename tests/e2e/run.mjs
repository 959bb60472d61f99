// End-to-end flows of the interface through the real loopback bridge and core.
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { assert, assertEqual, createHarness } from './harness.mjs';
import { consentTests } from './consent.mjs';
import { registerContactTests } from './contacts.mjs';
import { startServer } from './server.mjs';
import { registerTagTests } from './tags.mjs';
import { registerAuditTests } from './audit.mjs';
import { registerPortabilityTests } from './portability.mjs';
import { registerContactSyncTests } from './contact_sync.mjs';
import { registerAccountTests } from './accounts.mjs';
import { registerBrowserDialogTests } from './browser_dialogs.mjs';
import { registerImportTests } from './imports.mjs';
import { registerInterfaceTests } from './interface.mjs';
import { registerTemplateTests } from './templates.mjs';
import { registerOccasionTests } from './occasions.mjs';
import { registerOccasionListTests } from './occasion_lists.mjs';
import { registerCampaignTests } from './campaigns.mjs';
import { registerLookTests } from './looks.mjs';
import { registerLeavingTests } from './leaving.mjs';
import { registerNavigationTests } from './navigation.mjs';
import { registerBigBookTests } from './big_book.mjs';
import { registerLongListTests } from './long_lists.mjs';
import { registerWordsTests } from './words.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '../../web/package.json'));
const { chromium } = require('playwright-core');

const binary = process.argv[2];
const TIMEOUT = 15_000;
const PIN = '246810';

const routes = [
  ['dashboard', 'Dashboard'],
  ['accounts', 'Accounts'],
  ['contacts', 'Contacts'],
  ['tags', 'Tags'],
  ['campaigns', 'Campaigns'],
  ['occasions', 'Occasions'],
  ['reports', 'Reports'],
  ['consent', 'Consent & Suppression'],
  ['templates', 'Templates'],
  ['tools', 'Tools'],
  ['settings', 'Settings'],
];

const h = createHarness(join(here, 'artifacts'));

async function goTo(page, route) {
  await page.click(`.sidebar .nav-item[data-route="${route}"]`);
  await page.waitForSelector(`.sidebar .nav-item[data-route="${route}"][aria-current="page"]`, { timeout: TIMEOUT });
}

async function openSettingsTab(page, tab) {
  await goTo(page, 'settings');
  await page.click(`.settings-nav button[data-tab="${tab}"]`);
}

h.test('start-up shows the dashboard', async ({ page, server }) => {
  await page.goto(server.url);
  await page.waitForSelector('.dashboard-page', { timeout: TIMEOUT });
  const title = await page.textContent('.dashboard-page .page-header h1');
  assert(['Good morning', 'Good afternoon', 'Good evening'].includes(title), `greeting title, got ${title}`);
  await page.waitForSelector('.dashboard-page .metric-strip, .dashboard-page .inline-warning', { timeout: TIMEOUT });
  assertEqual(await page.locator('.dashboard-page .inline-warning').count(), 0, 'dashboard load warnings');
  assertEqual(await page.getAttribute('html', 'lang'), 'en', 'document language');
  // A first run has no messaging account: the dashboard offers to add one.
  const addAccount = page.locator('.dashboard-page .dashboard-account-action');
  assertEqual((await addAccount.textContent()).trim(), 'Add WhatsApp account', 'first-run account action');
  // The sending chart tells its days and values, not just a line.
  assertEqual(await page.locator('.dashboard-page .chart-day-axis span').count(), 7, 'one day label per point');
  assertEqual(await page.locator('.dashboard-page .chart-point-value').count(), 7, 'one value per point');
});

h.test('every route opens its page', async ({ page }) => {
  for (const [route, label] of routes) {
    await goTo(page, route);
    await page.waitForSelector(`main#main-content[aria-label="${label}"] .page-header h1`, { timeout: TIMEOUT });
  }
  await goTo(page, 'dashboard');
});

h.test('job queue lists jobs with every filter', async ({ page }) => {
  await goTo(page, 'tools');
  await page.waitForSelector('.queue-panel .queue-summary', { timeout: TIMEOUT });
  await page.waitForSelector('.queue-panel .queue-empty, .queue-panel .queue-row', { timeout: TIMEOUT });
  for (const status of ['pending', 'running', 'paused', 'failed', 'completed', 'cancelled', 'all']) {
    await page.selectOption('.queue-toolbar select', status);
    await page.waitForSelector('.queue-panel .queue-empty, .queue-panel .queue-row', { timeout: TIMEOUT });
    assertEqual(await page.locator('.queue-panel .queue-error').count(), 0, `queue error for filter ${status}`);
  }
  await page.click('.queue-toolbar button');
  await page.waitForSelector('.queue-panel .queue-empty, .queue-panel .queue-row', { timeout: TIMEOUT });
  assertEqual(await page.locator('.queue-panel .queue-error').count(), 0, 'queue error after refresh');
});

h.test('language switch changes the texts', async ({ page }) => {
  await goTo(page, 'dashboard');
  await page.selectOption('.topbar .locale-button select', 'zh-CN');
  await page.waitForFunction(() => document.documentElement.lang === 'zh-CN', null, { timeout: TIMEOUT });
  assertEqual((await page.textContent('.nav-item[data-route="dashboard"]')).trim(), '仪表板', 'Chinese navigation label');
  await page.selectOption('.topbar .locale-button select', 'ms-MY');
  await page.waitForFunction(() => document.documentElement.lang === 'ms-MY', null, { timeout: TIMEOUT });
  assertEqual((await page.textContent('.nav-item[data-route="tools"]')).trim(), 'Alatan', 'Malay navigation label');
  await page.selectOption('.topbar .locale-button select', 'en');
  await page.waitForFunction(() => document.documentElement.lang === 'en', null, { timeout: TIMEOUT });
  assertEqual((await page.textContent('.nav-item[data-route="dashboard"]')).trim(), 'Dashboard', 'English navigation label');
});

h.test('theme toggle switches light and dark', async ({ page }) => {
  const before = await page.getAttribute('html', 'data-theme');
  assert(before === 'light' || before === 'dark', `initial theme ${before}`);
  const other = before === 'light' ? 'dark' : 'light';
  await page.click('.topbar .theme-toggle');
  await page.waitForFunction((want) => document.documentElement.dataset.theme === want, other, { timeout: TIMEOUT });
  const name = await page.getAttribute('.topbar .theme-toggle', 'aria-label');
  assertEqual(name, `Theme: ${other === 'light' ? 'Light' : 'Dark'}`, 'theme toggle name');
  await page.click('.topbar .theme-toggle');
  await page.waitForFunction((want) => document.documentElement.dataset.theme === want, before, { timeout: TIMEOUT });
});

h.test('a settings save persists across a reload', async ({ page, server }) => {
  await openSettingsTab(page, 'general');
  await page.selectOption('.settings-general select >> nth=0', 'ymd');
  await page.click('.page-header .button-primary');
  await page.waitForSelector('.save-confirmation[role="status"]', { timeout: TIMEOUT });
  await openSettingsTab(page, 'appearance');
  await page.check('input[name="theme"][value="dark"]');
  await page.click('.page-header .button-primary');
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark', null, { timeout: TIMEOUT });
  await page.goto(server.url);
  await page.waitForSelector('.dashboard-page', { timeout: TIMEOUT });
  assertEqual(await page.getAttribute('html', 'data-theme'), 'dark', 'theme after reload');
  await openSettingsTab(page, 'general');
  assertEqual(await page.inputValue('.settings-general select >> nth=0'), 'ymd', 'date format after reload');
  const preview = await page.textContent('.date-preview');
  assert(/\d{4}\/\d{2}\/\d{2}, /.test(preview), `year-first date preview, got ${preview}`);
});

h.test('app lock: enable, lock, wrong PIN, unlock', async ({ page, server }) => {
  await openSettingsTab(page, 'security');
  await page.waitForSelector('.security-lock-panel', { timeout: TIMEOUT });
  await page.fill('input[name="new-pin"]', `${PIN}ab`);
  assertEqual(await page.inputValue('input[name="new-pin"]'), PIN, 'PIN field keeps digits only');
  await page.fill('input[name="confirm-pin"]', PIN);
  await page.click('.security-actions .button-primary');
  await page.waitForSelector('.security-settings .save-confirmation', { timeout: TIMEOUT });
  await page.waitForSelector('input[name="current-pin"]', { timeout: TIMEOUT });

  await page.click('.security-actions .button-secondary');
  await page.waitForSelector('.app-lock-screen', { timeout: TIMEOUT });
  const submit = page.locator('.app-lock-card button[type="submit"]');
  await page.fill('.app-lock-card input', '12345');
  assert(await submit.isDisabled(), 'unlock stays disabled below 6 digits');
  await page.fill('.app-lock-card input', '111111');
  await submit.click();
  await page.waitForSelector('.app-lock-card .error-text', { timeout: TIMEOUT });
  assertEqual((await page.textContent('.app-lock-card .error-text')).trim(), 'That PIN was not accepted.', 'wrong PIN message');
  assertEqual(await page.inputValue('.app-lock-card input'), '', 'field emptied after a failed attempt');

  // A fresh start while locked opens on the lock screen.
  await page.goto(server.url);
  await page.waitForSelector('.app-lock-screen', { timeout: TIMEOUT });
  await page.fill('.app-lock-card input', PIN);
  await page.click('.app-lock-card button[type="submit"]');
  await page.waitForSelector('.app-shell', { timeout: TIMEOUT });

  // Leave the workspace unlocked for later runs: disable the lock again.
  await openSettingsTab(page, 'security');
  await page.fill('input[name="current-pin"]', PIN);
  await page.click('.security-actions .button-danger-ghost');
  await page.waitForSelector('.security-settings .save-confirmation', { timeout: TIMEOUT });
  // The confirmation can paint a frame before the form re-renders without the field.
  await page.waitForSelector('input[name="current-pin"]', { state: 'detached', timeout: TIMEOUT });
  assertEqual(await page.locator('input[name="current-pin"]').count(), 0, 'current PIN field gone once disabled');
});

h.test('notification centre opens and closes', async ({ page }) => {
  await goTo(page, 'dashboard');
  await page.click('.notification-bell');
  await page.waitForSelector('#notification-center-panel', { timeout: TIMEOUT });
  await page.waitForSelector('#notification-center-panel .notification-empty, #notification-center-panel .notification-list', { timeout: TIMEOUT });
  await page.keyboard.press('Escape');
  await page.waitForSelector('#notification-center-panel', { state: 'detached', timeout: TIMEOUT });
});

registerAccountTests(h, goTo);
consentTests(h, { goTo, TIMEOUT });
registerTagTests(h, goTo);
registerAuditTests(h, goTo);
registerContactTests(h, goTo);
registerImportTests(h, goTo);
registerPortabilityTests(h, goTo);
registerContactSyncTests(h, goTo, openSettingsTab);
registerInterfaceTests(h, goTo);
registerTemplateTests(h, goTo, openSettingsTab, binary);
registerOccasionTests(h, goTo);
registerCampaignTests(h, goTo);
registerWordsTests(h, goTo);
registerLookTests(h, goTo, openSettingsTab);
registerLeavingTests(h, goTo, openSettingsTab);
registerNavigationTests(h);
registerBrowserDialogTests(h, binary);
registerBigBookTests(h, goTo, binary);
// Like the flows above, these open workspaces of their own, whose sign-in replaces the main page's: they run last.
registerLongListTests(h, goTo, binary);
registerOccasionListTests(h, goTo, binary);

async function main() {
  let server;
  let context;
  const profile = mkdtempSync(join(tmpdir(), 'parlivo-chromium-'));
  let result = { passed: 0, failed: 1 };
  try {
    server = await startServer(binary);
    context = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      viewport: { width: 1360, height: 900 },
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
    });
    const page = context.pages()[0] ?? (await context.newPage());
    page.setDefaultTimeout(TIMEOUT);
    page.on('pageerror', (error) => console.log(`page error: ${error.message}`));
    result = await h.run({ page, server });
  } catch (error) {
    console.log(`setup failed: ${error && error.message ? error.message : error}`);
  } finally {
    if (context) await context.close().catch(() => undefined);
    if (server) await server.stop().catch(() => undefined);
    rmSync(profile, { recursive: true, force: true });
  }
  console.log(`${result.passed} passed, ${result.failed} failed`);
  process.exit(result.failed === 0 && result.passed > 0 ? 0 : 1);
}

await main();
