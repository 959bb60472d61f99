#pragma once
// Where a page of a list starts. Every paged command takes its page and page
// size from the caller: a page far past the end must read as past the end,
// not wrap round (signed overflow) to the first rows.
#include <cstddef>
#include <cstdint>
#include <limits>

namespace paging {

// Pages count from 1. The items before `page` of `page_size` items each:
// (page - 1) x page_size, or INT64_MAX when that does not fit (no list is that
// long, so such a page is empty). A page below 1 or a size below 1 starts at
// the first item (the commands refuse them before asking).
constexpr int64_t offset(int64_t page, int64_t page_size) {
  if (page <= 1 || page_size <= 0) return 0;
  int64_t out = 0;
  if (__builtin_mul_overflow(page - 1, page_size, &out)) return std::numeric_limits<int64_t>::max();
  return out;
}

// The positions [begin, end) of that page among `count` items held in memory;
// begin == end for a page past the end.
struct Slice {
  size_t begin = 0, end = 0;
};
constexpr Slice slice(size_t count, int64_t page, int64_t page_size) {
  const uint64_t first = static_cast<uint64_t>(offset(page, page_size));
  if (first >= count || page_size <= 0) return {count, count};
  const uint64_t left = count - first;
  const uint64_t take = static_cast<uint64_t>(page_size) < left ? static_cast<uint64_t>(page_size) : left;
  return {static_cast<size_t>(first), static_cast<size_t>(first + take)};
}

}  // namespace paging
