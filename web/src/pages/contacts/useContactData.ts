import { useCallback, useEffect, useState } from 'react';
import { CONTACT_SYNC_APPLIED_EVENT } from '../../app/events';
import { AppClient } from '../../client/appClient';
import { fetchNonEmptyPage } from '../../shared/paging';
import { useQuery } from '../../shared/useQuery';
import type { ContactPage, ContactRow, FieldDefinition, LeadSource } from './contactModel';

const NO_DEFINITIONS: FieldDefinition[] = [];
const NO_SOURCES: LeadSource[] = [];
const NOTHING_SELECTED: ReadonlySet<string> = new Set();

/**
 * The data of the contacts page: one page of the list for the query, the custom-field
 * definitions and lead sources, and the selection (which belongs to the page of rows it was
 * made on, so a new answer starts with nothing selected).
 */
export function useContactData(query: Record<string, unknown>) {
  const list = useQuery(
    useCallback(
      () => fetchNonEmptyPage<ContactRow, ContactPage>((page) => AppClient.listContacts({ ...query, page }), query.page as number),
      [query],
    ),
  );
  const lookups = useQuery(
    useCallback(() => Promise.all([AppClient.listContactCustomFields(false), AppClient.listLeadSources(false)]), []),
  );
  const reloadList = list.reload;
  const reloadLookups = lookups.reload;

  useEffect(() => {
    const onSync = () => {
      reloadList();
      reloadLookups();
    };
    window.addEventListener(CONTACT_SYNC_APPLIED_EVENT, onSync);
    return () => window.removeEventListener(CONTACT_SYNC_APPLIED_EVENT, onSync);
  }, [reloadList, reloadLookups]);

  const result = list.data;
  const [selection, setSelection] = useState<{ on: ContactPage | undefined; ids: ReadonlySet<string> }>({
    on: undefined,
    ids: NOTHING_SELECTED,
  });
  const selected = selection.on === result && !list.loading ? selection.ids : NOTHING_SELECTED;
  const setSelected = useCallback((ids: ReadonlySet<string>) => setSelection({ on: result, ids }), [result]);

  return {
    result,
    /** True while a list request runs: the rows shown always answer the current query. */
    loading: list.loading,
    listError: list.error,
    lookupError: lookups.error,
    definitions: lookups.data?.[0] ?? NO_DEFINITIONS,
    sources: lookups.data?.[1] ?? NO_SOURCES,
    selected,
    setSelected,
    reloadList,
    reloadLookups,
  };
}
