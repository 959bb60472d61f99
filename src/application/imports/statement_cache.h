#pragma once
#include <optional>
#include <string>

#include "infrastructure/database/sqlite.h"

namespace imports {

// The row writer's statements, taken from the connection's cache of hot
// statements: each is compiled once per connection (its triggers included)
// instead of once per row or batch. Every use resets the statement
// afterwards, so none holds a cursor across a savepoint's rollback or the
// batch's commit.
class StatementCache {
 public:
  explicit StatementCache(Connection& c) : c_(c) {}
  StatementCache(const StatementCache&) = delete;

  Connection& connection() { return c_; }

  template <class... A>
  int64_t execute(const char* sql, const A&... args) {
    Statement st = bound(sql, args...);
    st.run();
    return c_.changes();
  }

  // The first column of the first row, or none.
  template <class... A>
  std::optional<std::string> text(const char* sql, const A&... args) {
    Statement st = bound(sql, args...);
    std::optional<std::string> out;
    if (st.step()) out = st.opt_text(0);
    return out;
  }

 private:
  template <class... A>
  Statement bound(const char* sql, const A&... args) {
    Statement st = c_.cached(sql);
    st.bind_all(args...);
    return st;
  }

  Connection& c_;
};

}  // namespace imports
