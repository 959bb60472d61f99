// Templates page against the real core: a local template with a variable and its live preview,
// WhatsApp templates synced from the fake Graph API, and a draft from the fake AI provider.
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { assert, assertEqual } from './harness.mjs';
import * as fakes from './server.mjs';
import { invoke } from './tags.mjs';

const TIMEOUT = 15_000;

/** The fake Graph API's account, connected and active (the accounts flow leaves it disconnected). */
export async function connectGraphAccount(page, server) {
  const { graphAccount } = fakes;
  const accounts = await invoke(page, 'list_messaging_accounts', {});
  let account = accounts.find((a) => a.metaCloud?.phoneNumberId === graphAccount.phoneNumberId);
  if (!account) {
    account = await invoke(page, 'create_meta_cloud_account', {
      input: { displayName: 'Acme', wabaId: graphAccount.wabaId, phoneNumberId: graphAccount.phoneNumberId, accessToken: graphAccount.token },
    });
  } else if (account.connectionState !== 'connected') {
    account = await invoke(page, 'reconnect_messaging_account', { input: { accountId: account.id } });
  }
  assertEqual(account.connectionState, 'connected', 'the fake Graph account is connected');
  await invoke(page, 'save_account_context', { input: { activeAccountId: account.id, accountScope: 'active' } });
  await page.goto(server.url);
  await page.waitForSelector('.app-shell', { timeout: TIMEOUT });
  return account;
}

const statusText = (page) => page.locator('.templates-page .save-confirmation[role="status"]');

