import { useEffect } from 'react';
import { AppClient } from '../client/appClient';
import type { AppSnapshot } from '../client/types';
import { raiseUpdateStatus } from './events';

export const UPDATE_CHECK_DELAY_MS = 15_000;

/** One automatic update check 15 s after each new snapshot; a newer snapshot restarts the wait. */
export function useAutomaticUpdateCheck(snapshot: AppSnapshot | null): void {
  useEffect(() => {
    if (!snapshot) return undefined;
    const timer = window.setTimeout(() => {
      AppClient.checkForUpdates(false)
        .then(raiseUpdateStatus)
        .catch(() => undefined);
    }, UPDATE_CHECK_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [snapshot]);
}
