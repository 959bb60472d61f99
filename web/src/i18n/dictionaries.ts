import type { Locale } from '../client/types';
import { translateCoreDetail } from './coreDetails';
import { fillPlaceholders } from './format';

export type Dictionary = Readonly<Record<string, string>>;

export const locales: readonly Locale[] = ['en', 'zh-CN', 'ms-MY'];

/** Language names as the Language tab shows them (each in its own language). */
export const localeLabels: Readonly<Record<Locale, string>> = {
  en: 'English',
  'zh-CN': '简体中文',
  'ms-MY': 'Bahasa Melayu (Malaysia)',
};

type NamespaceModule = { default: Record<string, string> };

// Every file src/i18n/<locale>/<namespace>.ts holds the texts of one namespace, keyed
// without the namespace prefix. Pages add their own files; nothing here needs editing.
const modules = import.meta.glob<NamespaceModule>('./*/*.ts', { eager: true });

function build(): Record<Locale, Dictionary> {
  const result = { en: {}, 'zh-CN': {}, 'ms-MY': {} } as Record<Locale, Record<string, string>>;
  for (const [path, module] of Object.entries(modules)) {
    const match = /^\.\/([^/]+)\/([^/]+)\.ts$/.exec(path);
    if (!match || match[2].endsWith('.test')) continue;
    const locale = match[1] as Locale;
    const namespace = match[2];
    const target = result[locale];
    if (!target) continue;
    for (const [rest, text] of Object.entries(module.default)) {
      target[`${namespace}.${rest}`] = text;
    }
  }
  return result;
}

export const dictionaries: Readonly<Record<Locale, Dictionary>> = build();

/** Prefix of a key that names a sentence of the core rather than an entry of the dictionaries. */
export const coreDetailPrefix = 'coreDetail.';

/**
 * The core says a full disk in one sentence that names the disk and the room the work needs
 * ("the data folder's disk is full; this needs 4096000 bytes free"): the locale's wording of
 * it, with the size in megabytes, or undefined for any other sentence.
 */
const fullDiskSentence = /^the (data folder|cache folder|chosen folder|contact-sync folder)'s disk is full; this needs (\d+) bytes free$/;
const fullDiskKeys: Readonly<Record<string, string>> = {
  'data folder': 'errors.diskFullData',
  'cache folder': 'errors.diskFullCache',
  'chosen folder': 'errors.diskFullTarget',
  'contact-sync folder': 'errors.diskFullSync',
};

export function fullDiskText(locale: Locale, detail: string): string | undefined {
  const match = fullDiskSentence.exec(detail);
  if (!match) return undefined;
  const key = fullDiskKeys[match[1]];
  const text = dictionaries[locale]?.[key] ?? dictionaries.en[key];
  const megabytes = Math.max(0.1, Number(match[2]) / 1_000_000);
  const size = `${new Intl.NumberFormat(locale, { maximumFractionDigits: 1 }).format(megabytes)} MB`;
  return fillPlaceholders(text, { size });
}

/** Text of a key: the locale's, else English, else undefined. */
export function translate(locale: Locale, key: string): string | undefined {
  if (key.startsWith(coreDetailPrefix)) {
    const detail = key.slice(coreDetailPrefix.length);
    return fullDiskText(locale, detail) ?? translateCoreDetail(locale, detail);
  }
  const own = dictionaries[locale]?.[key];
  if (own !== undefined) return own;
  return dictionaries.en[key];
}

/**
 * A count sentence in the form the locale's grammar takes for `count`: the key names a pair of
 * texts, "<key>.one" and "<key>.other" (English says "1 item", "2 items"; Chinese and Malay
 * have one form, which both entries hold). "{count}" is filled with the locale's digits, and
 * any other placeholder from `values`.
 */
export function countText(locale: Locale, key: string, count: number, values: Record<string, string | number> = {}): string {
  const form = new Intl.PluralRules(locale).select(count) === 'one' ? 'one' : 'other';
  const text = translate(locale, `${key}.${form}`) ?? translate(locale, `${key}.other`) ?? '';
  return fillPlaceholders(text, { ...values, count: new Intl.NumberFormat(locale).format(count) });
}

/** English text, used by the screens shown before a locale is known. */
export function english(key: string): string {
  return dictionaries.en[key] ?? '';
}