export function registerTemplateTests(h, goTo, openSettingsTab, binary) {
  h.test('templates: create a template with a variable and preview it', async ({ page, server }) => {
    await connectGraphAccount(page, server);
    await goTo(page, 'templates');
    await page.waitForSelector('.template-list', { timeout: TIMEOUT });
    await page.click('.template-page-actions .button-primary');
    const editor = page.locator('.template-editor');
    await editor.waitFor({ timeout: TIMEOUT });

    const name = editor.locator('.meta-template-name-grid input');
    await name.fill('Spring Sale!');
    assertEqual(await name.inputValue(), 'spring_sale_', 'name lower-cased with underscores');
    await name.fill('spring_sale');

    // A variable at the edge of the body is refused before any call.
    const body = editor.locator('.meta-template-content-stack textarea');
    await body.fill('{{first_name}} our sale starts today');
    await editor.locator('.meta-template-body-warning').waitFor({ timeout: TIMEOUT });
    assert(await editor.locator('button[type="submit"]').isDisabled(), 'submit disabled with a boundary variable');

    await body.fill('Hello {{first_name}}, our spring sale starts today.');
    await editor.locator('.meta-template-body-warning').waitFor({ state: 'detached', timeout: TIMEOUT });
    const row = editor.locator('.meta-parameter-row');
    assertEqual(await row.count(), 1, 'one mapping row');
    assertEqual((await row.locator('code').textContent()).trim(), '{{first_name}}', 'mapped variable');
    const preview = page.locator('[data-testid="template-preview"] .template-preview-body');
    assertEqual((await preview.textContent()).trim(), 'Hello [First Name], our spring sale starts today.', 'live preview');

    // A fixed text shows as itself in the preview.
    await row.locator('select').selectOption('text');
    await row.locator('.crm-custom-value input').fill('friend');
    assertEqual((await preview.textContent()).trim(), 'Hello friend, our spring sale starts today.', 'preview with fixed text');

    // WhatsApp's formatting shows as it will on the phone; typed markup stays text.
    await body.fill('Hello {{first_name}}, our *spring* sale starts _today_ <b>now</b>.');
    await preview.locator('strong', { hasText: 'spring' }).waitFor({ timeout: TIMEOUT });
    assertEqual(await preview.locator('em').textContent(), 'today', 'italic in the preview');
    assertEqual(await preview.locator('b').count(), 0, 'typed markup is not rendered');
    assert((await preview.textContent()).includes('<b>now</b>'), 'typed markup shown as text');
    await body.fill('Hello {{first_name}}, our spring sale starts today.');

    await editor.locator('.template-editor-footer .button-secondary').click();
    await statusText(page).filter({ hasText: 'Saved locally.' }).waitFor({ timeout: TIMEOUT });
    assertEqual((await editor.locator('.template-editor-header h2').textContent()).trim(), 'spring_sale', 'saved record open');
    assertEqual((await editor.locator('.template-editor-footer .button-secondary').textContent()).trim(), 'Update', 'save reads Update');

    await page.click('.template-back-button');
    const listed = page.locator('.template-result-row', { hasText: 'spring_sale' });
    await listed.waitFor({ timeout: TIMEOUT });
    assertEqual((await listed.locator('.status-pill').textContent()).trim(), 'Local draft', 'status of a local template');

    // The stored mapping comes back with the record.
    await listed.locator('.template-edit-button').click();
    await editor.waitFor({ timeout: TIMEOUT });
    assertEqual(await editor.locator('.meta-parameter-row .crm-custom-value input').inputValue(), 'friend', 'stored fixed text');
    await page.click('.template-back-button');

    // Deleting asks first; the template is then gone from the list.
    await listed.locator('button[aria-label="Delete spring_sale"]').click();
    const confirm = page.locator('[role="alertdialog"]');
    await confirm.waitFor({ timeout: TIMEOUT });
    await confirm.locator('.button-danger').click();
    await statusText(page).filter({ hasText: 'Template deleted permanently.' }).waitFor({ timeout: TIMEOUT });
    await listed.waitFor({ state: 'detached', timeout: TIMEOUT });
  });

  h.test('templates: sync WhatsApp templates from the fake Graph API', async ({ page, server }) => {
    await connectGraphAccount(page, server);
    await goTo(page, 'templates');
    await page.waitForSelector('.template-list', { timeout: TIMEOUT });
    const sync = page.locator('.template-page-actions button', { hasText: 'Sync from Meta' });
    await sync.waitFor({ timeout: TIMEOUT });
    await page.waitForFunction(
      () => [...document.querySelectorAll('.template-page-actions button')].some((b) => b.textContent.includes('Sync from Meta') && !b.disabled),
      null,
      { timeout: TIMEOUT },
    );
    await sync.click();
    await statusText(page).filter({ hasText: 'Meta sync complete' }).waitFor({ timeout: TIMEOUT });
    const text = (await statusText(page).textContent()).trim();
    assert(/^Meta sync complete: \d+ imported, \d+ updated\.$/.test(text), `sync message, got ${text}`);

    const approved = page.locator('.template-result-row', { hasText: 'order_update' });
    await approved.waitFor({ timeout: TIMEOUT });
    assertEqual((await approved.locator('.status-pill').textContent()).trim(), 'Approved', 'approved template');
    const pending = page.locator('.template-result-row', { hasText: 'welcome_back' });
    assertEqual((await pending.locator('.status-pill').textContent()).trim(), 'Pending review', 'pending template');

    // A template linked to Meta keeps its name and language; Update stores the mapping only.
    await approved.locator('.template-edit-button').click();
    const editor = page.locator('.template-editor');
    await editor.waitFor({ timeout: TIMEOUT });
    assert(await editor.locator('.meta-template-name-grid input').isDisabled(), 'linked name is fixed');
    assert(await editor.locator('.meta-template-name-grid select >> nth=0').isDisabled(), 'linked language is fixed');
    const bubble = page.locator('[data-testid="template-preview"]');
    assert((await bubble.textContent()).includes('is on its way'), 'synced body in the preview');
    await editor.locator('.template-editor-footer .button-secondary').click();
    await statusText(page)
      .filter({ hasText: 'Variable mappings and sending media updated locally. Nothing was submitted to Meta.' })
      .waitFor({ timeout: TIMEOUT });
    await page.click('.template-back-button');
  });

  const aiServer = binary ? join(dirname(binary), 'tests', 'fake_ai_server') : '';
  if (!aiServer || !existsSync(aiServer) || !fakes.aiKey) return;

  h.test('templates: draft a template with the fake AI provider', async ({ page, server }) => {
    await connectGraphAccount(page, server);
    await openSettingsTab(page, 'ai');
    const form = page.locator('.ai-provider-form');
    await form.waitFor({ timeout: TIMEOUT });
    await form.locator('.ai-key-field input').fill(fakes.aiKey);
    await form.locator('.ai-provider-toggle [role="switch"]').click();
    await form.locator('button[type="submit"]').click();
    await form.locator('.save-confirmation').waitFor({ timeout: TIMEOUT });
    await page.locator('.ai-provider-settings .status-pill', { hasText: 'Ready' }).waitFor({ timeout: TIMEOUT });
    assertEqual(await form.locator('.ai-key-field input').inputValue(), '', 'key field emptied after saving');

    await goTo(page, 'templates');
    const launch = page.locator('.ai-template-launch');
    await launch.waitFor({ timeout: TIMEOUT });
    await launch.click();
    const dialog = page.locator('.ai-template-dialog');
    await dialog.waitFor({ timeout: TIMEOUT });
    await dialog.locator('textarea').fill('Thank a customer by first name for their order and offer a quick reply.');
    await dialog.locator('button[type="submit"]').click();
    await dialog.waitFor({ state: 'detached', timeout: 30_000 });
    const editor = page.locator('.template-editor');
    await editor.waitFor({ timeout: TIMEOUT });
    await statusText(page).filter({ hasText: 'AI draft created.' }).waitFor({ timeout: TIMEOUT });
    assert((await editor.locator('.meta-template-name-grid input').inputValue()) !== '', 'drafted name');
    assert((await editor.locator('.meta-template-content-stack textarea').inputValue()) !== '', 'drafted body');
    assertEqual((await editor.locator('.template-editor-header h2').textContent()).trim(), 'New template', 'nothing saved yet');
    await page.click('.template-back-button');
  });
}
