import { useEffect, useRef } from 'react';

/** How often a page reads again while it follows work on the job queue. */
export const FOLLOW_MS = 1_000;

/**
 * Reads again every `intervalMs` while `active` holds: a page follows a job the queue runs until
 * the job is final, instead of showing the state it had when it was started. One read at a
 * time: the next waits until the last has answered. The latest `read` is used each time.
 */
export function useFollow(active: boolean, read: () => Promise<unknown>, intervalMs = FOLLOW_MS): void {
  const latest = useRef(read);
  useEffect(() => {
    latest.current = read;
  });
  useEffect(() => {
    if (!active) return undefined;
    let live = true;
    let timer = 0;
    const next = () => {
      timer = window.setTimeout(() => {
        void latest.current()
          .catch(() => undefined)
          .finally(() => {
            if (live) next();
          });
      }, intervalMs);
    };
    next();
    return () => {
      live = false;
      window.clearTimeout(timer);
    };
  }, [active, intervalMs]);
}
