// The occasions page with more than a screenful: a rule whose template lost its approval, upcoming
// occurrences and runs past their first page, a preview that stops early, and the tables at 800 px.
// Each flow has a workspace of its own, so its contacts and rules touch no other flow.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { assert, assertEqual } from './harness.mjs';
import { startServer } from './server.mjs';
import { invoke } from './tags.mjs';
import { connectGraphAccount } from './templates.mjs';

const TIMEOUT = 20_000;
const DAY = 86_400_000;
const ZONE = 'Asia/Kuala_Lumpur';

/** A birthday `days` ahead (in the rules' zone), as a date in an earlier year. */
function birthdayIn(days) {
  const [, month, day] = new Intl.DateTimeFormat('en-CA', { timeZone: ZONE }).format(new Date(Date.now() + days * DAY)).split('-');
  return `1990-${month}-${day}`;
}

function sql(server, statement) {
  const db = join(server.home, 'data', 'com.tolvane.parlivo', 'parlivo.db');
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', db, statement], { encoding: 'utf8' }).trim();
}

const text = async (locator) => ((await locator.textContent()) ?? '').trim();

/** Creates the contacts in one round trip from the page. */
async function createContacts(page, people) {
  await page.evaluate(async (inputs) => {
    for (const input of inputs) {
      const response = await fetch('/invoke/create_contact', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ input }),
      });
      if (!response.ok) throw new Error(`create_contact answered ${response.status}: ${await response.text()}`);
    }
  }, people.map((p) => ({
    firstName: p.name.split(' ')[0], lastName: p.name.split(' ').slice(1).join(' '), displayName: p.name, email: '', phone: p.phone, birthday: p.birthday,
    lifetimeValueMinor: 0, currencyCode: 'MYR', consentState: p.consent ?? 'opted_in', customFields: [],
  })));
}

function rule(accountId, name, templateId, status = 'active') {
  return {
    accountId, name, description: '', occasionType: 'birthday', dateFieldKey: 'birthday', defaultTemplateId: templateId,
    matchPreferredLanguage: false,
    audience: { tagIds: [], excludedTagIds: [], contactIds: [], consentStates: ['opted_in'] },
    schedule: { offsetDays: 0, sendTime: '09:00', timeZone: ZONE, missedRunPolicy: 'catch_up', catchUpHours: 24,
      feb29Policy: 'feb_28', startsOn: null, endsOn: null },
    status,
  };
}

/** Saves the rules in one round trip from the page. */
async function saveRules(page, inputs) {
  await page.evaluate(async (all) => {
    for (const input of all) {
      const response = await fetch('/invoke/save_occasion', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ input }),
      });
      if (!response.ok) throw new Error(`save_occasion answered ${response.status}: ${await response.text()}`);
    }
  }, inputs);
}

/** The id of the synced, approved "order_update" template of the account. */
async function orderUpdate(page, account) {
  await invoke(page, 'sync_meta_templates', { input: { accountId: account.id } });
  const templates = await invoke(page, 'list_reply_templates', {
    query: { kind: 'template', search: 'order_update', category: '', includeArchived: false, page: 1, pageSize: 10 },
  });
  const found = templates.data.find((t) => t.name === 'order_update' && t.accountId === account.id);
  assert(found, 'the synced order_update template');
  return found.id;
}

/** A template of this account only, approved until a test withdraws it. */
function insertTemplate(server, account, id, name) {
  sql(server, `INSERT INTO message_templates(id,workspace_id,name,category,body,created_at,updated_at,review_status,
    language_code,account_id,meta_status) VALUES('${id}','local','${name}','greeting','Happy birthday',1,1,
    'reviewed','en_US','${account.id}','APPROVED')`);
}

/** `count` runs of a rule, one a day in 2025, ending on a run that could not be sent in time. */
function insertRuns(server, ruleId, count, errorCode = 'MISSED_LOCAL_SCHEDULE') {
  sql(server, `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<${count})
    INSERT INTO occasion_runs(id,rule_id,local_run_date,scheduled_at,status,due_count,queued_count,skipped_count,
      error_code,created_at,updated_at)
    SELECT 'e2e-run-${ruleId}-'||i,'${ruleId}',date('2025-01-01','+'||i||' days'),${Date.UTC(2025, 0, 1, 1)}+i*${DAY},
      'failed',1,0,0,'${errorCode}',1,1 FROM n`);
}

async function useLocale(page, locale) {
  await page.selectOption('.topbar .locale-button select', locale);
  await page.waitForFunction((wanted) => document.documentElement.lang === wanted, locale, { timeout: TIMEOUT });
}

