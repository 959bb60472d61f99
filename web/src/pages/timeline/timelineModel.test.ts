import { describe, expect, it } from 'vitest';
import { cursorOf, eventSummaryKey, kindHeadingKey, shownEvents, type TimelineFilter } from './timelineTypes';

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

  it('lists a note once in "All" and its changes in "Audit" in their own words', () => {
    type Event = { group: string; eventType: string };
    const note: Event = { group: 'note', eventType: 'note.general' };
    const created: Event = { group: 'audit', eventType: 'note.created' };
    const pinned: Event = { group: 'audit', eventType: 'note.pinned' };
    const contact: Event = { group: 'audit', eventType: 'contact.updated' };
    const cases: Array<[TimelineFilter, Event[], Event[]]> = [
      ['all', [note, created, pinned, contact], [note, contact]],
      ['audit', [created, pinned, contact], [created, pinned, contact]],
      ['note', [note], [note]],
    ];
    for (const [filter, page, shown] of cases) expect(shownEvents(page, filter)).toEqual(shown);
    expect(eventSummaryKey({ summary: null, eventType: 'note.created' })).toBe('timeline.event.noteCreated');
    expect(eventSummaryKey({ summary: null, eventType: 'note.unpinned' })).toBe('timeline.event.noteUnpinned');
    expect(eventSummaryKey({ summary: null, eventType: 'note.unknown' })).toBe('timeline.noDetails');
  });
});
