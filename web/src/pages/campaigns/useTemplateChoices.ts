import { useDeferredValue, useEffect, useRef, useState } from 'react';
import { AppClient } from '../../client/appClient';
import { readAllPages, type PageResult } from '../../shared/paging';
import type { ReplyTemplateRecord } from './editorModel';

/** The core gives at most 50 templates a page. */
const TEMPLATE_PAGE = 50;
/**
 * The picker reads the account's templates up to this many and filters them on the interface
 * side; past it, a search goes to the core, which finds any template of the account.
 */
export const TEMPLATE_PICKER_ROWS = 200;

/** The account's templates matching `search` (all when empty), newest first, up to the picker's bound. */
export function readEditorTemplates(accountId: string, search = ''): Promise<{ data: ReplyTemplateRecord[]; total: number }> {
  return readAllPages(
    (page, pageSize) =>
      AppClient.listReplyTemplates({
        kind: 'template', accountId: accountId || undefined, search, includeArchived: false, page, pageSize,
      }) as unknown as Promise<PageResult<ReplyTemplateRecord>>,
    TEMPLATE_PAGE,
    TEMPLATE_PICKER_ROWS,
  );
}

/** `rows` followed by those of `more` it does not hold yet. */
function union(rows: ReplyTemplateRecord[], more: ReplyTemplateRecord[]): ReplyTemplateRecord[] {
  const held = new Set(rows.map((row) => row.id));
  return [...rows, ...more.filter((row) => !held.has(row.id))];
}

export interface TemplateChoices {
  /** The templates read at first, with those a search or the draft's template brought in past the bound. */
  templates: ReplyTemplateRecord[];
  /** How many of the account's templates the first read holds, and how many the core has. */
  loaded: number;
  total: number;
}

/**
 * The templates the message step offers. They load when the wizard leaves the guide screen and
 * again when the account changes. When the account has more than the first read holds, the
 * search text and the reopened draft's template name are looked up in the core as well, so
 * every template can be reached. Answers for an account or a search the editor has moved on
 * from are dropped.
 */
export function useTemplateChoices(
  started: boolean,
  accountId: string,
  search: string,
  draftTemplateName: string | null,
  onError: (failure: unknown) => void,
  onTemplates: (templates: ReplyTemplateRecord[]) => void,
): TemplateChoices {
  const [first, setFirst] = useState<{ accountId: string; data: ReplyTemplateRecord[]; total: number } | null>(null);
  // What searches found past the first read, kept for the account: a template chosen from a search stays listed.
  const [searched, setSearched] = useState<{ accountId: string; data: ReplyTemplateRecord[] } | null>(null);
  const [pinned, setPinned] = useState<{ key: string; data: ReplyTemplateRecord[] } | null>(null);
  const callbacks = useRef({ onError, onTemplates });
  useEffect(() => {
    callbacks.current = { onError, onTemplates };
  }, [onError, onTemplates]);

  useEffect(() => {
    if (!started) return undefined;
    let current = true;
    readEditorTemplates(accountId).then(
      (answer) => {
        if (!current) return;
        setFirst({ accountId, ...answer });
        callbacks.current.onTemplates(answer.data);
      },
      (failure: unknown) => {
        if (current) callbacks.current.onError(failure);
      },
    );
    return () => {
      current = false;
    };
  }, [started, accountId]);

  const cut = first !== null && first.accountId === accountId && first.data.length < first.total;
  // The core refuses a search of more than 100 characters; no template name is that long.
  const deferredSearch = useDeferredValue(search.trim().slice(0, 100));
  const searchKey = cut && deferredSearch !== '' ? JSON.stringify([accountId, deferredSearch]) : '';
  const missing = cut && draftTemplateName !== null && draftTemplateName !== '' && !first.data.some((row) => row.name === draftTemplateName);
  const pinKey = missing ? JSON.stringify([accountId, draftTemplateName]) : '';

  useEffect(() => {
    if (!searchKey) return undefined;
    let current = true;
    const [account, text] = JSON.parse(searchKey) as [string, string];
    readEditorTemplates(account, text).then(
      (answer) => {
        if (!current) return;
        setSearched((held) => ({ accountId: account, data: held && held.accountId === account ? union(held.data, answer.data) : answer.data }));
      },
      (failure: unknown) => {
        if (current) callbacks.current.onError(failure);
      },
    );
    return () => {
      current = false;
    };
  }, [searchKey]);

  // A reopened draft's template past the first read is looked up by its name, so it stays chosen.
  useEffect(() => {
    if (!pinKey || !first) return undefined;
    let current = true;
    const [account, name] = JSON.parse(pinKey) as [string, string];
    readEditorTemplates(account, name).then(
      (answer) => {
        if (!current) return;
        setPinned({ key: pinKey, data: answer.data });
        callbacks.current.onTemplates(union(first.data, answer.data));
      },
      (failure: unknown) => {
        if (current) callbacks.current.onError(failure);
      },
    );
    return () => {
      current = false;
    };
  }, [pinKey, first]);

  if (!first || first.accountId !== accountId) return { templates: [], loaded: 0, total: 0 };
  const fromPin = pinned && pinned.key === pinKey ? pinned.data : [];
  const fromSearch = searched && searched.accountId === accountId ? searched.data : [];
  return { templates: union(union(first.data, fromPin), fromSearch), loaded: first.data.length, total: first.total };
}
