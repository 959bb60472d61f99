import { AppClient } from '../client/appClient';
import { readAllPages, type PageResult } from './paging';

const TAG_PAGE = 100;

/**
 * Every unarchived tag of the workspace, read page by page: tags are few, but a tag choice
 * is never cut at one page.
 */
export async function listAllTags<T>(): Promise<{ data: T[]; total: number }> {
  return readAllPages(
    (page, pageSize) =>
      AppClient.listTags({ search: '', includeArchived: false, page, pageSize }) as unknown as Promise<PageResult<T>>,
    TAG_PAGE,
    Number.MAX_SAFE_INTEGER,
  );
}
