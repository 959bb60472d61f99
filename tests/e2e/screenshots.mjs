// Pictures of every page and the main dialogs, in the three locales, both themes, at 800 and
// 1,400 pixels, against a fresh parlivo-web with a small seeded workspace.
// Usage: node tests/e2e/screenshots.mjs build/parlivo-web [out-dir]   (make screenshots)
// SHOTS_LOCALES, SHOTS_THEMES and SHOTS_WIDTHS (comma lists) narrow the set.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { graphAccount, startServer } from './server.mjs';
import { invoke } from './tags.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '../../web/package.json'));
const { chromium } = require('playwright-core');

const binary = process.argv[2];
const out = process.argv[3] ?? join(here, 'screenshots');
const list = (name, fallback) => (process.env[name] ? process.env[name].split(',') : fallback);
const locales = list('SHOTS_LOCALES', ['en', 'zh-CN', 'ms-MY']);
const themes = list('SHOTS_THEMES', ['light', 'dark']);
const widths = list('SHOTS_WIDTHS', ['800', '1400']).map(Number);
const TIMEOUT = 15_000;
const ROUTES = ['dashboard', 'accounts', 'contacts', 'tags', 'campaigns', 'occasions', 'reports', 'consent', 'templates', 'tools', 'settings'];

async function seed(page) {
  const account = await invoke(page, 'create_meta_cloud_account', {
    input: { displayName: 'Acme Store', wabaId: graphAccount.wabaId, phoneNumberId: graphAccount.phoneNumberId, accessToken: graphAccount.token },
  }).catch(() => null);
  if (account) {
    await invoke(page, 'save_account_context', { input: { activeAccountId: account.id, accountScope: 'active' } }).catch(() => undefined);
    await invoke(page, 'sync_meta_templates', { input: { accountId: account.id } }).catch(() => undefined);
  }
  const tag = await invoke(page, 'save_tag', { input: { name: 'VIP buyers', category: 'Loyalty', color: '#1459a6' } });
  const people = [
    ['Farah', 'Iskandar', '+60133300101', 'opted_in', 'farah@example.com'],
    ['Gopal', 'Menon', '+60133300102', 'opted_in', ''],
    ['Hui', 'Lin', '+60133300103', 'opted_out', 'hui.lin@example.com'],
    ['Nurul', 'Aisyah binti Abdullah Rahman', '+60133300104', 'unknown', 'nurul.aisyah.rahman@longdomain-example.com.my'],
    ['王', '小明', '+8613800138000', 'opted_in', ''],
  ];
  const ids = [];
  for (const [firstName, lastName, phone, consentState, email] of people) {
    const contact = await invoke(page, 'create_contact', {
      input: { firstName, lastName, displayName: `${firstName} ${lastName}`, email, phone, lifetimeValueMinor: 125000, currencyCode: 'MYR', consentState, customFields: [] },
    });
    ids.push(contact.id);
  }
  await invoke(page, 'change_tag_membership', { input: { collectionId: tag.id, contactIds: ids.slice(0, 3), action: 'add', confirmed: true } });
  if (account) {
    // A draft on the synced, reviewed "order_update" template, its parameters mapped.
    const listed = await invoke(page, 'list_reply_templates', {
      query: { kind: 'template', accountId: account.id, search: 'order_update', includeArchived: false, page: 1, pageSize: 50 },
    }).catch(() => ({ data: [] }));
    const template = listed.data.find((t) => t.name === 'order_update');
    if (template) {
      const config = template.metaTemplateConfig;
      const mapped = {
        ...config,
        bodyParameters: config.bodyParameters.map((p) => ({ key: p.key, value: p.key === 'first_name' ? '{{first_name}}' : 'A-100' })),
        buttons: config.buttons.map((b) => ({ ...b, value: b.value || 'thanks' })),
      };
      await invoke(page, 'update_template_mapping', { input: { id: template.id, metaTemplateConfig: mapped } }).catch(() => undefined);
      for (const name of ['Hari Raya greetings to VIP buyers', 'Order follow-up']) {
        await invoke(page, 'save_campaign_draft', {
          input: {
            accountId: account.id, name, messageBody: template.body ?? template.messageBody ?? 'Hi', deliveryMode: 'meta_template',
            metaTemplateName: template.name, metaTemplateLanguage: template.language ?? config.language ?? 'en_US',
            metaTemplateConfig: mapped, unknownConsentPolicy: 'exclude', missingValueBehavior: 'block',
            variantMode: 'single', variants: [], recurrence: { enabled: false, interval: 1, unit: 'week' },
            source: { sourceType: 'tag', entityId: tag.id, contactIds: [], pastedRecipients: [], filters: { consentStates: [], tagIds: [tag.id] } },
          },
        }).catch((error) => console.log(`no seeded campaign: ${error.message.slice(0, 200)}`));
      }
    }
  }
}

