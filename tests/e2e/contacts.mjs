// Contacts page, the contact form and the timeline notes of a contact, through the real
// bridge and core.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { assert, assertEqual } from './harness.mjs';
import { invoke } from './tags.mjs';

const TIMEOUT = 15_000;

/** Queues answers for the next native dialogs (paths, or null for a cancelled dialog). */
async function queueDialogAnswers(page, answers) {
  await page.evaluate(async (body) => {
    const response = await fetch('/test/dialog-answers', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`dialog answers refused: ${response.status} ${await response.text()}`);
  }, answers);
}

async function fillContactForm(page, { firstName, lastName, phone, email }) {
  const dialog = page.locator('.contact-form-dialog');
  await dialog.waitFor({ timeout: TIMEOUT });
  await dialog.locator('input[name="firstName"]').fill(firstName);
  await dialog.locator('input[name="lastName"]').fill(lastName);
  await dialog.locator('input[name="phone"]').fill(phone);
  if (email) await dialog.locator('input[name="email"]').fill(email);
  return dialog;
}

async function searchFor(page, text) {
  await page.fill('.contacts-search input', text);
}

function row(page, name) {
  return page.locator('.contacts-table .contact-row', { hasText: name });
}

async function waitNotice(page, text) {
  await page.waitForSelector(`.contacts-notice:has-text("${text}")`, { timeout: TIMEOUT });
}

