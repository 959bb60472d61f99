#pragma once
#include <sqlite3.h>

#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "infrastructure/database/sqlite.h"

// The prepared statements of one connection, kept by their SQL text. A
// statement is compiled once (as persistent, so SQLite keeps it out of its
// short-lived lookaside memory) and handed out again after each use. Used by
// one thread at a time, like its connection.
class StatementCache {
 public:
  static constexpr size_t kDefaultCapacity = 64;

  explicit StatementCache(size_t capacity = kDefaultCapacity) : capacity_(capacity) {}
  ~StatementCache();
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // The cached statement for sql when it is free. When the same text is in use
  // already (a nested use), or every slot is in use, a plain statement is
  // prepared instead and finalized after its use.
  Statement take(sqlite3* db, std::string_view sql);

  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string sql;
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
  };
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  // Most recently used first; list nodes keep their addresses, so the map's
  // keys (views of Entry::sql) and a taken statement's in_use flag stay valid.
  std::list<Entry> entries_;
  std::unordered_map<std::string_view, std::list<Entry>::iterator, Hash, std::equal_to<>> index_;
  size_t capacity_;

  // Removes the least recently used entry that is not in use; false when all are.
  bool evict_one();
};
