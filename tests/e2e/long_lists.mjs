// Lists past their first page: a workspace of its own holds more templates, jobs, campaigns,
// campaign reports, notifications and suppressions than one page of each, and every list
// reaches its last rows (the template picker in Chinese, the others in English).
import { assert, assertEqual } from './harness.mjs';
import { sql, startServer } from './server.mjs';
import { invoke } from './tags.mjs';
import { connectGraphAccount } from './templates.mjs';

const TIMEOUT = 30_000;
const TEMPLATES = 260;
const JOBS = 25;
const CAMPAIGNS = 60;
const REPORTED = 55;
const NOTIFICATIONS = 25;
const SUPPRESSIONS = 60;
// Recipients of the newest campaign: more than one page of its report.
const RECIPIENTS = 120;
const TAG = 'Long lists';

/** Numbers 1..n as SQL rows of one column `i`. */
const numbers = (n) => `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${n})`;

/** Every list's rows, written in one statement each: reviewed templates `offer_001`… (the highest newest), and the rest. */
function seedLists(server, accountId) {
  const now = Date.now();
  sql(server, `
    INSERT INTO message_templates(id, workspace_id, name, category, body, created_at, updated_at, review_status, language_code, account_id, meta_status)
      ${numbers(TEMPLATES)} SELECT printf('e2e-offer-%03d', i), 'local', printf('offer_%03d', i), 'MARKETING', 'Offer ' || i, i, i,
      'reviewed', 'en_US', '${accountId}', 'APPROVED' FROM n;
    INSERT INTO jobs(id, workspace_id, job_type, status, created_at, updated_at)
      ${numbers(JOBS)} SELECT printf('e2e-job-%03d', i), 'local', 'validation', 'completed', ${now} - i, ${now} - i FROM n;
    INSERT INTO campaigns(id, workspace_id, account_id, name, status, created_at, updated_at)
      ${numbers(CAMPAIGNS)} SELECT printf('e2e-campaign-%03d', i), 'local', '${accountId}', printf('Campaign %03d', i),
      CASE WHEN i <= ${REPORTED} THEN 'completed' ELSE 'draft' END, ${now} - i * 1000, ${now} - i * 1000 FROM n;
    INSERT INTO app_notifications(id, workspace_id, account_id, campaign_id, event_type, campaign_run_number, campaign_name, occurred_at)
      ${numbers(NOTIFICATIONS)} SELECT printf('e2e-note-%03d', i), 'local', '${accountId}', printf('e2e-campaign-%03d', i),
      'campaign_started', 1, printf('Campaign %03d', i), ${now} - i * 1000 FROM n;
    INSERT INTO suppression_entries(id, account_id, normalized_destination, reason, source, created_at, updated_at)
      ${numbers(SUPPRESSIONS)} SELECT printf('e2e-block-%03d', i), '${accountId}', printf('+60199000%03d', i), 'opt_out', 'manual',
      ${now} - i, ${now} - i FROM n;
    INSERT INTO campaign_recipients(id, campaign_id, destination_normalized, consent_snapshot, status, display_name, sent_at)
      ${numbers(RECIPIENTS)} SELECT printf('e2e-recipient-%03d', i), 'e2e-campaign-001', printf('+60198000%03d', i), 'opted_in',
      'acknowledged', printf('Recipient %03d', i), ${now} FROM n;`);
}

