import type { KeyboardEvent } from 'react';

/**
 * Escape closes an open disclosure menu (a <details> used as a menu) and puts the focus back on
 * its summary, as it closes every other menu and dialog; the browser does not do it for <details>.
 */
export function closeDisclosureOnEscape(event: KeyboardEvent<HTMLDetailsElement>): void {
  const details = event.currentTarget;
  if (event.key !== 'Escape' || !details.open) return;
  event.preventDefault();
  event.stopPropagation();
  details.open = false;
  details.querySelector('summary')?.focus();
}
