#pragma once
#include <optional>
#include <string>
#include <unordered_map>

#include "infrastructure/database/sqlite.h"

namespace imports {

// Prepared statements kept for the life of one import batch, so a statement
// is parsed once per batch instead of once per row. Keyed by the address of
// the SQL literal; every use resets the statement afterwards, so none holds a
// cursor across a savepoint's rollback or the batch's commit.
class StatementCache {
 public:
  explicit StatementCache(Connection& c) : c_(c) {}
  StatementCache(const StatementCache&) = delete;

  Connection& connection() { return c_; }

  template <class... A>
  int64_t execute(const char* sql, const A&... args) {
    Statement& st = bound(sql, args...);
    st.run();
    int64_t n = c_.changes();
    st.reset();
    return n;
  }

  // The first column of the first row, or none.
  template <class... A>
  std::optional<std::string> text(const char* sql, const A&... args) {
    Statement& st = bound(sql, args...);
    std::optional<std::string> out;
    if (st.step()) out = st.opt_text(0);
    st.reset();
    return out;
  }

 private:
  template <class... A>
  Statement& bound(const char* sql, const A&... args) {
    auto it = cache_.find(sql);
    if (it == cache_.end()) it = cache_.emplace(sql, c_.prepare(sql)).first;
    it->second.reset();
    it->second.bind_all(args...);
    return it->second;
  }

  Connection& c_;
  std::unordered_map<const char*, Statement> cache_;
};

}  // namespace imports
