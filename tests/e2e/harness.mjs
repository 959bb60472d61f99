// A small sequential test harness: each test gets the shared page; a failure takes a
// screenshot into artifacts/ and the run goes on. The last line is "N passed, M failed".
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

export function createHarness(artifactsDir) {
  const tests = [];
  return {
    test(name, fn) {
      tests.push({ name, fn });
    },
    async run(context) {
      mkdirSync(artifactsDir, { recursive: true });
      // E2E_ONLY=<regex> runs the matching flows alone (flows that set up for later ones still run when they match).
      const only = process.env.E2E_ONLY ? new RegExp(process.env.E2E_ONLY, 'i') : null;
      let passed = 0;
      let failed = 0;
      for (const { name, fn } of tests) {
        if (only && !only.test(name)) continue;
        const started = Date.now();
        try {
          await fn(context);
          passed += 1;
          console.log(`ok   ${name} (${Date.now() - started} ms)`);
        } catch (error) {
          failed += 1;
          const file = join(artifactsDir, `${name.replace(/[^a-z0-9]+/gi, '-').toLowerCase()}.png`);
          await context.page.screenshot({ path: file, fullPage: true }).catch(() => undefined);
          console.log(`FAIL ${name}: ${error && error.message ? error.message.split('\n')[0] : error}`);
          if (error && error.stack) console.log(error.stack.split('\n').slice(1, 4).join('\n'));
          console.log(`     screenshot: ${file}`);
        }
      }
      return { passed, failed };
    },
  };
}

export function assert(condition, message) {
  if (!condition) throw new Error(message);
}

export function assertEqual(actual, expected, message) {
  if (actual !== expected) throw new Error(`${message}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
}
