import { useEffect, useRef, useState } from 'react';
import { AppClient } from '../../client/appClient';
import type { ContactRecord, ReplyTemplateRecord, TagRecord } from './editorModel';

export interface EditorData {
  tags: TagRecord[];
  templates: ReplyTemplateRecord[];
  contacts: ContactRecord[];
}

/**
 * The tags, reviewed-template candidates and contacts the wizard offers. Nothing loads on the
 * guide screen; tags and templates load again when the account changes, contacts when the
 * search changes. An answer for arguments the editor has moved on from is dropped.
 */
export function useEditorData(
  started: boolean,
  accountId: string,
  contactSearch: string,
  onError: (failure: unknown) => void,
  onTemplates: (templates: ReplyTemplateRecord[]) => void,
): EditorData {
  const [tags, setTags] = useState<TagRecord[]>([]);
  const [templates, setTemplates] = useState<ReplyTemplateRecord[]>([]);
  const [contacts, setContacts] = useState<ContactRecord[]>([]);
  const callbacks = useRef({ onError, onTemplates });
  useEffect(() => {
    callbacks.current = { onError, onTemplates };
  }, [onError, onTemplates]);

  useEffect(() => {
    if (!started) return undefined;
    let current = true;
    const tagQuery = { search: '', includeArchived: false, page: 1, pageSize: 100 };
    const templateQuery = {
      kind: 'template', accountId: accountId || undefined, search: '', includeArchived: false, page: 1, pageSize: 50,
    };
    Promise.all([AppClient.listTags(tagQuery), AppClient.listReplyTemplates(templateQuery)]).then(
      ([tagPage, templatePage]) => {
        if (!current) return;
        const loadedTemplates = (templatePage as unknown as { data: ReplyTemplateRecord[] }).data;
        setTags((tagPage as unknown as { data: TagRecord[] }).data);
        setTemplates(loadedTemplates);
        callbacks.current.onTemplates(loadedTemplates);
      },
      (failure: unknown) => {
        if (current) callbacks.current.onError(failure);
      },
    );
    return () => {
      current = false;
    };
  }, [started, accountId]);

  useEffect(() => {
    if (!started) return undefined;
    let current = true;
    const query = { page: 1, pageSize: 100, lifecycleState: 'active', search: contactSearch || undefined, sort: 'name_asc' };
    AppClient.listContacts(query).then(
      (page) => {
        if (current) setContacts((page as unknown as { data: ContactRecord[] }).data);
      },
      (failure: unknown) => {
        if (current) callbacks.current.onError(failure);
      },
    );
    return () => {
      current = false;
    };
  }, [started, contactSearch]);

  return { tags, templates, contacts };
}
