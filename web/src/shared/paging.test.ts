import { describe, expect, it } from 'vitest';
import { fetchNonEmptyPage, findInPages, lastPageNumber, readAllPages, type PageResult } from './paging';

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

/** A list of `total` items served with whatever page size is asked, like the core's list commands. */
function sizedServer(total: number) {
  const asked: Array<[number, number]> = [];
  const fetchPage = async (page: number, pageSize: number): Promise<PageResult<number>> => {
    asked.push([page, pageSize]);
    const start = (page - 1) * pageSize;
    const data = Array.from({ length: Math.max(0, Math.min(pageSize, total - start)) }, (_, i) => start + i);
    return { data, total, page, pageSize };
  };
  return { asked, fetchPage };
}

describe('reading a whole list for a picker', () => {
  it.each([
    // total, page size, bound, rows read, pages asked
    [0, 50, 1000, 0, 1],
    [50, 50, 1000, 50, 1],
    [51, 50, 1000, 51, 2],
    [130, 50, 1000, 130, 3],
    [260, 50, 200, 200, 4],
  ])('%i rows by pages of %i, bound %i: %i rows in %i reads', async (total, size, bound, rows, pages) => {
    const list = sizedServer(total);
    const result = await readAllPages(list.fetchPage, size, bound);
    expect(result.data).toEqual(Array.from({ length: rows }, (_, i) => i));
    expect(result.total).toBe(total);
    expect(list.asked).toEqual(Array.from({ length: pages }, (_, i) => [i + 1, size]));
  });

  it('stops at a page emptied by rows going away between reads', async () => {
    const asked: number[] = [];
    const shrinking = async (page: number, pageSize: number): Promise<PageResult<number>> => {
      asked.push(page);
      return { data: page === 1 ? [1, 2] : [], total: 10, page, pageSize };
    };
    const result = await readAllPages(shrinking, 2);
    expect(result.data).toEqual([1, 2]);
    expect(asked).toEqual([1, 2]);
  });
});

describe('finding a row wherever the list puts it', () => {
  it.each([
    ['on the first page', 3, [1]],
    ['past the first page', 120, [1, 2, 3]],
    ['on the last row', 129, [1, 2, 3]],
  ])('%s', async (_, wanted, pages) => {
    const list = sizedServer(130);
    expect(await findInPages(list.fetchPage, 50, (row) => row === wanted)).toBe(wanted);
    expect(list.asked.map(([page]) => page)).toEqual(pages);
  });

  it('answers null once the list is exhausted, without reading past its end', async () => {
    const list = sizedServer(100);
    expect(await findInPages(list.fetchPage, 50, (row) => row === 500)).toBeNull();
    expect(list.asked.map(([page]) => page)).toEqual([1, 2]);
  });
});
