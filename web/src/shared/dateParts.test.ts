import { describe, expect, it } from 'vitest';
import { monthNames, partOrder, partsOf, valueOf } from './dateParts';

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
});
