import { useCallback, useEffect, useState } from 'react';

export interface QueryState<T> {
  /** The last answer received; kept while a newer request runs so lists do not flash empty. */
  data: T | undefined;
  /** The failure of the latest request, or null. */
  error: unknown;
  /** True until the request for the current loader (or the latest reload) has answered. */
  loading: boolean;
  /** Runs the loader again, e.g. after a change elsewhere on the page. */
  reload: () => void;
}

interface Answer<T> {
  load: () => Promise<T>;
  version: number;
  data: T | undefined;
  error: unknown;
}

/**
 * Loads data for a page. The loader's identity is the query: wrap it in useCallback with the
 * values it reads, and a new loader starts a new request. Answers of a request that a newer
 * one overtook, or that arrive after the page closed, are dropped.
 */
export function useQuery<T>(load: () => Promise<T>): QueryState<T> {
  const [version, setVersion] = useState(0);
  const [answer, setAnswer] = useState<Answer<T> | null>(null);

  useEffect(() => {
    let current = true;
    load().then(
      (data) => {
        if (current) setAnswer({ load, version, data, error: null });
      },
      (error: unknown) => {
        if (current) setAnswer((previous) => ({ load, version, data: previous?.data, error }));
      },
    );
    return () => {
      current = false;
    };
  }, [load, version]);

  const reload = useCallback(() => setVersion((n) => n + 1), []);
  const loading = answer === null || answer.load !== load || answer.version !== version;
  return { data: answer?.data, error: loading ? null : (answer?.error ?? null), loading, reload };
}
