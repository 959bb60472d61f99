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
import { registerCampaignTests } from './campaigns.mjs';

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
});

registerCampaignTests(h, goTo);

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
