import { useEffect } from 'react';
import type { ThemePreference } from '../client/types';

const DARK_QUERY = '(prefers-color-scheme: dark)';

export function systemPrefersDark(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia(DARK_QUERY).matches;
}

export function effectiveTheme(theme: ThemePreference | string): 'light' | 'dark' {
  if (theme === 'light' || theme === 'dark') return theme;
  return systemPrefersDark() ? 'dark' : 'light';
}

/** Writes the effective theme on the root element and follows the system appearance. */
export function useThemeApplier(theme: ThemePreference | string): void {
  useEffect(() => {
    const apply = () => {
      const resolved = effectiveTheme(theme);
      const root = document.documentElement;
      root.setAttribute('data-theme', resolved);
      root.style.colorScheme = resolved;
    };
    apply();
    if (typeof window.matchMedia !== 'function') return undefined;
    const query = window.matchMedia(DARK_QUERY);
    query.addEventListener('change', apply);
    return () => query.removeEventListener('change', apply);
  }, [theme]);
}

export function ThemeApplier({ theme }: { theme: ThemePreference | string }) {
  useThemeApplier(theme);
  return null;
}
