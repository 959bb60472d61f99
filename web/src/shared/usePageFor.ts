import { useCallback, useState } from 'react';

/**
 * The page number of a list, kept for the filters it was chosen under (`filterKey`): when the
 * filters change the list starts again at page 1, without an effect that resets it afterwards.
 */
export function usePageFor(filterKey: string): [number, (page: number) => void] {
  const [choice, setChoice] = useState({ key: filterKey, page: 1 });
  const page = choice.key === filterKey ? choice.page : 1;
  const setPage = useCallback((next: number) => setChoice({ key: filterKey, page: next }), [filterKey]);
  return [page, setPage];
}
