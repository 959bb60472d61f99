// Occasions page against the real core: a birthday rule composed in the editor, previewed over
// the coming days and activated, with the WhatsApp template synced from the fake Graph API.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { assert, assertEqual } from './harness.mjs';
import { invoke } from './tags.mjs';
import { connectGraphAccount } from './templates.mjs';

const TIMEOUT = 15_000;

/** A birthday `days` ahead, as a calendar date in an earlier year. */
function birthdayIn(days) {
  const date = new Date(Date.now() + days * 86_400_000);
  return `1990-${String(date.getUTCMonth() + 1).padStart(2, '0')}-${String(date.getUTCDate()).padStart(2, '0')}`;
}

function sql(server, statement) {
  const db = join(server.home, 'data', 'com.tolvane.parlivo', 'parlivo.db');
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', db, statement], { encoding: 'utf8' }).trim();
}

async function useLocale(page, locale) {
  await page.selectOption('.topbar .locale-button select', locale);
  await page.waitForFunction((wanted) => document.documentElement.lang === wanted, locale, { timeout: TIMEOUT });
}

/** The editor in Chinese with "Unknown consent" ticked: the warning, the preview's reason, the refused test send. */
async function unknownConsentInChinese(page, goTo, unknown) {
  await goTo(page, 'occasions');
  await page.waitForSelector('.occasion-summary', { timeout: TIMEOUT });
  await page.click('.occasions-page .page-header .button-primary');
  const editor = page.locator('.occasion-editor');
  await editor.waitFor({ timeout: TIMEOUT });
  const next = editor.locator('.occasion-editor-footer .button-primary');
  await editor.locator('.occasion-form-section input').first().fill('未知同意生日');
  await next.click();

  // Ticking "Unknown consent" says at once that such contacts are not messaged.
  await editor.locator('.occasion-choice', { hasText: '同意状态未知' }).locator('input').check();
  assertEqual(
    (await editor.locator('.occasion-recipient-workspace .occasion-unknown-consent-note').textContent()).trim(),
    '同意状态未知的联系人会在发送时被排除：纪念日消息只发给已同意的联系人。预览会将他们计为已排除。',
    'the unknown-consent warning',
  );
  await next.click();
  await editor.locator('.occasion-template-list button', { hasText: 'order_update' }).click();
  await next.click();
  await editor.locator('.occasion-schedule-grid').waitFor({ timeout: TIMEOUT });
  await next.click();

  // The preview counts the contact as excluded and says why, and the warning gives the number.
  await editor.locator('.occasion-preview-metrics').waitFor({ timeout: TIMEOUT });
  const sample = editor.locator('.occasion-preview-list > div', { hasText: 'Wei Unknown' });
  await sample.waitFor({ timeout: TIMEOUT });
  assertEqual((await sample.locator('.status-pill').textContent()).trim(), '已排除', 'the contact is excluded');
  assertEqual((await sample.locator('.occasion-exclusion-reason').textContent()).trim(), '同意状态未知：发送时排除', 'the reason in words');
  assert(
    /^\d+ 位同意状态未知的联系人会在发送时被排除。$/.test((await editor.locator('.occasion-unknown-consent-note').textContent()).trim()),
    `the count warning: ${await editor.locator('.occasion-unknown-consent-note').textContent()}`,
  );

  // A test send to that contact is refused in the user's words, before any campaign is made.
  const campaignsBefore = (await invoke(page, 'list_campaigns', { query: { page: 1, pageSize: 25 } })).total;
  await editor.locator('.occasion-test-send input[type="search"]').fill('Wei Unknown');
  await editor.locator(`.occasion-test-send option[value="${unknown.id}"]`).waitFor({ state: 'attached', timeout: TIMEOUT });
  await editor.locator('.occasion-test-send select').selectOption(unknown.id);
  await editor.locator('.occasion-test-send .button-secondary').click();
  const refusal = editor.locator('.form-error[role="alert"]');
  await refusal.waitFor({ timeout: TIMEOUT });
  assertEqual(
    (await refusal.textContent()).trim(),
    '此联系人的同意状态未知。纪念日消息只发给已同意的联系人，因此测试消息不会发送。请选择已同意的联系人。',
    'the test send refusal',
  );
  assertEqual((await invoke(page, 'list_campaigns', { query: { page: 1, pageSize: 25 } })).total, campaignsBefore, 'no campaign left behind');

  await editor.locator('.icon-button[aria-label]').first().click();
  await editor.waitFor({ state: 'detached', timeout: TIMEOUT });
}

