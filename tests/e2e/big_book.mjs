// Lists and pickers with a real book: 2,000 contacts imported in one go into a
// workspace of their own (the other flows keep their small one), then tagged
// through the search and through "add all matching", and a consent record for
// a typed number that one contact owns.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { assert, assertEqual } from './harness.mjs';
import { startServer } from './server.mjs';
import { invoke } from './tags.mjs';
import { connectGraphAccount } from './templates.mjs';

const TIMEOUT = 30_000;
export const BOOK_SIZE = 2000;
// Names repeat as in a real book: every 25th contact is an Ahmad.
export const AHMADS = BOOK_SIZE / 25;

/** The i-th contact's phone: +60 12 300 then five digits. */
export const bookPhone = (i) => `+6012300${String(i).padStart(5, '0')}`;

function bookCsv() {
  const given = ['Aina', 'Boon', 'Chitra', 'Daniel', 'Ewe', 'Farah', 'Gopal', 'Hui', 'Irfan', 'Jia'];
  const family = ['Tan', 'Lim', 'Rahman', 'Devi', 'Wong', 'Ismail', 'Lee', 'Nair'];
  const lines = ['Name,Phone'];
  for (let i = 0; i < BOOK_SIZE; i += 1) {
    const first = i % 25 === 0 ? 'Ahmad' : given[i % given.length];
    lines.push(`${first} ${family[Math.floor(i / 10) % family.length]},${bookPhone(i)}`);
  }
  return `${lines.join('\n')}\n`;
}

/** Imports the book through the import commands (one job on the worker) and waits for its end. */
export async function seedBook(page) {
  const staged = await invoke(page, 'stage_contact_import_paste', { input: { content: bookCsv(), label: 'book' } });
  const sessionId = staged.session.id;
  await invoke(page, 'prepare_contact_import', {
    input: { sessionId, mapping: { display_name: 'Name', phone: 'Phone' }, existingPolicy: 'skip' },
  });
  await invoke(page, 'start_contact_import', { input: { sessionId, confirmed: true } });
  // The job reports no event to the page: its session is polled until it ends.
  const deadline = Date.now() + TIMEOUT;
  for (;;) {
    const sessions = await invoke(page, 'list_contact_import_sessions', {});
    const session = sessions.find((s) => s.id === sessionId);
    if (session?.status === 'completed') break;
    if (session?.status === 'failed' || Date.now() > deadline) throw new Error(`import not completed: ${JSON.stringify(session)}`);
    await page.waitForTimeout(200);
  }
  const page1 = await invoke(page, 'list_contacts', { query: { lifecycleState: 'active', page: 1, pageSize: 1 } });
  assertEqual(page1.total, BOOK_SIZE, 'contacts imported');
}

function sql(server, statement) {
  const db = join(server.home, 'data', 'com.tolvane.parlivo', 'parlivo.db');
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', db, statement], { encoding: 'utf8' }).trim();
}

/** Runs `fn` with a tab on a fresh workspace holding the 2,000-contact book. */
async function withBook(page, binary, fn) {
  const server = await startServer(binary);
  const tab = await page.context().newPage();
  tab.setDefaultTimeout(TIMEOUT);
  try {
    await tab.goto(server.url);
    await tab.waitForSelector('.app-shell', { timeout: TIMEOUT });
    await seedBook(tab);
    await fn(tab, server);
  } finally {
    await tab.close().catch(() => undefined);
    await server.stop();
  }
}

const text = async (locator) => ((await locator.textContent()) ?? '').trim();