async function goTo(page, route) {
  const item = page.locator(`.nav-item[data-route="${route}"]`);
  if (await item.isVisible()) {
    await item.click();
  } else {
    await page.evaluate((r) => document.querySelector(`.nav-item[data-route="${r}"]`)?.click(), route);
  }
  await page.waitForSelector(`.nav-item[data-route="${route}"][aria-current="page"]`, { timeout: TIMEOUT });
  await page.waitForSelector('main#main-content .page-header h1', { timeout: TIMEOUT }).catch(() => undefined);
  await page.waitForLoadState('networkidle').catch(() => undefined);
  await page.waitForTimeout(250);
}

async function setTheme(page, wanted) {
  if ((await page.getAttribute('html', 'data-theme')) !== wanted) await page.click('.topbar .theme-toggle');
  await page.waitForFunction((theme) => document.documentElement.dataset.theme === theme, wanted, { timeout: TIMEOUT });
}

async function setLocale(page, locale) {
  await page.selectOption('.topbar .locale-button select', locale);
  await page.waitForFunction((l) => document.documentElement.lang === l, locale, { timeout: TIMEOUT });
}

/** Dialogs: open it from its page, picture it, close it with Escape. */
const dialogs = [
  ['contact-form', 'contacts', '.contacts-page .contact-add', '.contact-form-dialog'],
  ['custom-variables', 'contacts', '.contacts-page .contact-manage-variables', '.custom-variables-dialog'],
  ['contact-timeline', 'contacts', '.contact-row .contact-open-timeline', '[role="dialog"]'],
  ['backup', 'tools', '.tool-panel:nth-child(3) .button', '#portability-dialog'],
  ['export', 'tools', '.tool-panel:nth-child(2) .button', '#portability-dialog'],
  ['import', 'tools', '.tool-panel:nth-child(1) .button', '.import-workspace'],
  ['campaign-editor', 'campaigns', '.campaigns-page .page-header .button-primary', '.campaign-wizard, .campaign-template-guide'],
  ['occasion-editor', 'occasions', '.occasions-page .page-header .button-primary', '.occasion-editor'],
  ['template-editor', 'templates', '.templates-page .page-header .button-primary', '.meta-template-editor, [role="dialog"], .template-editor'],
];

async function main() {
  mkdirSync(out, { recursive: true });
  const server = await startServer(binary, ['--browser-dialogs']);
  const profile = mkdtempSync(join(tmpdir(), 'parlivo-shots-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1400, height: 900 },
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  let count = 0;
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    page.setDefaultTimeout(TIMEOUT);
    await page.goto(server.url);
    await page.waitForSelector('.app-shell', { timeout: TIMEOUT });
    await seed(page);
    await page.goto(server.url);
    await page.waitForSelector('.app-shell', { timeout: TIMEOUT });
    for (const locale of locales) {
      await setLocale(page, locale);
      for (const theme of themes) {
        await setTheme(page, theme);
        for (const width of widths) {
          await page.setViewportSize({ width, height: 900 });
          const name = (what) => join(out, `${locale}-${theme}-${width}-${what}.png`);
          for (const route of ROUTES) {
            await goTo(page, route);
            await page.screenshot({ path: name(route), fullPage: true });
            count += 1;
          }
          for (const [what, route, opener, shown] of dialogs) {
            try {
              await goTo(page, route);
              await page.locator(opener).first().click({ timeout: 5_000 });
              await page.locator(shown).first().waitFor({ timeout: 5_000 });
              await page.waitForTimeout(300);
              await page.screenshot({ path: name(what) });
              count += 1;
            } catch (error) {
              console.log(`${locale} ${theme} ${width} ${what}: ${String(error.message).split('\n')[0]}`);
            }
            await page.keyboard.press('Escape').catch(() => undefined);
            await page.keyboard.press('Escape').catch(() => undefined);
          }
        }
      }
    }
  } finally {
    await context.close().catch(() => undefined);
    await server.stop().catch(() => undefined);
    rmSync(profile, { recursive: true, force: true });
  }
  console.log(`${count} pictures in ${out}`);
}

await main();