/** Runs `fn` with a tab on a fresh workspace with the fake Graph account connected. */
async function withWorkspace(page, binary, fn) {
  const server = await startServer(binary);
  const tab = await page.context().newPage();
  tab.setDefaultTimeout(TIMEOUT);
  try {
    await tab.goto(server.url);
    await tab.waitForSelector('.app-shell', { timeout: TIMEOUT });
    const account = await connectGraphAccount(tab, server);
    await fn(tab, server, account);
  } finally {
    await tab.close().catch(() => undefined);
    await server.stop();
  }
}

async function openOccasions(tab, goTo) {
  await goTo(tab, 'occasions');
  await tab.waitForSelector('.occasion-summary', { timeout: TIMEOUT });
}

const openTab = (tab, index) => tab.click(`.occasion-tabs [role="tab"] >> nth=${index}`);

export function registerOccasionListTests(h, goTo, binary) {
  h.test('occasions: a rule whose template lost its approval leaves the page whole, and Upcoming names it, in Chinese', async ({ page }) => {
    await withWorkspace(page, binary, async (tab, server, account) => {
      const steady = await orderUpdate(tab, account);
      insertTemplate(server, account, 'e2e-lapsing', 'lapsing_wishes');
      await createContacts(tab, [{ name: 'Siew Lan', phone: '+60123457001', birthday: birthdayIn(3) }]);
      await invoke(tab, 'save_occasion', { input: rule(account.id, 'Steady wishes', steady) });
      const lapsed = await invoke(tab, 'save_occasion', { input: rule(account.id, 'Lapsed wishes', 'e2e-lapsing') });
      insertRuns(server, lapsed.id, 1);
      // A template sync finds the template paused by Meta.
      sql(server, "UPDATE message_templates SET meta_status='PAUSED' WHERE id='e2e-lapsing'");

      await useLocale(tab, 'zh-CN');
      await openOccasions(tab, goTo);
      // The rules, the summary and the history show, without the core's refusal of the upcoming list.
      await tab.locator('.occasion-table tbody tr', { hasText: 'Lapsed wishes' }).waitFor({ timeout: TIMEOUT });
      assertEqual(await tab.locator('.occasion-table tbody tr').count(), 2, 'both rules listed');
      assertEqual(await text(tab.locator('.occasion-summary strong').first()), '2', 'two active automations');
      assertEqual(await tab.locator('.occasions-page > .form-error').count(), 0, 'no page-wide error');

      // Upcoming says which rule stops it and why, in Chinese, with a way to that rule.
      await openTab(tab, 1);
      const blocked = tab.locator('.occasion-upcoming-blocked');
      await blocked.waitFor({ timeout: TIMEOUT });
      assertEqual(
        await text(blocked.locator('li p')),
        '“Lapsed wishes”发送的模板 lapsing_wishes 已不再获准用于其账号。请选择一个已批准的模板，或暂停此纪念日。',
        'the rule and why',
      );
      assertEqual(await tab.locator('.occasion-upcoming-blocked li').count(), 1, 'only the rule at fault is named');
      assert(!(await text(tab.locator('.occasions-page'))).includes('choose an approved Meta template'), 'the raw refusal is not shown');
      await blocked.locator('button', { hasText: '编辑“Lapsed wishes”' }).click();
      const editor = tab.locator('.occasion-editor');
      await editor.waitFor({ timeout: TIMEOUT });
      assertEqual(await editor.locator('.occasion-form-section input').first().inputValue(), 'Lapsed wishes', 'the editor holds that rule');
      await editor.locator('.occasion-editor-header .icon-button').click();
      await editor.waitFor({ state: 'detached', timeout: TIMEOUT });

      // Pausing it from there lets the list come back.
      await blocked.locator('button', { hasText: '暂停“Lapsed wishes”' }).click();
      await tab.locator('.occasion-upcoming-list article', { hasText: 'Siew Lan' }).waitFor({ timeout: TIMEOUT });
      assertEqual(await blocked.count(), 0, 'nothing stops the list any more');

      await openTab(tab, 2);
      await tab.locator('.occasion-history-table tbody tr', { hasText: 'Lapsed wishes' }).waitFor({ timeout: TIMEOUT });
      await useLocale(tab, 'en');
    });
  });

  h.test('occasions: upcoming and history reach past their first page, a later occurrence is skipped, the preview names its days', async ({ page }) => {
    await withWorkspace(page, binary, async (tab, server, account) => {
      const template = await orderUpdate(tab, account);
      // 60 opted-in birthdays over the next 25 days, and the latest one a day later still.
      const people = Array.from({ length: 60 }, (_, i) => ({
        name: `Guest ${String(i).padStart(2, '0')}`, phone: `+6012346${String(i).padStart(4, '0')}`, birthday: birthdayIn(1 + (i % 25)),
      }));
      people.push({ name: 'Zed Latecomer', phone: '+60123469999', birthday: birthdayIn(27) });
      // 200 more in the first week whose consent is unknown: never upcoming, but the preview counts them.
      for (let i = 0; i < 200; i += 1) {
        people.push({ name: `Unknown ${i}`, phone: `+6012347${String(i).padStart(4, '0')}`, birthday: birthdayIn(1 + (i % 7)), consent: 'unknown' });
      }
      await createContacts(tab, people);
      const saved = await invoke(tab, 'save_occasion', { input: rule(account.id, 'Guest birthdays', template) });
      insertRuns(server, saved.id, 60);
      // 50 drafts saved after it: the rule list's second page holds the active rule.
      await saveRules(tab, Array.from({ length: 50 }, (_, i) => rule(account.id, `Draft ${i}`, template, 'draft')));

      await openOccasions(tab, goTo);
      const rules = tab.locator('.occasion-list-surface .pager');
      await rules.waitFor({ timeout: TIMEOUT });
      assertEqual(await text(rules.locator(':scope > span')), '1–50 of 51', 'the rule list says there are more');
      await rules.locator('button[aria-label^="Next page"]').click();
      await tab.locator('.occasion-table tbody tr', { hasText: 'Guest birthdays' }).waitFor({ timeout: TIMEOUT });
      assertEqual(await tab.locator('.occasion-table tbody tr').count(), 1, 'the second page of rules');

      await openTab(tab, 1);
      const pager = tab.locator('.occasion-list-surface .pager');
      await pager.waitFor({ timeout: TIMEOUT });
      assertEqual(await text(pager.locator(':scope > span')), '1–50 of 61', 'the first page says there are more');
      assertEqual(await tab.locator('.occasion-upcoming-list article', { hasText: 'Zed Latecomer' }).count(), 0, 'the latest is not on page 1');
      await pager.locator('button[aria-label^="Next page"]').click();
      const latest = tab.locator('.occasion-upcoming-list article', { hasText: 'Zed Latecomer' });
      await latest.waitFor({ timeout: TIMEOUT });
      assertEqual(await text(pager.locator(':scope > span')), '51–61 of 61', 'the second page');

      // Skipping on the second page skips that occurrence and keeps the page.
      await latest.locator('button').click();
      await tab.waitForFunction(() => document.querySelector('.occasion-list-surface .pager > span')?.textContent?.trim() === '51–60 of 60',
        null, { timeout: TIMEOUT });
      assertEqual(await latest.count(), 0, 'the skipped occurrence is gone');
      const upcoming = await invoke(tab, 'list_upcoming_occasions', { query: { days: 30, page: 2, pageSize: 50 } });
      assert(!upcoming.data.some((o) => o.contactName === 'Zed Latecomer'), 'the core skips it');

      // The history's second page holds the oldest runs.
      await openTab(tab, 2);
      const history = tab.locator('.occasion-list-surface .pager');
      await history.waitFor({ timeout: TIMEOUT });
      assertEqual(await text(history.locator(':scope > span')), '1–50 of 60', 'the history says there are more');
      await history.locator('button[aria-label^="Next page"]').click();
      await tab.waitForFunction(() => document.querySelectorAll('.occasion-history-table tbody tr').length === 10, null, { timeout: TIMEOUT });
      const oldest = new Intl.DateTimeFormat('en', { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(Date.UTC(2025, 0, 1, 1) + DAY));
      assertEqual(await text(tab.locator('.occasion-history-table tbody tr').last().locator('td').nth(1)), oldest, 'the oldest run is reached');

      // The preview counts 260 birthdays in its first week and stops: it names the days it counted.
      // Back on the rules, their second page is still shown.
      await openTab(tab, 0);
      await tab.locator('.occasion-table tbody tr', { hasText: 'Guest birthdays' }).locator('summary').click();
      await tab.locator('.occasion-actions-menu button').first().click();
      const editor = tab.locator('.occasion-editor');
      await editor.waitFor({ timeout: TIMEOUT });
      await editor.locator('.occasion-steps button').last().click();
      const window = editor.locator('.occasion-preview-window');
      await window.waitFor({ timeout: TIMEOUT });
      const preview = await invoke(tab, 'preview_occasion', { input: { draft: { ...rule(account.id, 'Guest birthdays', template), id: saved.id }, days: 90 } });
      assert(preview.occurrences.length >= 200, `the core stopped early: ${preview.occurrences.length}`);
      const day = (ms) => new Intl.DateTimeFormat('en', { dateStyle: 'medium', timeZone: ZONE }).format(new Date(ms));
      const last = Math.max(...preview.occurrences.map((o) => o.sendAt));
      assertEqual(
        await text(window),
        `These figures count the occasions from ${day(Date.now())} to ${day(last)}: the preview stops after its first 200 occasions, so later days are not counted.`,
        'the days the preview counts',
      );
      assert(last < Date.now() + 10 * DAY, 'the window ends within the first days, not after 90');
      await editor.locator('.occasion-editor-header .icon-button').click();
    });
  });

  h.test('occasions: at 800 px the rule list shows every column and the history cuts a reason with its tooltip, in Malay', async ({ page }) => {
    await withWorkspace(page, binary, async (tab, server, account) => {
      const template = await orderUpdate(tab, account);
      const saved = await invoke(tab, 'save_occasion', {
        input: rule(account.id, 'Ucapan hari jadi pelanggan VIP yang setia sejak pembukaan kedai pertama kami', template),
      });
      await invoke(tab, 'save_occasion', { input: rule(account.id, 'Hari ulang tahun', template, 'draft') });
      insertRuns(server, saved.id, 1, 'OCCASION_TEMPLATE_UNAVAILABLE');
      // More approved templates than one page of the template list.
      sql(server, `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<60)
        INSERT INTO message_templates(id,workspace_id,name,category,body,created_at,updated_at,review_status,language_code,
          account_id,meta_status)
        SELECT 'e2e-bulk-'||i,'local',printf('bulk_wishes_%02d',i),'greeting','Happy birthday',1,1,'reviewed','en_US',
          '${account.id}','APPROVED' FROM n`);
      await tab.setViewportSize({ width: 800, height: 900 });
      await useLocale(tab, 'ms-MY');
      try {
        await openOccasions(tab, goTo);
        const table = tab.locator('.occasion-list-surface .occasion-table');
        await table.locator('tbody tr').nth(1).waitFor({ timeout: TIMEOUT });
        // Next run and Status stand fully inside the visible table, beside the pinned actions, not under them.
        const wrap = await tab.locator('.occasion-table-wrap').boundingBox();
        const actions = await table.locator('thead th').last().boundingBox();
        for (const [index, name] of [[4, 'Next run'], [5, 'Status']]) {
          for (const cell of [table.locator('thead th').nth(index), table.locator('tbody tr').first().locator('td').nth(index)]) {
            const box = await cell.boundingBox();
            assert(box.x >= wrap.x - 1 && box.x + box.width <= actions.x + 1, `${name} is visible: ${JSON.stringify({ box, wrap, actions })}`);
          }
        }
        const name = table.locator('tbody tr', { hasText: 'Ucapan' }).locator('td').first().locator('[title]');
        assertEqual(await name.getAttribute('title'), 'Ucapan hari jadi pelanggan VIP yang setia sejak pembukaan kedai pertama kami', 'the name keeps its tooltip');

        // The editor's template picker offers every approved template, past the first page of templates.
        await tab.click('.occasions-page .page-header .button-primary');
        const editor = tab.locator('.occasion-editor');
        await editor.locator('.occasion-form-section input').first().fill('Semua templat');
        await editor.locator('.occasion-steps button').nth(2).click();
        await editor.locator('.occasion-template-list').waitFor({ timeout: TIMEOUT });
        await editor.locator('.occasion-form-section input[type="search"]').fill('bulk_wishes');
        await tab.waitForFunction(() => document.querySelectorAll('.occasion-template-list button').length === 60, null, { timeout: TIMEOUT })
          .catch(() => undefined);
        assertEqual(await editor.locator('.occasion-template-list button').count(), 60, 'every approved template is offered');
        await editor.locator('.occasion-editor-header .icon-button').click();
        await editor.waitFor({ state: 'detached', timeout: TIMEOUT });

        await openTab(tab, 2);
        const reason = tab.locator('.occasion-history-table .occasion-run-reason [title]');
        await reason.waitFor({ timeout: TIMEOUT });
        const full = 'Templat peraturan ini tidak lagi diluluskan untuk akaun ini. Pilih templat yang diluluskan, kemudian aktifkan semula peraturan.';
        assertEqual(await reason.getAttribute('title'), full, 'the whole reason as the tooltip');
        // The reason stays within the visible table, or the hint says the table scrolls sideways.
        const historyWrap = await tab.locator('.occasion-table-wrap').boundingBox();
        const cell = await tab.locator('.occasion-history-table .occasion-run-reason').first().boundingBox();
        const hint = await tab.locator('.occasion-list-surface .side-scroll-hint').count();
        assert(cell.x + cell.width <= historyWrap.x + historyWrap.width + 1 || hint === 1, 'the reason is visible or the table says it scrolls');
        assertEqual(hint, cell.x + cell.width > historyWrap.x + historyWrap.width + 1 ? 1 : 0, 'the hint shows only when the table scrolls');
      } finally {
        await useLocale(tab, 'en');
        await tab.setViewportSize({ width: 1360, height: 900 });
      }
    });
  });
}
