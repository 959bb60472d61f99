import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { removeBridge } from '../../test/fakeWindow';
import { AppClient } from '../appClient';
import { checkSamples, failures, type Outcome } from './check';
import { samples, unsampled } from './samples';
import { isNotBuiltYet, resultSchemas } from './schemas';

describe('the result table', () => {
  it('names exactly the client methods', async () => {
    const { fakeClient } = await import('../../fake/fake-client');
    const declared = Object.keys(resultSchemas).sort();
    expect(Object.keys(AppClient).sort()).toEqual(declared);
    expect(Object.keys(fakeClient).sort()).toEqual(declared);
  });

  it('has a sample for every method it can call', () => {
    const sampled = new Set(samples.map((sample) => sample.method));
    const missing = Object.keys(resultSchemas).filter((m) => !sampled.has(m as never) && !(m in unsampled));
    expect(missing).toEqual([]);
  });
});

describe('the preview client', () => {
  let outcomes: Outcome[] = [];
  beforeAll(async () => {
    removeBridge();
    outcomes = await checkSamples({ lenientNotBuilt: true });
  });
  afterAll(() => {
    delete (globalThis as { window?: unknown }).window;
  });

  it('answers every built command with its declared result type', () => {
    expect(failures(outcomes)).toEqual([]);
    const checked = outcomes.filter((o) => o.kind === 'checked' || o.kind === 'expected-error').map((o) => o.method);
    const declared = Object.entries(resultSchemas).filter(([, schema]) => !isNotBuiltYet(schema));
    for (const [method] of declared) {
      if (!(method in unsampled)) expect(checked, method).toContain(method);
    }
  });
});
