export interface PageResult<T> {
  data: T[];
  total: number;
  page: number;
  pageSize: number;
}

/** Number of the last page that holds items (1 when there are none). */
export function lastPageNumber(total: number, pageSize: number): number {
  if (total <= 0 || pageSize <= 0) return 1;
  return Math.ceil(total / pageSize);
}

/**
 * Reads a page; when a page beyond the first comes back empty while items still exist
 * (the user deleted or trashed the last rows of the last page), reads the last page that
 * has items instead of showing an empty list. Bounded: the total may shrink again between
 * reads, so it steps back at most a few times and then returns what it has.
 */
export async function fetchNonEmptyPage<T, P extends PageResult<T>>(
  fetchPage: (page: number) => Promise<P>,
  page: number,
  maxStepsBack = 3,
): Promise<P> {
  let result = await fetchPage(page);
  for (let step = 0; step < maxStepsBack; step += 1) {
    if (result.data.length > 0 || result.page <= 1 || result.total <= 0) return result;
    const target = Math.min(result.page - 1, lastPageNumber(result.total, result.pageSize));
    result = await fetchPage(target);
  }
  return result;
}

/**
 * Reads a list page by page into one array, for pickers that filter on the interface side.
 * Stops at `maxRows` (the caller then says how many of the total it shows), when the list is
 * exhausted, or when a page comes back empty because rows went away between reads.
 */
export async function readAllPages<T>(
  fetchPage: (page: number, pageSize: number) => Promise<PageResult<T>>,
  pageSize: number,
  maxRows = 1000,
): Promise<{ data: T[]; total: number }> {
  const first = await fetchPage(1, pageSize);
  const rows = [...first.data];
  let total = first.total;
  for (let page = 2; rows.length < Math.min(total, maxRows); page += 1) {
    const next = await fetchPage(page, pageSize);
    if (next.data.length === 0) break;
    rows.push(...next.data);
    total = next.total;
  }
  return { data: rows.slice(0, maxRows), total: Math.max(total, Math.min(rows.length, maxRows)) };
}

/**
 * Reads pages until one holds a row that `wanted` picks, so a row is found wherever the list's
 * order puts it. Null once the list is exhausted without it.
 */
export async function findInPages<T>(
  fetchPage: (page: number, pageSize: number) => Promise<PageResult<T>>,
  pageSize: number,
  wanted: (row: T) => boolean,
): Promise<T | null> {
  for (let page = 1; ; page += 1) {
    const answer = await fetchPage(page, pageSize);
    const found = answer.data.find(wanted);
    if (found !== undefined) return found;
    if (answer.data.length === 0 || page * pageSize >= answer.total) return null;
  }
}
