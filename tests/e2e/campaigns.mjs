// Campaigns through the real bridge and core: compose a campaign for a tag audience with a
// reviewed WhatsApp template that has parameters, preview it, save it, clone it; then finalise a small
// campaign against the fake Graph API, watch it complete in the list and the notification
// centre, and open its report.
import { assert, assertEqual } from './harness.mjs';
import { graphAccount } from './server.mjs';
import { invoke } from './tags.mjs';

const TIMEOUT = 15_000;
const TAG = 'Campaign e2e buyers';
const TEMPLATE = 'order_update';

/** A connected WhatsApp Cloud account on the fake Graph API (the accounts flow may have left one disconnected). */
async function connectedAccount(page) {
  const accounts = await invoke(page, 'list_messaging_accounts', {});
  const meta = accounts.find((a) => a.transportType === 'meta_cloud');
  if (!meta) {
    return invoke(page, 'create_meta_cloud_account', {
      input: { displayName: 'Acme', wabaId: graphAccount.wabaId, phoneNumberId: graphAccount.phoneNumberId, accessToken: graphAccount.token },
    });
  }
  if (meta.connectionState !== 'connected') {
    return invoke(page, 'reconnect_messaging_account', { input: { accountId: meta.id } });
  }
  return meta;
}

async function prepareWorkspace(page, account) {
  const tag = await invoke(page, 'save_tag', { input: { name: TAG, category: null, color: '#1459a6' } });
  const people = [
    ['Farah', 'Iskandar', '+60133300101', 'opted_in'],
    ['Gopal', 'Menon', '+60133300102', 'opted_in'],
    ['Hui', 'Lin', '+60133300103', 'opted_out'],
  ];
  const ids = [];
  for (const [firstName, lastName, phone, consentState] of people) {
    const contact = await invoke(page, 'create_contact', {
      input: {
        firstName, lastName, displayName: `${firstName} ${lastName}`, email: '', phone, lifetimeValueMinor: 0,
        currencyCode: 'MYR', consentState, customFields: [],
      },
    });
    ids.push(contact.id);
  }
  await invoke(page, 'change_tag_membership', { input: { collectionId: tag.id, contactIds: ids, action: 'add', confirmed: true } });
  // Reviewed templates come from WhatsApp: sync the fake account's approved "order_update" and
  // map its two named parameters (a contact field and fixed text) and its quick-reply payload.
  await invoke(page, 'sync_meta_templates', { input: { accountId: account.id } });
  const listed = await invoke(page, 'list_reply_templates', {
    query: { kind: 'template', accountId: account.id, search: TEMPLATE, includeArchived: false, page: 1, pageSize: 50 },
  });
  const template = listed.data.find((t) => t.name === TEMPLATE);
  assert(template && template.reviewStatus === 'reviewed', `synced template ${JSON.stringify(template)}`);
  const values = { first_name: '{{first_name}}', order_no: 'A-100' };
  const config = template.metaTemplateConfig;
  await invoke(page, 'update_template_mapping', {
    input: {
      id: template.id,
      metaTemplateConfig: {
        ...config,
        bodyParameters: config.bodyParameters.map((p) => ({ key: p.key, value: values[p.key] ?? 'x' })),
        buttons: config.buttons.map((b) => ({ ...b, value: b.value || 'thanks' })),
      },
    },
  });
  return tag;
}

