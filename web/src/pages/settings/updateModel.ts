import type { UpdateStatusDto } from '../../client/types';

export type UpdateResultKind = 'ignored' | 'available' | 'current' | 'error' | 'not-checked';

export function updateResultKind(status: UpdateStatusDto): UpdateResultKind {
  if (status.ignored) return 'ignored';
  if (status.state === 'available') return 'available';
  if (status.state === 'up_to_date') return 'current';
  if (status.state === 'error') return 'error';
  return 'not-checked';
}

/** Publication time of a release: "2026-05-01 10:00:00" reads like "2026-05-01T10:00:00". */
export function parsePublishedAt(text: string | null): number | null {
  if (!text) return null;
  const value = Date.parse(text.replace(' ', 'T'));
  return Number.isNaN(value) ? null : value;
}
