import { X } from 'lucide-react';
import { useEffect, useId, useRef, useState, type ReactNode, type RefObject } from 'react';

const OPEN_DIALOGS = '.modal-backdrop > [role="dialog"], .modal-backdrop > [role="alertdialog"]';

/** True when the dialog is the last one open, so one Escape closes only the dialog on top. */
function isTopmost(dialog: HTMLElement | null): boolean {
  if (!dialog) return false;
  const open = document.querySelectorAll(OPEN_DIALOGS);
  return open.length > 0 && open[open.length - 1] === dialog;
}

/** Escape closes the dialog in `card` when it is the one on top. */
export function useEscapeToClose(card: RefObject<HTMLElement | null>, onClose: () => void): void {
  const close = useRef(onClose);
  useEffect(() => {
    close.current = onClose;
  }, [onClose]);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented || !isTopmost(card.current)) return;
      event.preventDefault();
      close.current();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [card]);
}

/**
 * The frame of every modal dialog: a backdrop, a card with its heading and close button.
 * Escape closes the dialog on top (a control inside that uses Escape itself, such as an open
 * suggestion list, prevents the default first). A press on the backdrop closes it only while
 * it holds no unsaved input (`dirty`), so a stray click does not discard half-typed work.
 * Focus moves into the dialog, stays inside it and returns afterwards (AppFrame's
 * useModalDialogFocus does that for every open modal dialog).
 */
export function FormDialog({
  title,
  eyebrow,
  subtitle,
  className,
  id,
  dirty = false,
  closeLabel,
  onClose,
  role = 'dialog',
  headerClassName = 'modal-header',
  children,
}: {
  title: ReactNode;
  eyebrow?: ReactNode;
  subtitle?: ReactNode;
  className: string;
  id?: string;
  dirty?: boolean;
  closeLabel: string;
  onClose: () => void;
  role?: 'dialog' | 'alertdialog';
  headerClassName?: string;
  children: ReactNode;
}) {
  const titleId = useId();
  const card = useRef<HTMLElement>(null);
  useEscapeToClose(card, onClose);
  // The control that opened the dialog, read before a field inside takes focus with autoFocus,
  // gets the focus back when the dialog closes.
  const [opener] = useState(() => (document.activeElement instanceof HTMLElement ? document.activeElement : null));
  useEffect(
    () => () => {
      if (opener && opener !== document.body && document.contains(opener)) opener.focus({ preventScroll: true });
    },
    [opener],
  );

  return (
    <div
      className="modal-backdrop"
      onPointerDown={(event) => {
        if (event.target === event.currentTarget && !dirty) onClose();
      }}
    >
      <section
        ref={card}
        className={`modal-card ${className}`}
        id={id}
        role={role}
        aria-modal="true"
        aria-labelledby={titleId}
      >
        <header className={headerClassName}>
          <div>
            {eyebrow ? <span className="eyebrow">{eyebrow}</span> : null}
            <h2 id={titleId}>{title}</h2>
            {subtitle ? <p className="muted">{subtitle}</p> : null}
          </div>
          <button type="button" className="icon-button dialog-close" aria-label={closeLabel} onClick={onClose}>
            <X size={18} aria-hidden="true" />
          </button>
        </header>
        {children}
      </section>
    </div>
  );
}
