// The result check against the real core: parlivo-web on a fresh data directory. Without a
// built binary (PARLIVO_WEB_BIN, or build/parlivo-web) there is nothing to check against.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { checkSamples, failures, type Outcome } from './check';
import { loopbackBridge, serverBinary, startServer, type RunningServer } from './server';
import { unsampled } from './samples';

const binary = serverBinary();

describe.skipIf(!binary)('the core through parlivo-web', () => {
  let server: RunningServer | null = null;
  let outcomes: Outcome[] = [];

  beforeAll(async () => {
    server = await startServer(binary!);
    (globalThis as { window?: unknown }).window = { __PARLIVO_BRIDGE__: loopbackBridge(server) };
    outcomes = await checkSamples({ lenientNotBuilt: false });
  }, 60_000);

  afterAll(async () => {
    delete (globalThis as { window?: unknown }).window;
    await server?.stop();
  });

  it('answers every built command with its declared result type', () => {
    expect(failures(outcomes)).toEqual([]);
  });

  it('reports what it checked', () => {
    const count = (kind: Outcome['kind']) => outcomes.filter((o) => o.kind === kind).length;
    expect(count('checked')).toBeGreaterThan(0);
    console.log(
      `result check: ${count('checked')} answers checked, ${count('expected-error')} expected errors, ` +
        `${count('not-built')} calls of commands not built yet, ${Object.keys(unsampled).length} methods not callable here`,
    );
  });
});
