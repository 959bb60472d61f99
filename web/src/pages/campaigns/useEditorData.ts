import { useEffect, useRef, useState } from 'react';
import { AppClient } from '../../client/appClient';
import { listAllTags } from '../../shared/allTags';
import type { ContactRecord, TagRecord } from './editorModel';

export interface EditorData {
  tags: TagRecord[];
  contacts: ContactRecord[];
  /** How many contacts the search and the tag and consent choices match in the whole book. */
  contactTotal: number;
}

/** What narrows the individual-contact picker, searched in the core over the whole book. */
export interface ContactFilter {
  search: string;
  tagIds: string[];
  consentStates: string[];
}

/**
 * The tags and contacts the wizard offers. Nothing loads on the
 * guide screen; tags load again when the account changes, contacts when the
 * search changes. An answer for arguments the editor has moved on from is dropped.
 */
export function useEditorData(
  started: boolean,
  accountId: string,
  contactFilter: ContactFilter,
  onError: (failure: unknown) => void,
): EditorData {
  const [tags, setTags] = useState<TagRecord[]>([]);
  const [contacts, setContacts] = useState<ContactRecord[]>([]);
  const [contactTotal, setContactTotal] = useState(0);
  const callbacks = useRef({ onError });
  useEffect(() => {
    callbacks.current = { onError };
  }, [onError]);

  useEffect(() => {
    if (!started) return undefined;
    let current = true;
    listAllTags<TagRecord>().then(
      (tagPage) => {
        if (current) setTags(tagPage.data);
      },
      (failure: unknown) => {
        if (current) callbacks.current.onError(failure);
      },
    );
    return () => {
      current = false;
    };
  }, [started, accountId]);

  const filterKey = JSON.stringify(contactFilter);
  useEffect(() => {
    if (!started) return undefined;
    let current = true;
    const { search, tagIds, consentStates } = JSON.parse(filterKey) as ContactFilter;
    // The core filters on the tags and the consent states, so the page and its total are the book's.
    const query = {
      page: 1,
      pageSize: 100,
      lifecycleState: 'active',
      search: search || undefined,
      sort: 'name_asc',
      tagIds,
      consentStates,
    };
    AppClient.listContacts(query).then(
      (page) => {
        if (!current) return;
        setContacts((page as unknown as { data: ContactRecord[] }).data);
        setContactTotal(page.total);
      },
      (failure: unknown) => {
        if (current) callbacks.current.onError(failure);
      },
    );
    return () => {
      current = false;
    };
  }, [started, filterKey]);

  return { tags, contacts, contactTotal };
}