/** The failed run's reason in the history and the paused rule on the dashboard, in Malay. */
async function pausedRuleInMalay(page, goTo) {
  await goTo(page, 'occasions');
  await page.click('.occasion-tabs [role="tab"] >> nth=2');
  const history = page.locator('.occasion-history-table tbody tr', { hasText: 'Lapsed template wishes' });
  await history.waitFor({ timeout: TIMEOUT });
  assertEqual(
    (await history.locator('.occasion-run-reason').textContent()).trim(),
    'Templat peraturan ini tidak lagi diluluskan untuk akaun ini. Pilih templat yang diluluskan, kemudian aktifkan semula peraturan.',
    'why the run failed',
  );

  await goTo(page, 'dashboard');
  const item = page.locator('.attention-row[data-kind="occasion"]', { hasText: 'Lapsed template wishes' });
  await item.waitFor({ timeout: TIMEOUT });
  assertEqual((await item.locator('.status-pill').textContent()).trim(), 'Majlis dijeda', 'the attention label');
  assert((await item.locator('.attention-text small').textContent()).startsWith('Templat peraturan ini tidak lagi diluluskan'), 'the attention detail');
  await item.click();
  await page.waitForSelector('.sidebar .nav-item[data-route="occasions"][aria-current="page"]', { timeout: TIMEOUT });
}

