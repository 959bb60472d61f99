import { useEffect } from 'react';

/**
 * What the open page would drop if it were left now: the key of the sentence that says so.
 * A page holds it while it has unsaved input; every way to another page (the sidebar, the
 * bottom bar, a link of another page, the same page chosen again) then asks before leaving.
 * One page is open at a time, so one slot is enough; it lives outside React state because it
 * is read only when the user moves on.
 */
export interface LeaveGuard {
  reasonKey: string;
}

let held: LeaveGuard | null = null;

export function currentLeaveGuard(): LeaveGuard | null {
  return held;
}

/** Forgets the guard once the user chose to leave (the page's own release follows on unmount). */
export function dropLeaveGuard(): void {
  held = null;
}

/** Holds a guard while `reasonKey` is set; null when the page holds nothing unsaved. */
export function useLeaveGuard(reasonKey: string | null): void {
  useEffect(() => {
    if (reasonKey === null) return undefined;
    const guard: LeaveGuard = { reasonKey };
    held = guard;
    return () => {
      if (held === guard) held = null;
    };
  }, [reasonKey]);
}