/** Runs `fn` with a tab on a fresh workspace holding the long lists and a tagged contact to send to. */
async function withLongLists(page, binary, fn) {
  const server = await startServer(binary);
  const tab = await page.context().newPage();
  tab.setDefaultTimeout(TIMEOUT);
  try {
    await tab.goto(server.url);
    await tab.waitForSelector('.app-shell');
    const account = await connectGraphAccount(tab, server);
    seedLists(server, account.id);
    const tag = await invoke(tab, 'save_tag', { input: { name: TAG, color: '#16a34a' } });
    const contact = await invoke(tab, 'create_contact', {
      input: {
        firstName: 'Aina', lastName: 'Tan', displayName: 'Aina Tan', email: '', phone: '+60133300201', lifetimeValueMinor: 0,
        currencyCode: 'MYR', consentState: 'opted_in', customFields: [],
      },
    });
    await invoke(tab, 'change_tag_membership', { input: { collectionId: tag.id, contactIds: [contact.id], action: 'add', confirmed: true } });
    // The templates page pulls the account's templates from Meta on each visit: pull them now, so
    // the counts the lists show stay the same all along.
    await invoke(tab, 'sync_meta_templates', { input: { accountId: account.id } });
    const templates = await invoke(tab, 'list_reply_templates', {
      query: { kind: 'template', accountId: account.id, search: '', includeArchived: false, page: 1, pageSize: 1 },
    });
    assert(templates.total > TEMPLATES, `seeded and synced templates, got ${templates.total}`);
    await tab.goto(server.url);
    await tab.waitForSelector('.app-shell');
    await fn(tab, account, templates.total);
  } finally {
    await tab.close().catch(() => undefined);
    await server.stop();
  }
}

const campaignName = (i) => `Campaign ${String(i).padStart(3, '0')}`;
const text = async (locator) => ((await locator.textContent()) ?? '').trim();

/** Waits until the pager in `scope` reads `range`. */
async function pagerReads(tab, scope, range) {
  await tab.waitForFunction(
    ({ scope, range }) => document.querySelector(`${scope} .pager > span`)?.textContent === range,
    { scope, range },
  );
}

/** Goes to the next page of the list in `scope` and waits for its range. */
async function nextPage(tab, scope, range) {
  await tab.locator(`${scope} .pager button`).last().click();
  await pagerReads(tab, scope, range);
}