/** Walks the wizard from the list to the safety step with the tag audience and the template. */
async function composeToSafety(page, name, account) {
  await page.click('.campaigns-page .page-header .button-primary');
  await page.waitForSelector('.campaign-template-guide', { timeout: TIMEOUT });
  await page.click('.template-guide-checklist .button-primary');
  assert(await page.locator('.wizard-footer .button-secondary').isDisabled(), 'Back is closed on step 1');
  await page.fill('input[name="campaign-name"]', name);
  await page.selectOption('select[name="campaign-account"]', account.id);
  await page.click('.wizard-footer .button-primary');

  await page.waitForSelector('.campaign-recipient-step', { timeout: TIMEOUT });
  await page.click(`.campaign-filter-options label:has-text("${TAG}")`);
  await page.waitForSelector('.recipient-picker label:has-text("Farah Iskandar")', { timeout: TIMEOUT });
  assertEqual(await page.locator('.recipient-picker > label').count(), 3, 'tag members in the picker');
  await page.click('.wizard-footer .button-primary');

  await page.waitForSelector('.campaign-template-step', { timeout: TIMEOUT });
  const next = page.locator('.wizard-footer .button-primary');
  assert(await next.isDisabled(), 'Continue waits for a template');
  await page.click(`.campaign-template-list button:has-text("${TEMPLATE}")`);
  await page.waitForSelector('.campaign-template-preview .message-bubble:has-text("A-100")', { timeout: TIMEOUT });
  await next.click();

  // The preview shows who receives what, and the opted-out member excluded.
  await page.waitForSelector('.campaign-preview-table tbody tr', { timeout: TIMEOUT });
  await page.waitForFunction(() => document.querySelectorAll('.campaign-preview-table tbody tr').length === 3, null, { timeout: TIMEOUT });
  const farah = page.locator('.campaign-preview-table tbody tr', { hasText: 'Farah Iskandar' });
  assertEqual((await farah.locator('.campaign-rendered-body').textContent()).trim(), 'Hi Farah, order A-100 is on its way.', 'rendered body');
  const hui = page.locator('.campaign-preview-table tbody tr', { hasText: 'Hui Lin' });
  assert((await hui.textContent()).includes('Opted out'), 'opted-out member excluded');
  assertEqual((await page.locator('.campaign-preview-summary > div >> nth=1 >> strong').textContent()).trim(), '2', 'included count');
  await next.click();

  await page.waitForSelector('.safety-layout', { timeout: TIMEOUT });
  assert(await next.isDisabled(), 'Continue waits for the acknowledgement');
  await page.check('.acknowledgement input');
}

async function commandExists(page, command, args) {
  try {
    await invoke(page, command, args);
    return true;
  } catch (error) {
    return !/not available in this build/i.test(String(error.message));
  }
}

/** Opens a new campaign and walks to the message step with the tag audience, then chooses the template. */
async function composeToMessage(page, name, account) {
  await page.click('.campaigns-page .page-header .button-primary');
  await page.waitForSelector('.campaign-template-guide', { timeout: TIMEOUT });
  await page.click('.template-guide-checklist .button-primary');
  await page.fill('input[name="campaign-name"]', name);
  await page.selectOption('select[name="campaign-account"]', account.id);
  await page.click('.wizard-footer .button-primary');
  await page.waitForSelector('.campaign-recipient-step', { timeout: TIMEOUT });
  await page.click(`.campaign-filter-options label:has-text("${TAG}")`);
  await page.click('.wizard-footer .button-primary');
  await page.waitForSelector('.campaign-template-step', { timeout: TIMEOUT });
  await page.click(`.campaign-template-list button:has-text("${TEMPLATE}")`);
  await page.waitForSelector('.campaign-template-preview .message-bubble:has-text("A-100")', { timeout: TIMEOUT });
}

async function storedTemplate(page, account) {
  const listed = await invoke(page, 'list_reply_templates', {
    query: { kind: 'template', accountId: account.id, search: TEMPLATE, includeArchived: false, page: 1, pageSize: 50 },
  });
  return listed.data.find((t) => t.name === TEMPLATE);
}

