import { describe, expect, it } from 'vitest';
import { emptyParts, entryProblem, monthNames, partOrder, partsOf, valueOf } from './dateParts';

describe('date and time parts', () => {
  it('follow the app locale, not the browser', () => {
    expect(partOrder('zh-CN', 'date')).toEqual(['year', 'month', 'day']);
    expect(partOrder('ms-MY', 'date')).toEqual(['day', 'month', 'year']);
    expect(partOrder('en', 'datetime')).toEqual(['month', 'day', 'year', 'hour', 'minute']);
    expect(monthNames('zh-CN')[11]).toBe('十二月');
    expect(monthNames('ms-MY')[0]).toBe('Januari');
  });

  it.each([
    ['date', '2026-02-28', '2026-02-28'],
    ['time', '09:05', '09:05'],
    ['datetime', '2026-12-17T18:30', '2026-12-17T18:30'],
  ] as const)('keep a %s value through its parts', (kind, value, back) => {
    expect(valueOf(partsOf(value, kind), kind)).toBe(back);
  });

  it.each([
    ['a missing part', { year: '2026', month: '2', day: '', hour: '', minute: '' }],
    ['a day the month does not have', { year: '2026', month: '2', day: '30', hour: '', minute: '' }],
    ['a year that is not four digits', { year: '26', month: '2', day: '3', hour: '', minute: '' }],
  ])('give no value for %s', (_name, parts) => {
    expect(valueOf(parts, 'date')).toBe('');
  });

  // A form refuses these instead of saving the date as empty.
  it.each([
    ['nothing entered', {}, null],
    ['a whole date', { year: '1987', month: '5', day: '12' }, null],
    ['month and day without a year', { month: '5', day: '12' }, 'incomplete'],
    ['a year alone', { year: '1987' }, 'incomplete'],
    ['a two-digit year', { year: '87', month: '5', day: '12' }, 'year'],
    ['30 February', { year: '1987', month: '2', day: '30' }, 'noSuchDay'],
    ['29 February of a leap year', { year: '2024', month: '2', day: '29' }, null],
  ])('find %s', (_name, parts, problem) => {
    expect(entryProblem({ ...emptyParts, ...parts }, 'date')).toBe(problem);
  });
});
