import { createContext, useContext, useEffect, useMemo, type ReactNode } from 'react';
import type { DateFormat, Locale } from '../client/types';
import { countText, translate } from './dictionaries';
import { formatDate, formatNumber } from './format';

export interface I18nValue {
  locale: Locale;
  t: (key: string) => string;
  formatNumber: (value: number) => string;
  formatDate: (ms: number) => string;
  /** A count sentence in the locale's plural form for `count` (see `countText`). */
  count: (key: string, count: number, values?: Record<string, string | number>) => string;
}

const I18nContext = createContext<I18nValue | null>(null);

export function I18nProvider({
  locale,
  dateFormat,
  children,
}: {
  locale: Locale;
  dateFormat: DateFormat;
  children: ReactNode;
}) {
  const value = useMemo<I18nValue>(
    () => ({
      locale,
      t: (key) => translate(locale, key) ?? '',
      formatNumber: (n) => formatNumber(locale, n),
      formatDate: (ms) => formatDate(locale, dateFormat, ms),
      count: (key, count, values) => countText(locale, key, count, values),
    }),
    [locale, dateFormat],
  );

  useEffect(() => {
    document.documentElement.lang = locale;
    document.documentElement.dir = 'ltr';
  }, [locale]);

  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

export function useI18n(): I18nValue {
  const value = useContext(I18nContext);
  if (!value) throw new Error('useI18n must be used inside I18nProvider');
  return value;
}
