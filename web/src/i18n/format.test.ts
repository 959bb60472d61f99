import { describe, expect, it } from 'vitest';
import { dictionaries } from './dictionaries';
import { fillPlaceholders, formatDate, formatNumber } from './format';

// Tests run with TZ=UTC (see the test script).
const jan2 = Date.UTC(2026, 0, 2, 15, 4);

describe('formatDate', () => {
  it.each([
    ['en', 'dmy', '02/01/2026, 3:04 PM'],
    ['en', 'mdy', '01/02/2026, 3:04 PM'],
    ['en', 'ymd', '2026/01/02, 3:04 PM'],
    ['zh-CN', 'ymd', '2026/01/02, 15:04'],
    ['ms-MY', 'dmy', '02/01/2026, 3:04 PTG'],
    ['en', 'unknown', '2026/01/02, 3:04 PM'],
  ])('%s %s', (locale, format, expected) => {
    expect(formatDate(locale, format, jan2)).toBe(expected);
  });

  it('uses the locale medium date and short time for "system"', () => {
    expect(formatDate('en', 'system', jan2)).toBe('Jan 2, 2026, 3:04 PM');
    expect(formatDate('zh-CN', 'system', jan2)).toBe('2026年1月2日 15:04');
  });
});

describe('fillPlaceholders', () => {
  it('fills the contact-sync summary', () => {
    expect(fillPlaceholders(dictionaries.en['contactSync.complete'], { published: 2, count: 5 })).toBe(
      'Sync complete. 2 local changes published; 5 incoming changes applied.',
    );
  });

  it('replaces every occurrence and leaves unknown placeholders alone', () => {
    expect(fillPlaceholders('{name} and {name} ({missing})', { name: 'Ana' })).toBe('Ana and Ana ({missing})');
  });

  it('does not treat double braces specially', () => {
    expect(fillPlaceholders('{{phone}} or {count}', { count: 3 })).toBe('{{phone}} or 3');
  });
});

describe('formatNumber', () => {
  it('groups digits by locale', () => {
    expect(formatNumber('en', 1234567.8912)).toBe('1,234,567.891');
  });
});
