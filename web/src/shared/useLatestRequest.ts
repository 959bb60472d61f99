import { useCallback, useEffect, useRef } from 'react';

/**
 * Lets a page drop list answers that a newer request overtook or that arrive after the
 * page closed: call begin() before a request and check isCurrent() when it answers.
 */
export function useLatestRequest(): () => () => boolean {
  const counter = useRef(0);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return useCallback(() => {
    counter.current += 1;
    const ticket = counter.current;
    return () => mounted.current && ticket === counter.current;
  }, []);
}
