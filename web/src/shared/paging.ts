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
