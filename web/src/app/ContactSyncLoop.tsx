import { useEffect } from 'react';
import { AppClient } from '../client/appClient';
import { hasShellBridge } from '../client/bridge';
import type { ContactSyncResult } from '../client/types';
import { raiseContactSyncApplied, syncChangedContacts } from './events';

export const CONTACT_SYNC_POLL_MS = 5_000;

/** One automatic pass when the workspace opens, then a poll every 5 s (shell only). */
export function ContactSyncLoop() {
  useEffect(() => {
    if (!hasShellBridge()) return undefined;
    let running = false;
    let mounted = true;
    const run = (call: () => Promise<ContactSyncResult>) => {
      if (running) return;
      running = true;
      call()
        .then((result) => {
          if (mounted && syncChangedContacts(result)) raiseContactSyncApplied();
        })
        .catch(() => undefined)
        .finally(() => {
          running = false;
        });
    };
    run(() => AppClient.runContactSync(true));
    const timer = window.setInterval(() => run(() => AppClient.pollContactSync()), CONTACT_SYNC_POLL_MS);
    return () => {
      mounted = false;
      window.clearInterval(timer);
    };
  }, []);
  return null;
}
