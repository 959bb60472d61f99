// Audit trail on the tools page: filter by category and export the result.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { assert, assertEqual } from './harness.mjs';
import { invoke } from './tags.mjs';

const TIMEOUT = 15_000;

async function answerDialogs(page, answers) {
  await page.evaluate(async (answers) => {
    const response = await fetch('/test/dialog-answers', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(answers),
    });
    if (!response.ok) throw new Error(`dialog answers refused: ${response.status}`);
  }, answers);
}

export function registerAuditTests(h, goTo) {
  h.test('audit trail: filter by category and export it', async ({ page, server }) => {
    await goTo(page, 'dashboard');
    // A security event of its own, beside whatever earlier flows recorded.
    const { runId } = await invoke(page, 'start_retention', {
      input: { target: 'job_history', retentionDays: 90, dryRun: true, confirmed: false },
    });
    // The worker records "security.retention.completed" when the run ends: wait
    // for it, so no security event arrives between the counts below.
    const deadline = Date.now() + TIMEOUT;
    for (;;) {
      const overview = await invoke(page, 'get_privacy_overview', {});
      const run = (overview.recentRuns || []).find((r) => r.id === runId);
      if (run && !['queued', 'running'].includes(run.status)) break;
      if (Date.now() > deadline) throw new Error('the retention run did not finish');
      await page.waitForTimeout(200);
    }

    await goTo(page, 'tools');
    await page.locator('.tool-panel', { hasText: 'Audit trail' }).locator('button').click();
    const trail = page.locator('.audit-trail');
    await trail.locator('.audit-row').first().waitFor({ timeout: TIMEOUT });
    const allText = await trail.locator('.audit-total').textContent();

    // Choosing a category alone requests nothing.
    await trail.locator('select[name="category"]').selectOption('security');
    assertEqual(await trail.locator('.audit-total').textContent(), allText, 'total before applying');

    await trail.locator('.audit-apply').click();
    await page.waitForFunction(
      () => {
        const rows = [...document.querySelectorAll('.audit-trail .audit-row')];
        return rows.length > 0 && rows.every((row) => row.getAttribute('data-category') === 'security');
      },
      null,
      { timeout: TIMEOUT },
    );
    const rows = trail.locator('.audit-row');
    const shown = await rows.count();
    assertEqual(await trail.locator('.audit-total').textContent(), `${shown} matching events`, 'security total');
    assert(
      (await trail.locator('.audit-row code').allTextContents()).includes('security.retention.queued'),
      'the retention request is listed',
    );
    assertEqual(await rows.first().locator('.status-pill').textContent(), 'Security', 'category pill');
    assertEqual(await trail.locator('.audit-page-of').textContent(), 'Page 1 of 1', 'pager');
    assert(await trail.locator('.audit-next').isDisabled(), 'next is disabled on the last page');

    const folder = join(server.home, 'audit-exports');
    const target = join(folder, 'security-audit.csv');
    await answerDialogs(page, [target]);
    await trail.locator('.audit-export-csv').click();
    const message = trail.locator('.audit-message');
    await message.waitFor({ timeout: TIMEOUT });
    assertEqual(
      await message.textContent(),
      `Exported ${shown} redacted events to security-audit.csv.`,
      'export message',
    );

    const lines = readFileSync(target, 'utf8').trimEnd().split('\n');
    assertEqual(
      lines[0],
      'id,category,event_type,entity_type,entity_id,actor_type,actor_id,actor_name,occurred_at_utc_ms,metadata_json_redacted',
      'CSV header',
    );
    assertEqual(lines.length - 1, shown, 'exported rows');
    assert(lines.slice(1).every((line) => line.split(',')[1] === 'security'), 'every exported row is a security event');
    assertEqual(readdirSync(folder).join(','), 'security-audit.csv', 'only the finished file remains');

    // The export records itself, so the list now holds one more security event.
    await page.waitForFunction(
      (expected) => document.querySelector('.audit-trail .audit-total')?.textContent === expected,
      `${shown + 1} matching events`,
      { timeout: TIMEOUT },
    );
    assertEqual(await rows.first().locator('code').textContent(), 'audit.exported', 'newest event');
  });
}
