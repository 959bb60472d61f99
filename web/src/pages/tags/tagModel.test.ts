import { describe, expect, it } from 'vitest';
import { filterMembers, initials, toggleShown } from './tagTypes';

describe('tag membership helpers', () => {
  it('builds initials from the first two words', () => {
    expect(initials('ann  lee smith')).toBe('AL');
    expect(initials('  zed ')).toBe('Z');
    expect(initials('')).toBe('');
  });

  it('filters members on name, company and phone', () => {
    const members = [
      { id: '1', displayName: 'Ann', company: 'Acme', phone: null },
      { id: '2', displayName: 'Ben', company: null, phone: '+60 12' },
    ];
    expect(filterMembers(members, ' ACME ').map((m) => m.id)).toEqual(['1']);
    expect(filterMembers(members, '+60').map((m) => m.id)).toEqual(['2']);
    expect(filterMembers(members, '  ').length).toBe(2);
  });

  it('select shown removes only the shown ids when all of them are selected', () => {
    const selected = new Set(['a', 'b', 'c']);
    expect([...toggleShown(selected, ['a', 'b'])]).toEqual(['c']);
    expect([...toggleShown(new Set(['a']), ['a', 'b'])].sort()).toEqual(['a', 'b']);
    expect([...toggleShown(new Set(), [])]).toEqual([]);
  });
});
