/*
 * Keeps one connection's prepared statements in a list ordered most recently used first, with a
 * map from SQL text to list node. take hands out a free entry marked in use, or prepares and
 * inserts a new one when room can be made; otherwise it falls back to a plain statement.
 */
#include "infrastructure/database/statement_cache.h"

StatementCache::~StatementCache() {
  for (Entry& e : entries_) sqlite3_finalize(e.stmt);
}

bool StatementCache::evict_one() {
  // Walks from the back, the least recently used end, and skips entries that a live Statement
  // still holds.
  for (auto it = entries_.end(); it != entries_.begin();) {
    --it;
    if (it->in_use) continue;
    index_.erase(std::string_view(it->sql));
    sqlite3_finalize(it->stmt);
    entries_.erase(it);
    return true;
  }
  return false;
}

Statement StatementCache::take(sqlite3* db, std::string_view sql) {
  if (auto found = index_.find(sql); found != index_.end()) {
    auto it = found->second;
    if (it->in_use) return Statement(db, sql);
    // Moving the node to the front keeps the eviction order without invalidating the iterator, the
    // map's key views or the in_use pointer.
    entries_.splice(entries_.begin(), entries_, it);
    it->in_use = true;
    return Statement(Statement::CachedTag{}, db, it->stmt, &it->in_use);
  }
  if (entries_.size() >= capacity_ && !evict_one()) return Statement(db, sql);
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                              nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    throw DbError(rc, msg);
  }
  if (!stmt) return Statement(db, sql);  // no statement in the text: nothing worth keeping
  entries_.push_front(Entry{std::string(sql), stmt, true});
  auto it = entries_.begin();
  index_.emplace(std::string_view(it->sql), it);
  return Statement(Statement::CachedTag{}, db, it->stmt, &it->in_use);
}
