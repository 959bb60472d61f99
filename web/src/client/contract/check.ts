// Runs every sample through the client and checks each answer against its result schema.
import type { z } from 'zod';
import { AppClient } from '../appClient';
import { AppClientError } from '../errors';
import { samples, type Found, type Method } from './samples';
import { isNotBuiltYet, resultSchemas } from './schemas';

export type Outcome =
  | { method: Method; kind: 'checked' }
  | { method: Method; kind: 'expected-error'; code: string }
  | { method: Method; kind: 'not-built' }
  | { method: Method; kind: 'failed'; problem: string };

const NOT_AVAILABLE = /^command [a-z_]+ is not available in this build$/;

function describeIssues(error: z.ZodError): string {
  return error.issues
    .slice(0, 5)
    .map((issue) => `${issue.path.join('.') || '(answer)'}: ${issue.message}`)
    .join('; ');
}

/**
 * Calls every sample in order. A method whose schema is still the not-built mark is skipped
 * while the core reports its command as unavailable; once the command answers, the missing
 * schema is a failure. `lenientNotBuilt` lets the preview client answer such methods freely.
 */
export async function checkSamples(options: { lenientNotBuilt: boolean }): Promise<Outcome[]> {
  const found: Found = {};
  const outcomes: Outcome[] = [];
  const client = AppClient as unknown as Record<Method, (...args: unknown[]) => Promise<unknown>>;
  for (const sample of samples) {
    const { method } = sample;
    const schema: z.ZodType = resultSchemas[method];
    let answer: unknown;
    try {
      answer = await client[method](...sample.args(found));
    } catch (failure) {
      const dto = failure instanceof AppClientError ? failure.dto : null;
      if (dto?.code === 'INTERNAL_ERROR' && NOT_AVAILABLE.test(dto.detailSafe ?? '')) {
        outcomes.push({ method, kind: 'not-built' });
      } else if (isNotBuiltYet(schema) && options.lenientNotBuilt) {
        outcomes.push({ method, kind: 'not-built' });
      } else if (sample.failsWhenFresh && dto) {
        outcomes.push({ method, kind: 'expected-error', code: dto.code });
      } else {
        const detail = dto ? `${dto.code} ${dto.detailSafe ?? ''}` : String(failure);
        outcomes.push({ method, kind: 'failed', problem: `call failed: ${detail}` });
      }
      continue;
    }
    if (isNotBuiltYet(schema)) {
      outcomes.push(
        options.lenientNotBuilt
          ? { method, kind: 'not-built' }
          : { method, kind: 'failed', problem: 'the command answers now: declare its result schema and a valid sample' },
      );
      continue;
    }
    const parsed = schema.safeParse(answer);
    if (!parsed.success) {
      outcomes.push({ method, kind: 'failed', problem: describeIssues(parsed.error) });
      continue;
    }
    sample.keep?.(answer, found);
    outcomes.push({ method, kind: 'checked' });
  }
  return outcomes;
}

export function failures(outcomes: Outcome[]): string[] {
  return outcomes.flatMap((o) => (o.kind === 'failed' ? [`${o.method}: ${o.problem}`] : []));
}