export function registerBigBookTests(h, goTo, binary) {
  h.test('big book: tag every one of 2,000 contacts through the search and through add all matching', async ({ page }) => {
    await withBook(page, binary, async (tab) => {
      await goTo(tab, 'tags');
      await tab.fill('.tag-form input[name="tag-name"]', 'Imported');
      await tab.click('.tag-form button[type="submit"]');
      const card = tab.locator('.tag-card', { hasText: 'Imported' });
      await card.waitFor();
      await card.locator('.manage-contacts').click();
      const dialog = tab.locator('.membership-dialog');
      const available = dialog.locator('.available-panel');
      const members = dialog.locator('.members-panel');
      const range = (panel) => text(panel.locator('.pager > span'));
      await available.locator('.member-row').first().waitFor();
      assertEqual(await range(available), `1–50 of 2,000`, 'the available list reaches the whole book');
      assertEqual(await text(available.locator('header .muted')), '50 contacts shown', 'shown count');

      // Through the search: the Ahmads, two pages of them, selected page by page.
      await dialog.locator('input[type="search"]').fill('Ahmad');
      await tab.waitForFunction(
        (want) => document.querySelector('.available-panel .pager > span')?.textContent === want,
        `1–50 of ${AHMADS}`,
      );
      await available.locator('.select-shown input').check();
      await available.locator('.pager button').last().click();
      await tab.waitForFunction((want) => document.querySelector('.available-panel .pager > span')?.textContent === want, `51–${AHMADS} of ${AHMADS}`);
      await available.locator('.select-shown input').check();
      assertEqual(await text(available.locator('footer .muted')), `${AHMADS} selected`, 'selection across pages');
      await available.locator('.add-selected').click();
      await dialog.locator('.membership-notice', { hasText: `Contacts added: ${AHMADS}` }).waitFor();
      await available.locator('.membership-empty').waitFor();
      await tab.waitForFunction(
        (want) => document.querySelector('.members-panel .pager > span')?.textContent === want,
        `1–50 of ${AHMADS}`,
      );
      // Each remove button names its own contact: names repeat, so the phone is part of it.
      const removeNames = await members.locator('.member-row button').evaluateAll((buttons) => buttons.map((b) => b.getAttribute('aria-label')));
      assertEqual(new Set(removeNames).size, removeNames.length, 'remove buttons have distinct names');
      assert(/^Remove member Ahmad \S+ \(\+6012300\d{5}\)$/.test(removeNames[0]), `remove button name, got ${removeNames[0]}`);

      // Through "add all matching": the rest of the book, in one step.
      await dialog.locator('input[type="search"]').fill('');
      const rest = BOOK_SIZE - AHMADS;
      const addAll = available.locator('.add-all-matching');
      await tab.waitForFunction(
        (want) => document.querySelector('.available-panel .add-all-matching')?.textContent === want,
        `Add all matching (${rest.toLocaleString('en')})`,
      );
      await addAll.click();
      await available.locator('.confirm-add-all').click();
      await dialog.locator('.membership-notice', { hasText: `Contacts added: ${rest.toLocaleString('en')}` }).waitFor();
      await available.locator('.membership-empty').waitFor();
      await tab.waitForFunction(
        () => document.querySelector('.members-panel header .muted')?.textContent === '2,000 contacts assigned',
      );
      assertEqual(await range(members), '1–50 of 2,000', 'every contact is a member');
      await dialog.locator('button', { hasText: 'Done' }).click();
      await tab.waitForFunction(
        () => [...document.querySelectorAll('.tag-card')].some((c) => c.textContent.includes('Imported') && c.querySelector('.status-pill')?.textContent === '2,000'),
      );
    });
  });

  h.test('big book: consent for a typed number links the one contact that owns it', async ({ page }) => {
    await withBook(page, binary, async (tab, server) => {
      sql(
        server,
        "INSERT INTO messaging_accounts(id, workspace_id, display_name, transport_type, connection_state, created_at, updated_at) " +
          "VALUES ('book-line', 'local', 'Book line', 'meta_cloud', 'connected', 1, 1); " +
          "INSERT INTO workspace_account_context(workspace_id, active_account_id, inbox_scope, updated_at) " +
          "VALUES ('local', 'book-line', 'active', 2) ON CONFLICT(workspace_id) DO UPDATE SET active_account_id = 'book-line';",
      );
      await tab.goto(tab.url());
      await tab.waitForSelector('.app-shell');
      await goTo(tab, 'consent');
      const form = tab.locator('.consent-record-form');
      await form.waitFor();

      // The picker reaches past the first page: a search by phone finds a contact far down the book.
      const owner = 1234;
      await form.locator('.consent-contact-search input').fill(bookPhone(owner).slice(-7));
      await tab.waitForFunction(
        (phone) => [...document.querySelectorAll('.consent-record-form .consent-contact-picker option')].some((o) => o.textContent.endsWith(phone)),
        bookPhone(owner),
      );
      // A search by a repeated name says how many more there are and shows each phone.
      await form.locator('.consent-contact-search input').fill('Ahmad');
      await form.locator('.consent-contact-more', { hasText: `Showing 50 of ${AHMADS} matches` }).waitFor();
      const labels = await form.locator('.consent-contact-picker option').allTextContents();
      assert(labels.slice(1).every((l) => /^Ahmad \S+ · \+6012300\d{5}$/.test(l)), `picker labels, got ${labels.slice(1, 3)}`);

      // A typed number that one contact owns links that contact, and the form says so.
      const typed = `+60 12-300 ${String(owner).padStart(5, '0')}`;
      await form.locator('input[placeholder="+60123456789"]').fill(typed);
      const note = form.locator('.consent-link-note');
      await note.filter({ hasText: 'Linked to' }).waitFor();
      assert((await text(note)).includes(bookPhone(owner)), `link note, got ${await text(note)}`);
      const linkedId = await form.locator('.consent-contact-picker select').inputValue();
      assert(linkedId !== '', 'the picker shows the linked contact');
      await form.locator('select').nth(1).selectOption('opted_in');
      await form.locator('button[type="submit"]').click();
      await tab.waitForSelector('.consent-record-form .consent-notice');
      assertEqual(await text(tab.locator('.consent-record-form .consent-notice')), 'Consent record appended.', 'linked notice');
      const contact = await invoke(tab, 'get_contact', { contactId: linkedId });
      assertEqual(contact.phone, bookPhone(owner), 'the linked contact owns the number');
      assertEqual(contact.consentState, 'opted_in', 'the record set the contact\'s consent');

      // A number no contact owns: the form warns before, and the notice says no contact changed.
      await form.locator('input[placeholder="+60123456789"]').fill('+60 19 888 7777');
      await note.filter({ hasText: 'No contact has this number' }).waitFor();
      assertEqual(await form.locator('.consent-contact-picker select').inputValue(), '', 'nothing linked');
      await form.locator('button[type="submit"]').click();
      await tab.locator('.consent-record-form .consent-notice', { hasText: "No contact's consent state changed" }).waitFor();
      assertEqual(sql(server, "SELECT count(*) FROM consent_records WHERE contact_id IS NULL"), '1', 'one unlinked record');
    });
  });

  h.test('big book: campaign and occasion contact pickers reach contacts past the first page', async ({ page }) => {
    await withBook(page, binary, async (tab, server) => {
      // "Jia Nair" sorts far past the first hundred names: 25 of them carry the tag.
      const tag = await invoke(tab, 'save_tag', { input: { name: 'Late', color: '#16a34a' } });
      const added = await invoke(tab, 'add_matching_contacts_to_tag', { input: { collectionId: tag.id, search: 'Jia Nair', confirmed: true } });
      assertEqual(added.affected, 25, 'tagged through the core');
      // More tags than one page of the tag list: the occasion editor offers each of them.
      const extraTags = 60;
      for (let i = 0; i < extraTags; i += 1) await invoke(tab, 'save_tag', { input: { name: `Group ${String(i).padStart(2, '0')}`, color: '#2563eb' } });
      // 80 Ahmads opted in and the 25 Jia Nairs opted out: two consent states reach past a page of 100.
      sql(
        server,
        "UPDATE contacts SET consent_state = 'opted_in' WHERE display_name LIKE 'Ahmad %'; " +
          "UPDATE contacts SET consent_state = 'opted_out' WHERE display_name = 'Jia Nair';",
      );
      const account = await connectGraphAccount(tab, server);
      await invoke(tab, 'sync_meta_templates', { input: { accountId: account.id } });

      await goTo(tab, 'campaigns');
      await tab.click('.campaigns-page .page-header .button-primary');
      await tab.click('.template-guide-checklist .button-primary');
      await tab.fill('input[name="campaign-name"]', 'Late buyers');
      await tab.selectOption('select[name="campaign-account"]', account.id);
      await tab.click('.wizard-footer .button-primary');
      await tab.waitForSelector('.campaign-recipient-step');
      await tab.locator('.campaign-recipient-step .campaign-contact-more', { hasText: 'Showing 100 of 2,000' }).waitFor();
      await tab.click('.campaign-filter-options label:has-text("Late")');
      await tab.waitForFunction(() => document.querySelectorAll('.recipient-picker > label').length === 25);
      const names = await tab.locator('.recipient-picker-name strong').allTextContents();
      assert(names.every((n) => n === 'Jia Nair'), `tag members in the picker, got ${names.slice(0, 3)}`);

      // Two of the three consent states, over the whole book: the core counts them all.
      await tab.click('.campaign-filter-options label:has-text("All tags")');
      const consent = (name) => tab.locator('.campaign-filter-options label', { hasText: new RegExp(`^${name}$`) });
      await consent('Opted in').click();
      await consent('Opted out').click();
      const both = AHMADS + 25;
      await tab.locator('.campaign-recipient-step .campaign-contact-more', { hasText: `Showing 100 of ${both}` }).waitFor();
      const pills = await tab.locator('.recipient-picker .status-pill').allTextContents();
      assertEqual(pills.length, 100, 'a full page of the two states');
      assert(pills.every((p) => p === 'Opted in' || p === 'Opted out'), `consent pills, got ${[...new Set(pills)]}`);

      // The wizard holds an unsaved name and audience: leaving asks first.
      await tab.click('.sidebar .nav-item[data-route="occasions"]');
      await tab.getByRole('alertdialog', { name: 'Leave without saving?' }).getByRole('button', { name: 'Leave without saving' }).click();
      await tab.waitForSelector('.sidebar .nav-item[data-route="occasions"][aria-current="page"]');
      await tab.click('.occasions-page .page-header .button-primary');
      const editor = tab.locator('.occasion-editor');
      await editor.locator('.occasion-form-section input').first().fill('Far down the book');
      await editor.locator('.occasion-editor-footer .button-primary').click();
      await editor.locator('.occasion-contact-more', { hasText: 'Showing 50 of 2,000' }).waitFor();
      await editor.locator('.occasion-contacts-panel input[type="search"]').fill(bookPhone(1999).slice(-6));
      await editor.locator('.occasion-contact-choice', { hasText: bookPhone(1999) }).waitFor();
      assertEqual(await editor.locator('.occasion-contact-choice').count(), 1, 'the one contact of that number');
      // Every tag, not the first page of them, as an include and an exclude choice.
      await tab.waitForFunction(
        (want) => document.querySelectorAll('.occasion-tag-panel .occasion-choice').length === want,
        2 * (extraTags + 1),
      );
      await editor.locator('.occasion-tag-panel .occasion-choice', { hasText: 'Group 59' }).first().waitFor();

      // The test-send picker searches the whole book too.
      const next = editor.locator('.occasion-editor-footer .button-primary');
      await next.click();
      await editor.locator('.occasion-template-list button', { hasText: 'order_update' }).click();
      await next.click();
      await editor.locator('.occasion-schedule-grid').waitFor();
      await next.click();
      const testSend = editor.locator('.occasion-test-send');
      await testSend.locator('.occasion-contact-more', { hasText: 'Showing 50 of 2,000' }).waitFor();
      await testSend.locator('input[type="search"]').fill(bookPhone(1998).slice(-6));
      const option = testSend.locator('option', { hasText: bookPhone(1998) });
      await option.waitFor({ state: 'attached' });
      assertEqual(await testSend.locator('option').count(), 2, 'the prompt and the one contact of that number');
      await testSend.locator('select').selectOption(await option.getAttribute('value'));
      // A later search keeps the chosen contact.
      await testSend.locator('input[type="search"]').fill('Ahmad');
      await testSend.locator('.occasion-contact-more', { hasText: `Showing 50 of ${AHMADS}` }).waitFor();
      assert((await testSend.locator('select option:checked').textContent()).endsWith(bookPhone(1998)), 'the choice survives the search');
      assert(!(await testSend.locator('button', { hasText: 'Send test' }).isDisabled()), 'a test can be sent');
    });
  });

  h.test('big book: add all matching says it is working, says what it added before a failure, and adds the rest again', async ({ page }) => {
    await withBook(page, binary, async (tab, server) => {
      // 6,000 more contacts whose ids sort before the imported ones: the action's first
      // batch (5,000 contacts in id order) holds only these, and the second fails at its
      // first member, as a full disk would.
      const extra = 6000;
      sql(
        server,
        'WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 5999) ' +
          'INSERT INTO contacts(id, workspace_id, display_name, created_at, updated_at) ' +
          "SELECT printf('00000000-0000-7000-8000-%012d', i), 'local', 'Extra ' || i, 1, 1 FROM n; " +
          'CREATE TRIGGER stop_adding BEFORE INSERT ON contact_tags ' +
          "WHEN NEW.contact_id > '00000000-0000-7000-8000-000000004999' BEGIN SELECT RAISE(ABORT, 'disk full'); END;",
      );
      const total = BOOK_SIZE + extra;
      await goTo(tab, 'tags');
      await tab.fill('.tag-form input[name="tag-name"]', 'Everyone');
      await tab.click('.tag-form button[type="submit"]');
      const card = tab.locator('.tag-card', { hasText: 'Everyone' });
      await card.waitFor();
      await card.locator('.manage-contacts').click();
      const dialog = tab.locator('.membership-dialog');
      const available = dialog.locator('.available-panel');
      const addAll = available.locator('.add-all-matching');
      await tab.waitForFunction(
        (want) => document.querySelector('.available-panel .add-all-matching')?.textContent === want,
        `Add all matching (${total.toLocaleString('en')})`,
      );

      // The call is held back at the browser until the dialog has said that it is working.
      let release;
      const released = new Promise((resolve) => {
        release = resolve;
      });
      await tab.route(
        '**/invoke/add_matching_contacts_to_tag',
        async (route) => {
          await released;
          await route.continue();
        },
        { times: 1 },
      );
      await addAll.click();
      await available.locator('.confirm-add-all').click();
      await available.locator('.add-all-progress[role="status"]', { hasText: 'Adding contacts to Everyone…' }).waitFor();
      assert(await addAll.isDisabled(), 'add all matching is disabled while it works');
      release();

      await dialog.locator('.inline-error[role="alert"]').waitFor();
      await dialog
        .locator('.membership-notice', { hasText: 'Contacts added before it stopped: 5,000. Add all matching again to add the rest.' })
        .waitFor();
      await available.locator('.add-all-progress').waitFor({ state: 'detached' });
      assertEqual(sql(server, "SELECT count(*) FROM audit_events WHERE event_type = 'tag.membership_add' AND summary_json_redacted = '{\"affected\":5000}'"), '1', 'the audit says what was added');

      // Once the cause is gone, the same action adds the rest, none twice.
      sql(server, 'DROP TRIGGER stop_adding;');
      await tab.waitForFunction(
        (want) => document.querySelector('.available-panel .add-all-matching')?.textContent === want,
        `Add all matching (${(total - 5000).toLocaleString('en')})`,
      );
      await addAll.click();
      await available.locator('.confirm-add-all').click();
      await dialog.locator('.membership-notice', { hasText: `Contacts added: ${(total - 5000).toLocaleString('en')}` }).waitFor();
      await tab.waitForFunction(
        (want) => document.querySelector('.members-panel header .muted')?.textContent === want,
        `${total.toLocaleString('en')} contacts assigned`,
      );
    });
  });
}