export function registerContactTests(h, goTo) {
  h.test('contacts: create through the form, duplicate prompt, search, trash and restore, export', async ({ page, server }) => {
    await goTo(page, 'contacts');
    await page.waitForSelector('.contacts-page .contacts-surface', { timeout: TIMEOUT });

    // A new contact; the display name follows the names.
    await page.click('.contacts-page .contact-add');
    let dialog = await fillContactForm(page, {
      firstName: 'Ana-Maria',
      lastName: "O'Neil",
      phone: '+60 17-555 0101',
      email: 'ana.maria@example.com',
    });
    assertEqual(await dialog.locator('input[name="displayName"]').inputValue(), "Ana-Maria O'Neil", 'automatic display name');
    await dialog.locator('.contact-form-save').click();
    await waitNotice(page, 'Contact created');
    await dialog.waitFor({ state: 'detached', timeout: TIMEOUT });

    // Same phone again: declining the prompt keeps the form open with the conflict.
    await page.click('.contacts-page .contact-add');
    dialog = await fillContactForm(page, { firstName: 'Zed', lastName: 'Duplicate', phone: '+60175550101' });
    let prompt = '';
    page.once('dialog', (d) => {
      prompt = d.message();
      void d.dismiss();
    });
    await dialog.locator('.contact-form-save').click();
    await dialog.locator('.contact-form-error').waitFor({ timeout: TIMEOUT });
    assertEqual(prompt, 'A contact with this email or phone already exists. Save this contact anyway?', 'duplicate prompt');
    assertEqual(
      (await dialog.locator('.contact-form-error').textContent()).trim(),
      'another contact already uses this phone',
      'conflict detail after declining',
    );
    assertEqual(await dialog.locator('input[name="phone"]').getAttribute('aria-invalid'), 'true', 'phone marked after declining');
    // Accepting saves it anyway.
    page.once('dialog', (d) => void d.accept());
    await dialog.locator('.contact-form-save').click();
    await dialog.waitFor({ state: 'detached', timeout: TIMEOUT });
    await waitNotice(page, 'Contact created');

    // Search by a part of the hyphenated first name and by the e-mail.
    await searchFor(page, 'maria');
    await row(page, 'ana.maria@example.com').waitFor({ timeout: TIMEOUT });
    await page.waitForFunction(() => document.querySelectorAll('.contacts-table .contact-row').length === 1, null, { timeout: TIMEOUT });
    await searchFor(page, 'ana.maria@example.com');
    await page.waitForFunction(() => document.querySelectorAll('.contacts-table .contact-row').length === 1, null, { timeout: TIMEOUT });
    assertEqual(
      (await row(page, 'ana.maria@example.com').locator('[data-column="phone"]').textContent()).trim(),
      '+60175550101',
      'normalised phone',
    );

    // Trash and restore.
    await row(page, 'ana.maria@example.com').locator('.contact-trash').click();
    await page.click('.contact-confirm-dialog .contact-confirm-button');
    await waitNotice(page, 'Contact records moved to trash');
    await page.waitForSelector('.contacts-page .empty-state', { timeout: TIMEOUT });
    // Archived and trashed contacts leave the word index; the phone digits still find them.
    await searchFor(page, '5550101');
    await page.click('.contacts-view-tab[data-view="deleted"]');
    const trashed = row(page, 'ana.maria@example.com');
    await trashed.waitFor({ timeout: TIMEOUT });
    await trashed.locator('.contact-restore').click();
    await waitNotice(page, 'Contact records restored');
    await page.waitForSelector('.contacts-page .empty-state', { timeout: TIMEOUT });
    await page.click('.contacts-view-tab[data-view="active"]');
    await searchFor(page, 'ana.maria@example.com');
    await row(page, 'ana.maria@example.com').waitFor({ timeout: TIMEOUT });

    // Export the searched list through the save dialog.
    const file = join(server.home, 'contacts-export.csv');
    await queueDialogAnswers(page, [file]);
    await page.click('.contacts-page .contact-export-csv');
    await waitNotice(page, 'Exported rows: 1');
    const csv = readFileSync(file, 'utf8');
    assert(csv.includes('ana.maria@example.com'), 'exported file holds the contact');
    assert(!csv.includes('Duplicate'), 'exported file holds only the searched contact');

    // A cancelled save dialog shows nothing new.
    await queueDialogAnswers(page, [null]);
    await page.click('.contacts-page .contact-export-txt');
    await page.waitForSelector('.contacts-page .contact-export-txt:not([disabled])', { timeout: TIMEOUT });
    assertEqual(await page.locator('.contacts-error').count(), 0, 'no error after a cancelled export');
    await searchFor(page, '');
  });

  h.test('contacts: a partly filled date is refused, kept and saved once complete', async ({ page }) => {
    // A date variable beside the birthday: both are date fields of the form.
    await invoke(page, 'save_contact_custom_field', {
      input: { fieldKey: 'anniversary', label: 'Anniversary', fieldType: 'date', options: [], sortOrder: 0 },
    });
    await goTo(page, 'contacts');
    await page.waitForSelector('.contacts-page .contacts-surface', { timeout: TIMEOUT });
    await page.click('.contacts-page .contact-add');
    const dialog = await fillContactForm(page, { firstName: 'Partial', lastName: 'Birthday', phone: '+60175550199' });
    await dialog.locator('.contact-more-toggle').click();
    const birthday = dialog.locator('[data-name="birthday"]');
    const anniversary = dialog.locator('[data-name="custom-anniversary"]');
    const error = dialog.locator('.contact-form-error');

    // Each shape of a half-filled date blocks the save with its reason, on the field it is about
    // (a year below 1900 is stopped afterwards by the field's range, in the app's words).
    const cases = [
      [birthday, { month: '5', day: '12' }, 'Birthday is only partly filled: choose the year, month and day, or clear all three.'],
      [birthday, { year: '1987', month: '2', day: '30' }, 'Birthday is not a real day: that month has fewer days.'],
    ];
    for (const [field, parts, reason] of cases) {
      for (const part of ['year', 'month', 'day']) {
        const control = field.locator(`.date-time-${part}`);
        if (part === 'year') await control.fill(parts.year ?? '');
        else await control.selectOption(parts[part] ?? '');
      }
      await dialog.locator('.contact-form-save').click();
      await error.waitFor({ timeout: TIMEOUT });
      assertEqual((await error.textContent()).trim(), reason, 'reason in the error line');
      assertEqual((await dialog.locator('.field-invalid .field-error').textContent()).trim(), reason, 'reason under the field');
      assertEqual(await field.locator('.date-time-day').getAttribute('aria-invalid'), 'true', 'date marked invalid');
    }
    let found = await invoke(page, 'list_contacts', { query: { search: 'Partial', page: 1, pageSize: 25 } });
    assertEqual(found.total, 0, 'nothing saved while a date is partly filled');

    // Folding the optional section keeps what was entered; the refusal opens it again.
    await birthday.locator('.date-time-year').fill('');
    await birthday.locator('.date-time-month').selectOption('5');
    await birthday.locator('.date-time-day').selectOption('12');
    await dialog.locator('.contact-more-toggle').click();
    assertEqual(await birthday.count(), 0, 'optional section folded');
    await dialog.locator('.contact-form-save').click();
    await birthday.waitFor({ timeout: TIMEOUT });
    assertEqual(await birthday.locator('.date-time-month').inputValue(), '5', 'month kept through the fold');
    assert(await birthday.locator('.date-time-year').evaluate((el) => el === document.activeElement), 'focus on the missing year');

    // A custom date variable is held to the same rule.
    await birthday.locator('.date-time-year').fill('1987');
    await anniversary.locator('.date-time-day').selectOption('3');
    await dialog.locator('.contact-form-save').click();
    await page.waitForFunction(
      () => document.querySelector('.contact-form-error')?.textContent?.startsWith('Anniversary is only partly filled'),
      null,
      { timeout: TIMEOUT },
    );
    await anniversary.locator('.date-time-day').selectOption('');

    await dialog.locator('.contact-form-save').click();
    await waitNotice(page, 'Contact created');
    found = await invoke(page, 'list_contacts', { query: { search: 'Partial', page: 1, pageSize: 25 } });
    assertEqual(found.data[0]?.birthday, '1987-05-12', 'the birthday as entered');
  });

  h.test('contacts: write and pin a note on the timeline', async ({ page }) => {
    await goTo(page, 'contacts');
    await searchFor(page, 'ana.maria@example.com');
    const contact = row(page, 'ana.maria@example.com');
    await contact.waitFor({ timeout: TIMEOUT });
    await contact.locator('.contact-open-timeline').click();
    const dialog = page.locator('.timeline-dialog');
    await dialog.waitFor({ timeout: TIMEOUT });
    await dialog.locator('.timeline-events, .timeline-empty').first().waitFor({ timeout: TIMEOUT });
    const listed = dialog.locator('.timeline-event');
    const before = await listed.count();
    await dialog.locator('.note-composer textarea').fill('Prefers a call after 6 pm');
    await dialog.locator('.note-composer button[type="submit"]').click();
    const event = dialog.locator('.timeline-event', { hasText: 'Prefers a call after 6 pm' });
    await event.waitFor({ timeout: TIMEOUT });
    assertEqual(await event.locator('.note-pinned').count(), 0, 'a new note starts unpinned');
    await event.locator('.pin-note').click();
    await event.locator('.note-pinned').waitFor({ timeout: TIMEOUT });
    assertEqual((await event.locator('.pin-note').textContent()).trim(), 'Unpin note', 'pin button turns to unpin');
    // The note is listed once, as the note: its audit rows are not further entries of "All".
    assertEqual(await listed.count(), before + 1, 'adding and pinning a note adds one entry to "All"');
    // The audit view tells what was done to it, in words.
    await dialog.locator('.timeline-filters button[data-filter="audit"]').click();
    await dialog.locator('.timeline-event', { hasText: 'Note pinned' }).waitFor({ timeout: TIMEOUT });
    assertEqual(await dialog.locator('.timeline-event', { hasText: 'Note added' }).count(), 1, 'the note\'s creation in the audit view');
    assertEqual(await dialog.locator('.timeline-event', { hasText: 'No additional details' }).count(), 0, 'no audit entry without words');
    await dialog.locator('.modal-header .icon-button').click();
    await dialog.waitFor({ state: 'detached', timeout: TIMEOUT });
    await searchFor(page, '');
  });
}