export function registerOccasionTests(h, goTo) {
  h.test('occasions: create a birthday rule, preview it, activate it', async ({ page, server }) => {
    const account = await connectGraphAccount(page, server);
    await invoke(page, 'sync_meta_templates', { input: { accountId: account.id } });
    await invoke(page, 'create_contact', {
      input: {
        firstName: 'Mei Ling',
        lastName: 'Occasion',
        displayName: 'Mei Ling Occasion',
        email: '',
        phone: '+60123450077',
        birthday: birthdayIn(5),
        lifetimeValueMinor: 0,
        currencyCode: 'MYR',
        consentState: 'opted_in',
        customFields: [],
      },
    });

    await goTo(page, 'occasions');
    await page.waitForSelector('.occasion-summary', { timeout: TIMEOUT });
    await page.click('.occasions-page .page-header .button-primary');
    const editor = page.locator('.occasion-editor');
    await editor.waitFor({ timeout: TIMEOUT });
    assertEqual((await editor.locator('h2').textContent()).trim(), 'Create occasion', 'editor title');

    // Next without a name stays on the first step with its message.
    const next = editor.locator('.occasion-editor-footer .button-primary');
    await next.click();
    assertEqual((await editor.locator('.form-error').textContent()).trim(), 'Enter an occasion name before continuing.', 'name check');
    await editor.locator('.occasion-form-section input').first().fill('VIP birthday');
    await next.click();
    await editor.locator('.occasion-recipient-workspace').waitFor({ timeout: TIMEOUT });
    await next.click();
    const template = editor.locator('.occasion-template-list button', { hasText: 'order_update' });
    await template.waitFor({ timeout: TIMEOUT });
    assertEqual(await editor.locator('.occasion-template-list button', { hasText: 'welcome_back' }).count(), 0, 'pending template not offered');
    await template.click();
    await next.click();
    await editor.locator('.occasion-schedule-grid').waitFor({ timeout: TIMEOUT });
    await next.click();

    await editor.locator('.occasion-preview-metrics').waitFor({ timeout: TIMEOUT });
    const eligible = Number((await editor.locator('.occasion-preview-metrics strong').first().textContent()).replace(/\D/g, ''));
    assert(eligible >= 1, `at least one eligible occurrence, got ${eligible}`);
    const sample = editor.locator('.occasion-preview-list > div', { hasText: 'Mei Ling Occasion' });
    await sample.waitFor({ timeout: TIMEOUT });
    assertEqual((await sample.locator('.status-pill').textContent()).trim(), 'Eligible', 'the contact is eligible');
    assertEqual(await editor.locator('.occasion-review-card dd').nth(2).textContent(), 'order_update', 'review shows the template');

    const activate = editor.locator('.occasion-editor-footer .button-primary', { hasText: 'Activate' });
    assert(!(await activate.isDisabled()), 'activation allowed after the preview');
    await activate.click();
    await editor.waitFor({ state: 'detached', timeout: TIMEOUT });

    const row = page.locator('.occasion-table tbody tr', { hasText: 'VIP birthday' });
    await row.waitFor({ timeout: TIMEOUT });
    assertEqual((await row.locator('.status-pill').textContent()).trim(), 'Active', 'rule is active');
    assert((await row.textContent()).includes('order_update'), 'row names the template');
    assert(!(await row.locator('td').nth(4).textContent()).includes('—'), 'an active rule has a next run');
    // The next run reads as the schedule does: 09:00 in Kuala Lumpur, with its zone, whatever the browser's clock.
    const nextRun = row.locator('td.occasion-next-run');
    assert(/9:00\sAM/.test(await nextRun.locator('strong').textContent()), `next run at 9:00 AM, got ${await nextRun.textContent()}`);
    assertEqual(await nextRun.locator('small').textContent(), 'Asia/Kuala_Lumpur', 'the next run names its zone');

    // The Actions menu opens from the keyboard and Escape closes it, back on its button.
    const menu = row.locator('details.occasion-actions');
    await menu.locator('summary').focus();
    await page.keyboard.press('Enter');
    await menu.locator('.occasion-actions-menu button').first().waitFor({ timeout: TIMEOUT });
    await menu.locator('.occasion-actions-menu button').first().focus();
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('.occasion-table details.occasion-actions[open]'), null, { timeout: TIMEOUT });
    assert(await menu.locator('summary').evaluate((el) => el === document.activeElement), 'focus is back on the Actions button');
    assertEqual((await page.locator('.occasion-summary strong').first().textContent()).trim(), '1', 'one active automation');

    // Filters: another status hides the rule; "All" lists it again.
    const status = page.locator('.occasion-toolbar label', { hasText: 'Status' }).locator('select');
    await status.selectOption('paused');
    await page.locator('.occasion-list-surface .empty-state').waitFor({ timeout: TIMEOUT });
    await status.selectOption('all');
    await row.waitFor({ timeout: TIMEOUT });

    // The coming occurrence is listed under Upcoming.
    await page.click('.occasion-tabs [role="tab"] >> nth=1');
    await page.locator('.occasion-upcoming-list article', { hasText: 'Mei Ling Occasion' }).waitFor({ timeout: TIMEOUT });
    await page.click('.occasion-tabs [role="tab"] >> nth=0');
  });

  h.test('occasions: unknown consent is excluded before activation, and the test send says why, in Chinese', async ({ page, server }) => {
    await connectGraphAccount(page, server);
    const unknown = await invoke(page, 'create_contact', {
      input: {
        firstName: 'Wei',
        lastName: 'Unknown',
        displayName: 'Wei Unknown',
        email: '',
        phone: '+60123450078',
        birthday: birthdayIn(2),
        lifetimeValueMinor: 0,
        currencyCode: 'MYR',
        consentState: 'unknown',
        customFields: [],
      },
    });
    await useLocale(page, 'zh-CN');
    try {
      await unknownConsentInChinese(page, goTo, unknown);
    } finally {
      await useLocale(page, 'en');
    }
  });

  h.test('occasions: a run the app could not prepare says why in the history and waits on the dashboard, in Malay', async ({ page, server }) => {
    const account = await connectGraphAccount(page, server);
    // A template of this rule alone, so that withdrawing its approval touches nothing else.
    sql(server, `INSERT INTO message_templates(id,workspace_id,name,category,body,created_at,updated_at,review_status,
      language_code,account_id,meta_status) VALUES('e2e-lapsing','local','lapsing_wishes','greeting','Happy birthday',1,1,
      'reviewed','en_US','${account.id}','APPROVED')`);
    const rule = await invoke(page, 'save_occasion', {
      input: {
        accountId: account.id, name: 'Lapsed template wishes', description: '', occasionType: 'birthday',
        dateFieldKey: 'birthday', defaultTemplateId: 'e2e-lapsing', matchPreferredLanguage: false,
        audience: { tagIds: [], excludedTagIds: [], contactIds: [], consentStates: ['opted_in'] },
        schedule: { offsetDays: 0, sendTime: '09:00', timeZone: 'UTC', missedRunPolicy: 'catch_up', catchUpHours: 24,
          feb29Policy: 'feb_28', startsOn: null, endsOn: null },
        status: 'active',
      },
    });
    // Meta withdraws the approval, and the rule is due now: the worker's next pass prepares it.
    sql(server, `UPDATE message_templates SET meta_status='REJECTED' WHERE id='e2e-lapsing';
      UPDATE occasion_rules SET next_run_at=${Date.now()} WHERE id='${rule.id}'`);
    // The worker's pass is the event: each look asks the core again, for up to the usual wait.
    const deadline = Date.now() + TIMEOUT;
    const failedRun = async () =>
      (await invoke(page, 'list_occasion_runs', { query: { ruleId: rule.id, page: 1, pageSize: 5 } })).data.find((r) => r.status === 'failed');
    let run = await failedRun();
    while (!run && Date.now() < deadline) {
      await page.waitForTimeout(250);
      run = await failedRun();
    }
    assert(run, 'the run failed within the wait');

    await useLocale(page, 'ms-MY');
    try {
      await pausedRuleInMalay(page, goTo);
    } finally {
      await useLocale(page, 'en');
      await invoke(page, 'control_occasion', { input: { id: rule.id, action: 'delete', confirmed: true } });
      sql(server, "DELETE FROM message_templates WHERE id='e2e-lapsing'");
    }
  });
}
