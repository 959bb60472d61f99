/** Reads a setting of the contacts page kept in local storage; none when storage is unavailable. */
export function stored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function store(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Storage may be unavailable; the setting then lasts for this visit only.
  }
}
