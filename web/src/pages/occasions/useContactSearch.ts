import { useCallback, useDeferredValue } from 'react';
import { useQuery } from '../../shared/useQuery';
import { occasionApi, type ContactOption } from './occasionTypes';

/**
 * The contacts a picker offers: the core searches the whole book by name or phone and says
 * how many match. `initial` (the page's first contacts) shows only until the first answer.
 */
export function useContactSearch(search: string, initial: readonly ContactOption[]) {
  const deferred = useDeferredValue(search);
  const people = useQuery(useCallback(() => occasionApi.searchContacts(deferred), [deferred]));
  const offered = people.data?.data ?? initial;
  return { offered, total: people.data?.total ?? offered.length };
}
