#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "error/app_error.h"

// A failure of the SQLite layer, thrown inside database operations and turned
// into an AppError at the service boundary (see to_app_error).
class DbError : public std::runtime_error {
 public:
  DbError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// Maps an SQLite result code to its AppError kind; the message is kept, never shown.
AppError sqlite_error(int code, const std::string& message);
AppError to_app_error(const DbError& e);

// True for a failure of the machine rather than of the file being read (busy,
// locked, out of memory, input/output, a full disk, an interrupt, a file that
// cannot be opened): checks of a file from outside keep such failures as they
// are instead of calling the file damaged.
bool is_environment_failure(int code);

// A name (table, column) put into SQL text as a double-quoted identifier.
std::string quoted_identifier(std::string_view name);

class StatementCache;

// A prepared statement. One prepared by Connection::prepare is finalized on
// destruction; one taken from the connection's cache (Connection::cached) is
// reset, loses its bindings and goes back to the cache instead, so its read
// ends and a later use skips the compile.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(Statement&& o) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;

  Statement& bind(int index, std::nullptr_t);
  Statement& bind(int index, int64_t v);
  Statement& bind(int index, int v) { return bind(index, static_cast<int64_t>(v)); }
  Statement& bind(int index, bool v) { return bind(index, static_cast<int64_t>(v ? 1 : 0)); }
  Statement& bind(int index, double v);
  Statement& bind(int index, std::string_view v);
  Statement& bind(int index, const std::string& v) { return bind(index, std::string_view(v)); }
  Statement& bind(int index, const char* v) { return bind(index, std::string_view(v)); }
  template <class T>
  Statement& bind(int index, const std::optional<T>& v) {
    if (v) return bind(index, *v);
    return bind(index, nullptr);
  }
  // Binds the arguments to ?1, ?2, ... in order.
  template <class... A>
  Statement& bind_all(const A&... args) {
    int i = 0;
    (bind(++i, args), ...);
    return *this;
  }

  // Steps once; true when a row is available.
  bool step();
  // Steps to the end, for statements that return no rows.
  void run();
  void reset();

  bool is_null(int col) const;
  int64_t i64(int col) const;
  double dbl(int col) const;
  std::string text(int col) const;
  // The column's text without a copy; valid until the next step or reset.
  std::string_view text_view(int col) const;
  std::optional<int64_t> opt_i64(int col) const;
  std::optional<std::string> opt_text(int col) const;
  bool boolean(int col) const { return i64(col) != 0; }

  sqlite3_stmt* raw() { return stmt_; }

 private:
  friend class StatementCache;
  struct CachedTag {};
  Statement(CachedTag, sqlite3* db, sqlite3_stmt* stmt, bool* in_use) : db_(db), stmt_(stmt), in_use_(in_use) {}

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  bool* in_use_ = nullptr;  // the cache's flag for this statement, when it came from the cache
  void check(int rc);
};

class Connection {
 public:
  Connection();
  explicit Connection(sqlite3* db);
  ~Connection();
  Connection(Connection&& o) noexcept;
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;

  // Opens read-write, creating the file; no SQLite mutex (callers serialise use).
  static Connection open(const std::string& path);
  // Opens with the given sqlite3_open_v2 flags (SQLITE_OPEN_NOMUTEX is always added).
  static Connection open(const std::string& path, int flags);

  // Executes a batch of statements.
  void exec(std::string_view sql);
  Statement prepare(std::string_view sql) { return Statement(db_, sql); }
  // The statement for sql from this connection's cache of hot statements,
  // prepared once (as persistent) and reused; it goes back to the cache when
  // the returned Statement is destroyed. For statements run often with
  // changing bindings (claims, per-row checks, list pages).
  Statement cached(std::string_view sql);
  // execute() and scalar() through the cache.
  template <class... A>
  int64_t execute_cached(std::string_view sql, const A&... args) {
    Statement st = cached(sql);
    st.bind_all(args...);
    st.run();
    return changes();
  }
  template <class... A>
  int64_t scalar_cached(std::string_view sql, const A&... args) {
    Statement st = cached(sql);
    st.bind_all(args...);
    return st.step() ? st.i64(0) : 0;
  }

  // Runs a statement with arguments and steps it to the end; returns rows changed.
  template <class... A>
  int64_t execute(std::string_view sql, const A&... args) {
    Statement st(db_, sql);
    st.bind_all(args...);
    st.run();
    return changes();
  }
  // First column of the first row as an integer (0 when there is no row).
  template <class... A>
  int64_t scalar(std::string_view sql, const A&... args) {
    Statement st(db_, sql);
    st.bind_all(args...);
    return st.step() ? st.i64(0) : 0;
  }
  template <class... A>
  std::optional<std::string> scalar_text(std::string_view sql, const A&... args) {
    Statement st(db_, sql);
    st.bind_all(args...);
    if (!st.step()) return std::nullopt;
    return st.opt_text(0);
  }

  int64_t changes() const;
  bool table_exists(std::string_view name);
  bool column_exists(std::string_view table, std::string_view column);
  sqlite3* raw() const { return db_; }
  bool is_open() const { return db_ != nullptr; }
  // Number of statements held by the cache (for tests).
  size_t cached_statement_count() const;

 private:
  void close();

  sqlite3* db_ = nullptr;
  std::unique_ptr<StatementCache> cache_;  // created on first use of cached()
};

enum class TxMode { Deferred, Immediate };

// Begins a transaction; rolls it back on destruction unless committed.
class Transaction {
 public:
  Transaction(Connection& c, TxMode mode = TxMode::Deferred);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  void commit();

 private:
  Connection& c_;
  bool done_ = false;
};
