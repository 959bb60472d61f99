import { useCallback, useEffect, useRef, useState } from 'react';
import { CONTACT_SYNC_APPLIED_EVENT } from '../../app/events';
import { AppClient } from '../../client/appClient';
import { CAMPAIGN_LIST_SIZE, CAMPAIGN_POLL_MS } from './campaignModel';
import type { CampaignDto, CampaignPage } from './campaignTypes';

export interface CampaignList {
  rows: CampaignDto[];
  /** True until the first read has ended, whatever its outcome. */
  loading: boolean;
  /** The failure of the latest read, cleared by the next successful one. */
  readError: unknown;
  reload: () => void;
  /** Applies a local change (an answered action); reads that started before it are dropped. */
  change: (update: (rows: CampaignDto[]) => CampaignDto[]) => void;
}

/**
 * The first campaigns, read at once and every 2 seconds while the page is mounted. Reads run
 * unserialised, so an answer older than one already shown, or than a local change, is dropped:
 * a slow read cannot bring back a row that was just deleted.
 */
export function useCampaignList(accountId: string | undefined): CampaignList {
  const [rows, setRows] = useState<CampaignDto[]>([]);
  const [loading, setLoading] = useState(true);
  const [readError, setReadError] = useState<unknown>(null);
  // Read tickets: the last started, the floor below which answers are stale, the last shown.
  const tickets = useRef({ started: 0, floor: 0, shown: 0 });

  const read = useCallback(async () => {
    const ticket = ++tickets.current.started;
    const current = () => ticket > tickets.current.floor && ticket > tickets.current.shown;
    try {
      const page = (await AppClient.listCampaigns(1, CAMPAIGN_LIST_SIZE, accountId)) as unknown as CampaignPage;
      if (!current()) return;
      tickets.current.shown = ticket;
      setRows(page.data);
      setReadError(null);
    } catch (failure) {
      if (!current()) return;
      tickets.current.shown = ticket;
      setReadError(failure);
    } finally {
      setLoading(false);
    }
  }, [accountId]);

  useEffect(() => {
    const counters = tickets.current;
    const first = window.setTimeout(() => void read(), 0);
    const timer = window.setInterval(() => void read(), CAMPAIGN_POLL_MS);
    const onSync = () => void read();
    window.addEventListener(CONTACT_SYNC_APPLIED_EVENT, onSync);
    return () => {
      window.clearTimeout(first);
      window.clearInterval(timer);
      window.removeEventListener(CONTACT_SYNC_APPLIED_EVENT, onSync);
      // Reads for the previous account filter (or a closed page) no longer count.
      counters.floor = counters.started;
    };
  }, [read]);

  const reload = useCallback(() => void read(), [read]);
  const change = useCallback((update: (rows: CampaignDto[]) => CampaignDto[]) => {
    tickets.current.floor = tickets.current.started;
    setRows(update);
  }, []);

  return { rows, loading, readError, reload, change };
}
