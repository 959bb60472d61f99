import { describe, expect, it } from 'vitest';
import { cursorOf, kindHeadingKey } from './timelineTypes';

describe('timeline helpers', () => {
  it('takes a cursor only when both values are present', () => {
    const base = { data: [], hasMore: true };
    expect(cursorOf({ ...base, nextBeforeOccurredAt: 5, nextBeforeId: 'note:a' })).toEqual({ occurredAt: 5, id: 'note:a' });
    expect(cursorOf({ ...base, nextBeforeOccurredAt: null, nextBeforeId: 'note:a' })).toBeNull();
    expect(cursorOf({ ...base, nextBeforeOccurredAt: 0, nextBeforeId: null })).toBeNull();
  });

  it('names the heading of every kind', () => {
    expect(kindHeadingKey('crm')).toBe('timeline.kind.crm');
    expect(kindHeadingKey('message')).toBe('timeline.kind.message');
    expect(kindHeadingKey('other')).toBeUndefined();
  });
});
