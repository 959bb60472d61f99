import { useCallback, useEffect, useRef, useState } from 'react';
import { CONTACT_SYNC_APPLIED_EVENT } from '../../app/events';
import { AppClient } from '../../client/appClient';
import { fetchNonEmptyPage } from '../../shared/paging';
import { CAMPAIGN_LIST_SIZE, CAMPAIGN_POLL_MS } from './campaignModel';
import type { CampaignDto, CampaignPage } from './campaignTypes';

export interface CampaignList {
  rows: CampaignDto[];
  /** Campaigns of the filter in the whole book, and the page shown (the page may step back when its rows go). */
  total: number;
  page: number;
  /** True until the first read has ended, whatever its outcome. */
  loading: boolean;
  /** The failure of the latest read, cleared by the next successful one. */
  readError: unknown;
  reload: () => void;
  /** Applies a local change (an answered action); reads that started before it are dropped. */
  change: (update: (rows: CampaignDto[]) => CampaignDto[]) => void;
}

/**
 * One page of the campaigns, read at once and every 2 seconds while the page is mounted. Reads run
 * unserialised, so an answer older than one already shown, or than a local change, is dropped:
 * a slow read cannot bring back a row that was just deleted.
 */
export function useCampaignList(accountId: string | undefined, page: number): CampaignList {
  const [rows, setRows] = useState<CampaignDto[]>([]);
  const [shown, setShown] = useState({ total: 0, page: 1 });
  const [loading, setLoading] = useState(true);
  const [readError, setReadError] = useState<unknown>(null);
  // Read tickets: the last started, the floor below which answers are stale, the last shown.
  const tickets = useRef({ started: 0, floor: 0, shown: 0 });

  const read = useCallback(async () => {
    const ticket = ++tickets.current.started;
    const current = () => ticket > tickets.current.floor && ticket > tickets.current.shown;
    try {
      const answer = await fetchNonEmptyPage<CampaignDto, CampaignPage>(
        (at) => AppClient.listCampaigns(at, CAMPAIGN_LIST_SIZE, accountId) as unknown as Promise<CampaignPage>,
        page,
      );
      if (!current()) return;
      tickets.current.shown = ticket;
      setRows(answer.data);
      setShown({ total: answer.total, page: answer.page });
      setReadError(null);
    } catch (failure) {
      if (!current()) return;
      tickets.current.shown = ticket;
      setReadError(failure);
    } finally {
      setLoading(false);
    }
  }, [accountId, page]);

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

  return { rows, total: shown.total, page: shown.page, loading, readError, reload, change };
}
