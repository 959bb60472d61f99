#pragma once
#include <cstdint>
#include <string>

#include "infrastructure/database/sqlite.h"

// Sets the connection's page cache for one piece of work that reads a large
// part of the file once (a check, a walk over the whole contact book): a large
// cache only costs there, filling with pages nothing reads again. The
// connection's own size is put back when the guard goes.
class ScopedCacheSize {
 public:
  // `kib`: the cache size in KiB for the duration.
  ScopedCacheSize(Connection& c, int64_t kib) : c_(c), size_(c.scalar("PRAGMA main.cache_size")) {
    c_.exec("PRAGMA main.cache_size = -" + std::to_string(kib));
  }
  ~ScopedCacheSize() {
    try {
      c_.exec("PRAGMA main.cache_size = " + std::to_string(size_));
    } catch (const DbError&) {
    }
  }
  ScopedCacheSize(const ScopedCacheSize&) = delete;
  ScopedCacheSize& operator=(const ScopedCacheSize&) = delete;

 private:
  Connection& c_;
  int64_t size_;
};
