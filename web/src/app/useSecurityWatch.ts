import { useEffect } from 'react';
import { AppClient } from '../client/appClient';
import type { AppSnapshot, SecurityStatusDto } from '../client/types';

export const TOUCH_INTERVAL_MS = 30_000;
export const STATUS_POLL_MS = 15_000;

/**
 * While the app lock is enabled and unlocked: records activity at most every 30 s and
 * polls the security status every 15 s, so idle locking reaches the interface.
 */
export function useSecurityWatch({
  status,
  snapshot,
  setStatus,
  clearSnapshot,
  refresh,
}: {
  status: SecurityStatusDto | null;
  snapshot: AppSnapshot | null;
  setStatus: (status: SecurityStatusDto) => void;
  clearSnapshot: () => void;
  refresh: () => Promise<void>;
}): void {
  const enabled = Boolean(status?.appLockEnabled);
  const locked = Boolean(status?.isLocked);
  const active = enabled && !locked && snapshot !== null;

  useEffect(() => {
    if (!active) return undefined;
    let lastTouch: number | null = null;
    const onInput = () => {
      const now = Date.now();
      if (lastTouch !== null && now - lastTouch < TOUCH_INTERVAL_MS) return;
      lastTouch = now;
      AppClient.touchSecuritySession().catch(() => {
        void refresh();
      });
    };
    const poll = window.setInterval(() => {
      AppClient.getSecurityStatus()
        .then((next) => {
          setStatus(next);
          if (next.isLocked) clearSnapshot();
        })
        .catch(() => undefined);
    }, STATUS_POLL_MS);
    window.addEventListener('keydown', onInput);
    window.addEventListener('pointerdown', onInput);
    return () => {
      window.removeEventListener('keydown', onInput);
      window.removeEventListener('pointerdown', onInput);
      window.clearInterval(poll);
    };
  }, [active, snapshot, setStatus, clearSnapshot, refresh]);
}
