import type { DateFormat } from '../client/types';

/** Replaces every "{name}" by its value; placeholders without a value stay as they are. */
export function fillPlaceholders(text: string, values: Record<string, string | number>): string {
  let out = text;
  for (const [name, value] of Object.entries(values)) {
    out = out.split(`{${name}}`).join(String(value));
  }
  return out;
}

export function formatNumber(locale: string, value: number): string {
  return new Intl.NumberFormat(locale).format(value);
}

/** A time in epoch milliseconds, rendered by the user's date-format preference. */
export function formatDate(locale: string, dateFormat: DateFormat | string, ms: number): string {
  const date = new Date(ms);
  if (dateFormat === 'system') {
    return new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' }).format(date);
  }
  const parts = new Intl.DateTimeFormat(locale, { year: 'numeric', month: '2-digit', day: '2-digit' }).formatToParts(date);
  const part = (type: string) => parts.find((p) => p.type === type)?.value ?? '';
  const year = part('year');
  const month = part('month');
  const day = part('day');
  const ordered =
    dateFormat === 'dmy' ? [day, month, year] : dateFormat === 'mdy' ? [month, day, year] : [year, month, day];
  const time = new Intl.DateTimeFormat(locale, { hour: 'numeric', minute: '2-digit' }).format(date);
  return `${ordered.join('/')}, ${time}`;
}
