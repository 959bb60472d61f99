/**
 * The parts of a date, a time or both, as the app's own fields edit them. The browser's date
 * pickers speak the browser's language, not the app's; these fields show month names and the
 * order of day, month and year in the app's locale and keep the value in the ISO shapes the
 * screens already use: "YYYY-MM-DD", "HH:MM" and "YYYY-MM-DDTHH:MM".
 */
export type DateTimeKind = 'date' | 'time' | 'datetime';
export type DatePart = 'year' | 'month' | 'day' | 'hour' | 'minute';
export type Parts = Record<DatePart, string>;

export const emptyParts: Parts = { year: '', month: '', day: '', hour: '', minute: '' };

const pad = (text: string) => text.padStart(2, '0');

/** The parts a kind edits, the date's in the locale's order. */
export function partOrder(locale: string, kind: DateTimeKind): DatePart[] {
  const date: DatePart[] = new Intl.DateTimeFormat(locale, { year: 'numeric', month: 'long', day: 'numeric' })
    .formatToParts(new Date(Date.UTC(2026, 10, 23)))
    .map((part) => part.type)
    .filter((type): type is DatePart => type === 'year' || type === 'month' || type === 'day');
  const time: DatePart[] = ['hour', 'minute'];
  return kind === 'date' ? date : kind === 'time' ? time : [...date, ...time];
}

/** The parts of a stored value (empty parts for anything that is not one). */
export function partsOf(value: string, kind: DateTimeKind): Parts {
  const match =
    kind === 'date'
      ? /^(\d{4})-(\d{2})-(\d{2})$/.exec(value)
      : kind === 'time'
        ? /^()()()(\d{2}):(\d{2})$/.exec(value)
        : /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})/.exec(value);
  if (!match) return { ...emptyParts };
  const [, year = '', month = '', day = '', hour = '', minute = ''] = match;
  return { year, month: month ? String(Number(month)) : '', day: day ? String(Number(day)) : '', hour, minute };
}

/** The value of complete parts; "" while any part is missing or the day does not exist. */
export function valueOf(parts: Parts, kind: DateTimeKind): string {
  const needed = partOrder('en', kind);
  if (needed.some((part) => parts[part] === '')) return '';
  const time = `${pad(parts.hour)}:${pad(parts.minute)}`;
  if (kind === 'time') return time;
  const year = Number(parts.year);
  const month = Number(parts.month);
  const day = Number(parts.day);
  if (!/^\d{4}$/.test(parts.year)) return '';
  const real = new Date(Date.UTC(year, month - 1, day));
  if (real.getUTCMonth() !== month - 1 || real.getUTCDate() !== day) return '';
  const date = `${parts.year}-${pad(parts.month)}-${pad(parts.day)}`;
  return kind === 'date' ? date : `${date}T${time}`;
}

/** Month names in the locale, January first. */
export function monthNames(locale: string): string[] {
  const format = new Intl.DateTimeFormat(locale, { month: 'long', timeZone: 'UTC' });
  return Array.from({ length: 12 }, (_, index) => format.format(new Date(Date.UTC(2026, index, 1))));
}

/** Why parts that are not all empty still make no value. */
export type EntryProblem = 'incomplete' | 'year' | 'noSuchDay';

/**
 * What keeps the parts from making a value, so a form can refuse a half-filled date rather than
 * save it as empty: null when every part is empty or the parts make a value.
 */
export function entryProblem(parts: Parts, kind: DateTimeKind): EntryProblem | null {
  const needed = partOrder('en', kind);
  const filled = needed.filter((part) => parts[part] !== '');
  if (filled.length === 0) return null;
  if (filled.length < needed.length) return 'incomplete';
  if (kind !== 'time' && !/^\d{4}$/.test(parts.year)) return 'year';
  return valueOf(parts, kind) === '' ? 'noSuchDay' : null;
}
