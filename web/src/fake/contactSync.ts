import type { ContactSyncResult, ContactSyncStatus } from '../client/types';

// In-memory contact-sync answers for the browser preview (no shell bridge).
const sample: ContactSyncStatus = {
  supported: true,
  mode: 'manual',
  lastSyncAt: null,
  lastError: null,
  peers: [
    { appId: 'oltrana', name: 'Oltrana', detected: false, enabled: false },
    { appId: 'tarnello', name: 'Tarnello', detected: true, enabled: false },
    { appId: 'bexford', name: 'Bexford', detected: true, enabled: false },
    { appId: 'quenmar', name: 'Quenmar', detected: true, enabled: false },
    { appId: 'velkari', name: 'Velkari', detected: false, enabled: false },
  ],
};

const copy = (): ContactSyncStatus => ({ ...sample, peers: sample.peers.map((peer) => ({ ...peer })) });

export const answerContactSync = {
  status: async (): Promise<ContactSyncStatus> => copy(),
  update: async (mode: string, appId: string | null, enabled: boolean | null): Promise<ContactSyncStatus> => {
    sample.mode = mode === 'live' ? 'live' : 'manual';
    if (appId !== null && enabled !== null) {
      const peer = sample.peers.find((candidate) => candidate.appId === appId);
      if (peer) peer.enabled = enabled;
    }
    return copy();
  },
  run: async (): Promise<ContactSyncResult> => {
    const now = Date.now();
    sample.lastSyncAt = now;
    return { published: 1, applied: 1, archived: 0, deleted: 0, skipped: 2, completedAt: now };
  },
  poll: async (): Promise<ContactSyncResult> => ({
    published: 0,
    applied: 0,
    archived: 0,
    deleted: 0,
    skipped: 0,
    completedAt: Date.now(),
  }),
};
