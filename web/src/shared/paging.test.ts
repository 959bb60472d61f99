import { describe, expect, it } from 'vitest';
import { fetchNonEmptyPage, lastPageNumber, type PageResult } from './paging';

/** A list of `total` items served in pages, recording which pages were asked for. */
function server(total: number, pageSize: number) {
  const asked: number[] = [];
  const fetchPage = async (page: number): Promise<PageResult<number>> => {
    asked.push(page);
    const start = (page - 1) * pageSize;
    const data = Array.from({ length: Math.max(0, Math.min(pageSize, total - start)) }, (_, i) => start + i);
    return { data, total, page, pageSize };
  };
  return { asked, fetchPage };
}

describe('paging after a delete', () => {
  it('steps back to the last page that has items', async () => {
    const list = server(40, 20); // two full pages; the user was on page 3 after deleting its rows
    const result = await fetchNonEmptyPage(list.fetchPage, 3);
    expect(result.page).toBe(2);
    expect(result.data).toHaveLength(20);
    expect(list.asked).toEqual([3, 2]);
  });

  it('jumps straight to the last non-empty page when far beyond it', async () => {
    const list = server(21, 10);
    const result = await fetchNonEmptyPage(list.fetchPage, 9);
    expect(result.page).toBe(3);
    expect(result.data).toEqual([20]);
  });

  it('keeps an empty first page and an empty list as they are', async () => {
    const empty = server(0, 20);
    expect((await fetchNonEmptyPage(empty.fetchPage, 4)).page).toBe(4);
    expect(empty.asked).toEqual([4]);
    const first = server(0, 20);
    expect((await fetchNonEmptyPage(first.fetchPage, 1)).data).toEqual([]);
  });

  it('does not re-read a page that already has items', async () => {
    const list = server(45, 20);
    await fetchNonEmptyPage(list.fetchPage, 2);
    expect(list.asked).toEqual([2]);
  });

  it('gives up after a bounded number of reads when the list keeps shrinking', async () => {
    const asked: number[] = [];
    const shrinking = async (page: number) => {
      asked.push(page);
      return { data: [], total: 1000, page, pageSize: 10 };
    };
    const result = await fetchNonEmptyPage(shrinking, 50, 3);
    expect(asked).toHaveLength(4);
    expect(result.data).toEqual([]);
  });

  it.each([
    [0, 20, 1],
    [1, 20, 1],
    [20, 20, 1],
    [21, 20, 2],
  ])('last page of %i items by %i is %i', (total, size, expected) => {
    expect(lastPageNumber(total, size)).toBe(expected);
  });
});
