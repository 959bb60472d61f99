import { AppClient } from '../client/appClient';

const TAG_PAGE = 100;

/**
 * Every unarchived tag of the workspace, read page by page: tags are few, but a tag choice
 * is never cut at one page.
 */
export async function listAllTags<T>(): Promise<{ data: T[]; total: number }> {
  const read = (page: number) => AppClient.listTags({ search: '', includeArchived: false, page, pageSize: TAG_PAGE });
  const first = await read(1);
  const rows = [...first.data];
  for (let page = 2; (page - 1) * TAG_PAGE < first.total; page += 1) rows.push(...(await read(page)).data);
  return { data: rows as unknown as T[], total: first.total };
}
