import { describe, expect, it } from 'vitest';
import { entryName, initials, toggleShown } from './tagTypes';

describe('tag membership helpers', () => {
  it('builds initials from the first two words', () => {
    expect(initials('ann  lee smith')).toBe('AL');
    expect(initials('  zed ')).toBe('Z');
    expect(initials('')).toBe('');
  });

  it('names a row by the contact and its phone, since display names repeat in a real book', () => {
    expect(entryName({ id: '1', displayName: 'Ahmad Ali', company: 'Acme', phone: '+60123450001' })).toBe('Ahmad Ali (+60123450001)');
    expect(entryName({ id: '2', displayName: 'Ahmad Ali', company: null, phone: null })).toBe('Ahmad Ali');
  });

  it('select shown removes only the shown ids when all of them are selected', () => {
    const selected = new Set(['a', 'b', 'c']);
    expect([...toggleShown(selected, ['a', 'b'])]).toEqual(['c']);
    expect([...toggleShown(new Set(['a']), ['a', 'b'])].sort()).toEqual(['a', 'b']);
    expect([...toggleShown(new Set(), [])]).toEqual([]);
  });
});
