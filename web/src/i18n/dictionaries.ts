import type { Locale } from '../client/types';
import { translateCoreDetail } from './coreDetails';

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

/** Text of a key: the locale's, else English, else undefined. */
export function translate(locale: Locale, key: string): string | undefined {
  if (key.startsWith(coreDetailPrefix)) return translateCoreDetail(locale, key.slice(coreDetailPrefix.length));
  const own = dictionaries[locale]?.[key];
  if (own !== undefined) return own;
  return dictionaries.en[key];
}

/** English text, used by the screens shown before a locale is known. */
export function english(key: string): string {
  return dictionaries.en[key] ?? '';
}