export function registerLongListTests(h, goTo, binary) {
  h.test('long lists: the campaign template picker reaches templates past 50 and past its bound, in Chinese', async ({ page }) => {
    await withLongLists(page, binary, async (tab, account, templateTotal) => {
      await tab.selectOption('.topbar .locale-button select', 'zh-CN');
      await tab.waitForFunction(() => document.documentElement.lang === 'zh-CN');
      await goTo(tab, 'campaigns');
      await tab.click('.campaigns-page .page-header .button-primary');
      await tab.click('.template-guide-checklist .button-primary');
      await tab.fill('input[name="campaign-name"]', '长列表');
      await tab.selectOption('select[name="campaign-account"]', account.id);
      await tab.click('.wizard-footer .button-primary');
      await tab.click(`.campaign-filter-options label:has-text("${TAG}")`);
      await tab.click('.wizard-footer .button-primary');

      // The newest 200 are read: the 51st newest among them, and the picker says how many the account has.
      const list = tab.locator('.campaign-template-list');
      await list.locator('button', { hasText: 'offer_210' }).waitFor();
      // The picker lists the reviewed ones of the first 200 (a synced template may still be in review).
      const listed = await list.locator('button[role="radio"]').count();
      assert(listed > 190 && listed <= 200, `reviewed templates listed, got ${listed}`);
      assertEqual(
        await text(tab.locator('.campaign-template-browser .shown-of-total')),
        `显示 ${templateTotal} 个模板中的 200 个。按名称搜索以查找其他模板。`,
        'the picker says how many of the account\'s templates it shows',
      );
      // The oldest are past the bound: the search finds them in the core.
      await tab.fill('.campaign-template-browser input[type="search"]', 'offer_003');
      const oldest = list.locator('button', { hasText: 'offer_003' });
      await oldest.waitFor();
      await oldest.click();
      assertEqual(await oldest.getAttribute('aria-checked'), 'true', 'a template past the bound is chosen');
      assert(!(await tab.locator('.wizard-footer .button-primary').isDisabled()), 'Continue opens with the chosen template');
      // Clearing the search keeps the chosen template in the list.
      await tab.fill('.campaign-template-browser input[type="search"]', '');
      await list.locator('button', { hasText: 'offer_260' }).waitFor();
      assertEqual(await oldest.getAttribute('aria-checked'), 'true', 'the chosen template stays listed');

      // A saved draft whose template is past the bound opens again with that template chosen.
      await tab.click('.wizard-heading .button-secondary');
      const row = tab.locator('.campaign-list-row', { hasText: '长列表' });
      await row.waitFor();
      await row.locator('.campaign-row-actions button').first().click();
      await tab.waitForSelector('.campaign-wizard');
      await tab.click('.wizard-footer .button-primary');
      await tab.waitForSelector('.campaign-recipient-step');
      await tab.click('.wizard-footer .button-primary');
      await list.locator('button[aria-checked="true"]', { hasText: 'offer_003' }).waitFor();
    });
  });

  h.test('long lists: the job queue, campaigns, reports and their recipients, templates, suppressions and notifications reach their last rows', async ({ page }) => {
    await withLongLists(page, binary, async (tab, _account, templateTotal) => {
      await goTo(tab, 'tools');
      await pagerReads(tab, '.queue-panel', `1–20 of ${JOBS}`);
      await nextPage(tab, '.queue-panel', `21–${JOBS} of ${JOBS}`);
      assertEqual(await tab.locator('.queue-row').count(), JOBS - 20, 'the last jobs');

      await goTo(tab, 'campaigns');
      await pagerReads(tab, '.campaigns-list', `1–25 of ${CAMPAIGNS}`);
      await nextPage(tab, '.campaigns-list', `26–50 of ${CAMPAIGNS}`);
      await nextPage(tab, '.campaigns-list', `51–${CAMPAIGNS} of ${CAMPAIGNS}`);
      await tab.locator('.campaign-list-row', { hasText: campaignName(CAMPAIGNS) }).waitFor();

      await goTo(tab, 'reports');
      await pagerReads(tab, '.reports-list', `1–50 of ${REPORTED}`);
      await nextPage(tab, '.reports-list', `51–${REPORTED} of ${REPORTED}`);
      await tab.locator('.reports-list-row', { hasText: campaignName(REPORTED) }).waitFor();
      assertEqual(await tab.locator('.reports-list-row').count(), REPORTED - 50, 'the last reports');
      // A report's recipients page through them all.
      await tab.locator('.reports-list .pager button').first().click();
      await tab.locator('.reports-list-row', { hasText: campaignName(1) }).click();
      await pagerReads(tab, '.report-recipients', `1–100 of ${RECIPIENTS}`);
      await nextPage(tab, '.report-recipients', `101–${RECIPIENTS} of ${RECIPIENTS}`);
      assertEqual(await tab.locator('.report-recipient-row').count(), RECIPIENTS - 100, 'the last recipients');
      await tab.locator('.report-recipient-row', { hasText: 'Recipient 120' }).waitFor();

      await goTo(tab, 'templates');
      await pagerReads(tab, '.template-list', `1–50 of ${templateTotal}`);
      await nextPage(tab, '.template-list', `51–100 of ${templateTotal}`);
      await tab.locator('.template-result-row', { hasText: 'offer_210' }).waitFor();

      await goTo(tab, 'consent');
      await pagerReads(tab, '.suppression-register', `1–50 of ${SUPPRESSIONS}`);
      await nextPage(tab, '.suppression-register', `51–${SUPPRESSIONS} of ${SUPPRESSIONS}`);
      assertEqual(await tab.locator('.suppression-register .suppression-entry').count(), SUPPRESSIONS - 50, 'the last suppressions');

      await tab.click('.notification-bell');
      const panel = tab.locator('.notification-panel');
      await panel.locator('.notification-item').first().waitFor();
      assertEqual(await panel.locator('.notification-item').count(), 20, 'the first notifications');
      assertEqual(await text(panel.locator('.shown-of-total')), `Showing 20 of ${NOTIFICATIONS}.`, 'the centre says how many there are');
      await panel.locator('.load-more button').click();
      await tab.waitForFunction((want) => document.querySelectorAll('.notification-panel .notification-item').length === want, NOTIFICATIONS);
      await panel.locator('.notification-item', { hasText: campaignName(NOTIFICATIONS) }).waitFor();
      assertEqual(await panel.locator('.load-more').count(), 0, 'nothing more to load');
    });
  });
}
