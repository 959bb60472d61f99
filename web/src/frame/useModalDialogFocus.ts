import { useEffect } from 'react';

const DIALOG_SELECTOR = '[role="dialog"][aria-modal="true"], [role="alertdialog"][aria-modal="true"]';
const FOCUSABLE_SELECTOR = [
  '[data-dialog-initial-focus]',
  'input:not([type="hidden"]):not([disabled])',
  'textarea:not([disabled])',
  'select:not([disabled])',
  'button:not([disabled])',
  'a[href]',
  '[tabindex]',
].join(', ');

function isHidden(element: HTMLElement): boolean {
  if (element.hidden || element.closest('[aria-hidden="true"]')) return true;
  return element.getClientRects().length === 0 && element.offsetParent === null && element !== document.body;
}

function focusables(dialog: HTMLElement): HTMLElement[] {
  return Array.from(dialog.querySelectorAll<HTMLElement>(FOCUSABLE_SELECTOR)).filter(
    (element) => element.getAttribute('tabindex') !== '-1' && !isHidden(element),
  );
}

function activeDialog(): HTMLElement | null {
  const dialogs = Array.from(document.querySelectorAll<HTMLElement>(DIALOG_SELECTOR)).filter(
    (dialog) => !dialog.hidden && dialog.getAttribute('aria-hidden') !== 'true',
  );
  return dialogs.length > 0 ? dialogs[dialogs.length - 1] : null;
}

/** Focus moves into the open modal dialog, Tab stays inside it, and page scrolling is locked. */
export function useModalDialogFocus(): void {
  useEffect(() => {
    let current: HTMLElement | null = null;
    let returnTo: HTMLElement | null = null;
    let locked = false;
    let savedOverflow = '';
    let savedPadding = '';

    const lockScroll = () => {
      if (locked) return;
      locked = true;
      const body = document.body;
      savedOverflow = body.style.overflow;
      savedPadding = body.style.paddingRight;
      const scrollbar = window.innerWidth - document.documentElement.clientWidth;
      body.style.overflow = 'hidden';
      if (scrollbar > 0) {
        const computed = parseFloat(window.getComputedStyle(body).paddingRight) || 0;
        body.style.paddingRight = `${computed + scrollbar}px`;
      }
    };
    const unlockScroll = () => {
      if (!locked) return;
      locked = false;
      document.body.style.overflow = savedOverflow;
      document.body.style.paddingRight = savedPadding;
    };

    const update = () => {
      const dialog = activeDialog();
      if (dialog) lockScroll();
      else unlockScroll();
      if (dialog === current) return;
      if (dialog) {
        if (!current && document.activeElement instanceof HTMLElement) returnTo = document.activeElement;
        current = dialog;
        if (!dialog.hasAttribute('tabindex')) dialog.setAttribute('tabindex', '-1');
        window.requestAnimationFrame(() => {
          if (dialog.contains(document.activeElement)) return;
          const first = focusables(dialog)[0] ?? dialog;
          first.focus({ preventScroll: true });
        });
      } else {
        current = null;
        if (returnTo && document.contains(returnTo)) returnTo.focus({ preventScroll: true });
        returnTo = null;
      }
    };

    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Tab') return;
      const dialog = activeDialog();
      if (!dialog) return;
      const items = focusables(dialog);
      if (items.length === 0) {
        event.preventDefault();
        dialog.focus();
        return;
      }
      const first = items[0];
      const last = items[items.length - 1];
      const focused = document.activeElement;
      if (!dialog.contains(focused)) {
        event.preventDefault();
        first.focus();
      } else if (event.shiftKey && focused === first) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && focused === last) {
        event.preventDefault();
        first.focus();
      }
    };

    const observer = new MutationObserver(update);
    observer.observe(document.body, { childList: true, subtree: true });
    document.addEventListener('keydown', onKeyDown, true);
    update();
    return () => {
      observer.disconnect();
      document.removeEventListener('keydown', onKeyDown, true);
      unlockScroll();
    };
  }, []);
}