export function registerCampaignTests(h, goTo) {
  h.test('campaigns: compose for a tag audience, preview, save, clone', async ({ page }) => {
    await goTo(page, 'dashboard');
    const account = await connectedAccount(page);
    await prepareWorkspace(page, account);
    // The list shows the active account's campaigns: make the sending account the active one.
    await invoke(page, 'save_account_context', { input: { activeAccountId: account.id, accountScope: 'active' } });
    await page.reload();
    await page.waitForSelector('.app-shell', { timeout: TIMEOUT });
    await goTo(page, 'campaigns');
    await page.waitForSelector('.campaigns-page .empty-state, .campaigns-page .campaign-list-row', { timeout: TIMEOUT });

    await composeToSafety(page, 'Order ready e2e', account);
    await page.click('.wizard-heading .button-secondary');
    const row = page.locator('.campaign-list-row', { hasText: 'Order ready e2e' });
    await row.waitFor({ timeout: TIMEOUT });
    assertEqual((await row.locator('.status-pill').first().textContent()).trim(), 'Draft', 'saved as a draft');
    assert((await row.locator('.campaign-list-identity small').first().textContent()).includes('Contact tag'), 'tag source shown');

    // The stored draft opens again on step 1 with its template chosen.
    await row.locator('button[aria-label="Edit Order ready e2e"]').click();
    await page.waitForSelector('.campaign-wizard', { timeout: TIMEOUT });
    assertEqual(await page.inputValue('input[name="campaign-name"]'), 'Order ready e2e', 'draft name');
    await page.click('.wizard-heading .text-button');
    await row.waitFor({ timeout: TIMEOUT });

    // Clone: the copy opens as a new draft with the suffixed name.
    await row.locator('button[aria-label="Clone campaign"]').click();
    await page.waitForSelector('.campaign-wizard', { timeout: TIMEOUT });
    assertEqual(await page.inputValue('input[name="campaign-name"]'), 'Order ready e2e (copy)', 'clone name');
    assert(await page.locator('.wizard-heading .button-secondary').isVisible(), 'a clone can be saved as a draft');
    await page.click('.wizard-heading .text-button');
    await page.locator('.campaign-list-row', { hasText: 'Order ready e2e (copy)' }).waitFor({ timeout: TIMEOUT });
    const drafts = (await invoke(page, 'list_campaigns', { query: { page: 1, pageSize: 25 } })).data.map((c) => c.name).sort();
    assertEqual(JSON.stringify(drafts), JSON.stringify(['Order ready e2e', 'Order ready e2e (copy)']), 'stored campaigns');

    // Deleting after the confirmation removes the row at once.
    const copy = page.locator('.campaign-list-row', { hasText: 'Order ready e2e (copy)' });
    await copy.locator('button[aria-label="Delete campaign"]').click();
    await page.click('.confirmation-card .button-danger');
    await copy.waitFor({ state: 'detached', timeout: TIMEOUT });
  });

  h.test('campaigns: finalise a small campaign, watch it complete, open its report', async ({ page }) => {
    if (!(await commandExists(page, 'control_campaign', { input: { campaignId: 'none', action: 'pause' } }))) {
      console.log('  (campaign delivery is not built: finalisation skipped)');
      return;
    }
    const account = await connectedAccount(page);
    await goTo(page, 'campaigns');
    await composeToSafety(page, 'Order ready send', account);
    await page.click('.wizard-footer .button-primary');
    await page.waitForSelector('.campaign-repeat-card', { timeout: TIMEOUT });
    assertEqual((await page.textContent('.wizard-footer .button-primary')).trim(), 'Start campaign', 'start button');
    await page.click('.wizard-footer .button-primary');

    const row = page.locator('.campaign-list-row', { hasText: 'Order ready send' });
    await row.waitFor({ timeout: TIMEOUT });
    await page.waitForFunction(
      () => [...document.querySelectorAll('.campaign-list-row')].some(
        (r) => r.textContent.includes('Order ready send') && r.querySelector('.status-pill')?.textContent === 'Completed'),
      null,
      { timeout: 30_000 },
    );
    assertEqual((await row.locator('.campaign-progress span').textContent()).trim(), '100%', 'progress');
    assertEqual((await row.locator('.campaign-recipient-count').textContent()).trim(), '2', 'snapshot size');

    await page.click('.notification-bell');
    await page.waitForSelector('#notification-center-panel .notification-item:has-text("Order ready send")', { timeout: TIMEOUT });
    await page.keyboard.press('Escape');

    await row.locator('button[aria-label="View campaign report Order ready send"]').click();
    await page.waitForSelector('.campaign-report-detail', { timeout: TIMEOUT });
    assertEqual((await page.textContent('.report-metrics > div:nth-child(3) strong')).trim(), '2', 'accepted in the report');
    await page.waitForSelector('.report-recipient-row:has-text("Farah Iskandar")', { timeout: TIMEOUT });
    // The highlighted Campaigns item leads back to the campaign list.
    await page.click('.sidebar .nav-item[data-route="campaigns"]');
    await row.waitFor({ timeout: TIMEOUT });
    assertEqual(await page.locator('.campaign-report-detail').count(), 0, 'report closed by the sidebar');
    // "Back to reports" leads to the reports.
    await row.locator('button[aria-label="View campaign report Order ready send"]').click();
    await page.waitForSelector('.campaign-report-detail', { timeout: TIMEOUT });
    await page.click('.report-detail-heading .text-button');
    await page.waitForSelector('.sidebar .nav-item[data-route="reports"][aria-current="page"]', { timeout: TIMEOUT });

    await page.click('.reports-list-row:has-text("Order ready send")');
    await page.waitForSelector('.campaign-report-detail h1:has-text("Order ready send")', { timeout: TIMEOUT });
    await page.click('.report-detail-heading .text-button');
    await page.waitForSelector('.reports-list', { timeout: TIMEOUT });
  });

  h.test('campaigns: a number suppressed before its send time shows as excluded on this device, not as Meta\'s', async ({ page }) => {
    if (!(await commandExists(page, 'control_campaign', { input: { campaignId: 'none', action: 'pause' } }))) return;
    const account = await connectedAccount(page);
    await goTo(page, 'campaigns');
    await composeToSafety(page, 'Suppressed at send', account);
    await page.click('.wizard-footer .button-primary');
    await page.waitForSelector('.campaign-repeat-card', { timeout: TIMEOUT });
    // Started a few seconds ahead, so that Gopal's number is suppressed before its message is due.
    await page.route('**/invoke/finalize_campaign', (route) => {
      const body = JSON.parse(route.request().postData());
      body.input.scheduledAt = Date.now() + 6_000;
      return route.continue({ postData: JSON.stringify(body) });
    });
    await page.click('.wizard-footer .button-primary');
    const row = page.locator('.campaign-list-row', { hasText: 'Suppressed at send' });
    await row.waitFor({ timeout: TIMEOUT });
    await page.unroute('**/invoke/finalize_campaign');
    const gopal = (await invoke(page, 'list_contacts', { query: { search: 'Gopal Menon', lifecycleState: 'active', page: 1, pageSize: 5 } })).data[0];
    const suppression = await invoke(page, 'suppress_destination', {
      input: { accountId: account.id, contactId: gopal.id, destination: '+60133300102', reason: 'do_not_contact', source: 'manual' },
    });
    await page.waitForFunction(
      () => [...document.querySelectorAll('.campaign-list-row')].some(
        (r) => r.textContent.includes('Suppressed at send') && r.querySelector('.campaign-list-status .status-pill')?.textContent === 'Completed'),
      null,
      { timeout: 30_000 },
    );

    // In Malay, as the user met it: an exclusion made on this device, in its own words, with no link to Meta.
    await page.selectOption('.topbar .locale-button select', 'ms-MY');
    await page.waitForFunction(() => document.documentElement.lang === 'ms-MY', null, { timeout: TIMEOUT });
    try {
      const safety = row.locator('.campaign-safety');
      await safety.locator('.local-exclusion-notice').waitFor({ timeout: TIMEOUT });
      assert((await safety.textContent()).includes('Dikecualikan pada peranti ini: nombor ini dalam senarai sekatan.'), `safety: ${await safety.textContent()}`);
      assertEqual(await safety.locator('button').count(), 0, 'no link to Meta\'s error documents');
      assertEqual(await safety.locator('.text-danger').count(), 0, 'no "needs attention" for an exclusion');
      // The excluded recipient is settled too: nothing of the campaign is left to send.
      assertEqual((await row.locator('.campaign-progress span').textContent()).trim(), '100%', 'progress of a completed campaign with an exclusion');

      await row.locator('button[aria-label="Lihat laporan kempen Suppressed at send"]').click();
      await page.waitForSelector('.campaign-report-detail', { timeout: TIMEOUT });
      const errors = page.locator('.report-errors');
      assertEqual(await errors.locator('.meta-error-notice:not(.local-exclusion-notice)').count(), 0, 'no Meta error notice in the report');
      assertEqual((await errors.locator('.report-local-exclusions h3').textContent()).trim(), 'Dikecualikan pada peranti ini', 'exclusions heading');
      assert((await errors.locator('.report-ok').textContent()).includes('Tiada ralat'), `no Meta errors: ${await errors.locator('.report-ok').textContent()}`);
      const excludedRow = page.locator('.report-recipient-row', { hasText: 'Gopal Menon' });
      assert((await excludedRow.locator('.local-exclusion-notice').textContent()).includes('senarai sekatan'), 'the recipient row says why');
      assertEqual(await excludedRow.locator('button', { hasText: 'Meta' }).count(), 0, 'no Meta documents link on the row');
      await page.click('.report-detail-heading .text-button');
      const entry = page.locator('.reports-list-row', { hasText: 'Suppressed at send' });
      await entry.waitFor({ timeout: TIMEOUT });
      assertEqual((await entry.locator('.report-list-progress small').textContent()).trim(), '100%', 'report progress with an exclusion');
    } finally {
      await page.selectOption('.topbar .locale-button select', 'en');
      await page.waitForFunction(() => document.documentElement.lang === 'en', null, { timeout: TIMEOUT });
      await invoke(page, 'reverse_suppression', { input: { suppressionId: suppression.id, note: 'e2e: number back in use', confirmed: true } });
    }
  });

  h.test('campaigns: a template whose quick reply has no payload says why Continue is closed', async ({ page }) => {
    const account = await connectedAccount(page);
    // As synced from WhatsApp: the quick reply "Thanks" arrives without a payload.
    const template = await storedTemplate(page, account);
    const config = template.metaTemplateConfig;
    await invoke(page, 'update_template_mapping', {
      input: { id: template.id, metaTemplateConfig: { ...config, buttons: config.buttons.map((b) => ({ ...b, value: '' })) } },
    });
    await goTo(page, 'campaigns');
    await composeToMessage(page, 'Payload check', account);
    const next = page.locator('.wizard-footer .button-primary');
    assert(await next.isDisabled(), 'Continue closed without a payload');
    const blocked = page.locator('.campaign-template-blocked');
    await blocked.waitFor({ timeout: TIMEOUT });
    assert((await blocked.textContent()).includes('Button 1 ("Thanks") has no reply payload.'), `reason: ${await blocked.textContent()}`);

    // The way to the template. Leaving drops what was composed; the core refuses a draft whose
    // template breaks a rule, so the editor says why and asks first. Staying keeps the wizard as it was.
    await blocked.getByRole('button', { name: 'Open template' }).click();
    const leave = page.getByRole('alertdialog', { name: 'Leave without saving?' });
    await leave.waitFor({ timeout: TIMEOUT });
    assert((await leave.textContent()).includes('cannot be saved as a draft while its template breaks a rule'), 'why it asks');
    const why = page.locator('.campaign-wizard .form-error[role="alert"]');
    assertEqual((await why.textContent()).trim(), 'the Meta template button configuration is invalid', 'the refused save');
    await leave.getByRole('button', { name: 'Stay here' }).click();
    await leave.waitFor({ state: 'detached', timeout: TIMEOUT });
    assertEqual(await page.locator('.campaign-stepper li.active').textContent(), '3Message', 'still on the message step');
    await blocked.getByRole('button', { name: 'Open template' }).click();
    await leave.getByRole('button', { name: 'Leave and open template' }).click();
    // Its editor opens with the empty payload marked.
    const editor = page.locator('.template-editor');
    await editor.waitFor({ timeout: TIMEOUT });
    assertEqual((await editor.locator('.template-editor-header h2').textContent()).trim(), TEMPLATE, 'the template opened');
    const payload = editor.locator('.meta-button-row input[aria-label="Button value 1"]');
    assertEqual(await payload.getAttribute('aria-invalid'), 'true', 'empty payload marked');
    assert((await editor.locator('.meta-button-row .field-error').textContent()).includes('Enter a reply payload'), 'payload hint');
    await payload.fill('thanks');
    assertEqual(await payload.getAttribute('aria-invalid'), null, 'filled payload no longer marked');
    await editor.locator('.template-editor-footer .button-secondary').click();
    await page.locator('.templates-page .save-confirmation[role="status"]', { hasText: 'Variable mappings' }).waitFor({ timeout: TIMEOUT });
    assertEqual((await storedTemplate(page, account)).metaTemplateConfig.buttons[0].value, 'thanks', 'stored payload');
    await page.click('.template-back-button');

    await goTo(page, 'campaigns');
    await composeToMessage(page, 'Payload check', account);
    assert(!(await next.isDisabled()), 'Continue open once the payload is there');
    assertEqual(await page.locator('.campaign-template-blocked').count(), 0, 'no reason shown');

    // With a name and an audience chosen, leaving through the sidebar or the editor's own way back asks first.
    const unsaved = page.getByRole('alertdialog', { name: 'Leave without saving?' });
    for (const way of ['.sidebar .nav-item[data-route="dashboard"]', '.sidebar .nav-item[data-route="campaigns"]', '.wizard-heading .text-button']) {
      await page.click(way);
      await unsaved.waitFor({ timeout: TIMEOUT });
      assert((await unsaved.textContent()).includes('This campaign is not saved as a draft.'), `why it asks (${way})`);
      await unsaved.getByRole('button', { name: 'Stay here' }).click();
      await unsaved.waitFor({ state: 'detached', timeout: TIMEOUT });
      assertEqual(await page.locator('.campaign-stepper li.active').textContent(), '3Message', `still on the message step (${way})`);
    }
    await page.click('.sidebar .nav-item[data-route="dashboard"]');
    await unsaved.getByRole('button', { name: 'Leave without saving' }).click();
    await page.waitForSelector('.sidebar .nav-item[data-route="dashboard"][aria-current="page"]', { timeout: TIMEOUT });
    assertEqual(
      (await invoke(page, 'list_campaigns', { query: { page: 1, pageSize: 25 } })).data.filter((c) => c.name === 'Payload check').length,
      0,
      'nothing kept of the dropped campaign',
    );
    await goTo(page, 'campaigns');
    await page.waitForSelector('.campaigns-page .page-header', { timeout: TIMEOUT });
  });
}
