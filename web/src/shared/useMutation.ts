import { useCallback, useEffect, useRef, useState } from 'react';

export interface MutationState<A extends unknown[], R> {
  /** Runs the action; resolves to its result, or to undefined when it failed (see error). */
  run: (...args: A) => Promise<R | undefined>;
  /** True while a run is in flight: forms disable their buttons. */
  busy: boolean;
  /** The failure of the last run, or null; cleared when a new run starts. */
  error: unknown;
  /** Forgets the last failure, e.g. when the user edits the form again. */
  reset: () => void;
}

/** One change made from a page: busy and error state, dropped once the page has closed. */
export function useMutation<A extends unknown[], R>(action: (...args: A) => Promise<R>): MutationState<A, R> {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const mounted = useRef(true);
  const latest = useRef(action);

  useEffect(() => {
    latest.current = action;
  }, [action]);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const run = useCallback(async (...args: A): Promise<R | undefined> => {
    setBusy(true);
    setError(null);
    try {
      return await latest.current(...args);
    } catch (failure) {
      if (mounted.current) setError(failure);
      return undefined;
    } finally {
      if (mounted.current) setBusy(false);
    }
  }, []);

  const reset = useCallback(() => setError(null), []);
  return { run, busy, error, reset };
}
