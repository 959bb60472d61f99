#include "infrastructure/database/sqlite.h"

#include "infrastructure/database/statement_cache.h"
#include "infrastructure/database/subjournal_vfs.h"

AppError sqlite_error(int code, const std::string& message) {
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return {ErrorKind::DatabaseBusy, message};
    case SQLITE_FULL:
      return {ErrorKind::DatabaseFull, message};
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return {ErrorKind::DatabaseCorrupt, message};
    case SQLITE_CONSTRAINT:
      // A unique key, a check or a guard trigger refused the write: the same
      // write fails the same way again.
      return {ErrorKind::Database, message, true};
    default:
      return {ErrorKind::Database, message};
  }
}

AppError to_app_error(const DbError& e) { return sqlite_error(e.code(), e.what()); }

bool is_environment_failure(int code) {
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_INTERRUPT:
    case SQLITE_CANTOPEN:
      return true;
    default:
      return false;
  }
}

std::string quoted_identifier(std::string_view name) {
  std::string out = "\"";
  for (char ch : name) {
    out += ch;
    if (ch == '"') out += '"';
  }
  return out + "\"";
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = sqlite3_errmsg(db);
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    throw DbError(rc, msg);
  }
}

Statement::~Statement() {
  if (!stmt_) return;
  if (in_use_) {
    // Back to the cache: a reset ends the statement's read, so a pooled read
    // connection takes a fresh snapshot at its next use.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *in_use_ = false;
  } else {
    sqlite3_finalize(stmt_);
  }
}

Statement::Statement(Statement&& o) noexcept : db_(o.db_), stmt_(o.stmt_), in_use_(o.in_use_) {
  o.stmt_ = nullptr;
  o.in_use_ = nullptr;
}

void Statement::check(int rc) {
  if (rc != SQLITE_OK) throw DbError(rc, sqlite3_errmsg(db_));
}

Statement& Statement::bind(int index, std::nullptr_t) {
  check(sqlite3_bind_null(stmt_, index));
  return *this;
}
Statement& Statement::bind(int index, int64_t v) {
  check(sqlite3_bind_int64(stmt_, index, v));
  return *this;
}
Statement& Statement::bind(int index, double v) {
  check(sqlite3_bind_double(stmt_, index, v));
  return *this;
}
Statement& Statement::bind(int index, std::string_view v) {
  check(sqlite3_bind_text(stmt_, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw DbError(rc, sqlite3_errmsg(db_));
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
int64_t Statement::i64(int col) const { return sqlite3_column_int64(stmt_, col); }
double Statement::dbl(int col) const { return sqlite3_column_double(stmt_, col); }
std::string Statement::text(int col) const {
  const unsigned char* p = sqlite3_column_text(stmt_, col);
  if (!p) return {};
  return std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(stmt_, col));
}
std::string_view Statement::text_view(int col) const {
  const unsigned char* p = sqlite3_column_text(stmt_, col);
  if (!p) return {};
  return std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}
std::optional<int64_t> Statement::opt_i64(int col) const {
  if (is_null(col)) return std::nullopt;
  return i64(col);
}
std::optional<std::string> Statement::opt_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

Connection::Connection() = default;
Connection::Connection(sqlite3* db) : db_(db) {}

Connection::~Connection() { close(); }

Connection::Connection(Connection&& o) noexcept : db_(o.db_), cache_(std::move(o.cache_)) { o.db_ = nullptr; }

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    close();
    db_ = o.db_;
    cache_ = std::move(o.cache_);
    o.db_ = nullptr;
  }
  return *this;
}

void Connection::close() {
  cache_.reset();  // its statements are finalized before the connection closes
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Statement Connection::cached(std::string_view sql) {
  if (!cache_) cache_ = std::make_unique<StatementCache>();
  return cache_->take(db_, sql);
}

size_t Connection::cached_statement_count() const { return cache_ ? cache_->size() : 0; }

Connection Connection::open(const std::string& path) {
  return open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

namespace {

// SQLite gives every new page cache (one per ephemeral table, and a statement
// builds one for each IN list of constants, such as the audit category
// trigger's) a block of 20 pages up front. Allocating and freeing that ~90 KiB
// block per statement made glibc grow and shrink the heap each time, and the
// page faults and TLB flushes that follow cost close to a millisecond per
// audited write. Without the block, pages are allocated one by one as used.
//
// Memory statistics are off: with them on, every allocation SQLite makes takes
// one process-wide mutex to count itself, about a tenth of a bulk write's time,
// and nothing here reads the counts.
//
// A statement or savepoint inside a transaction first copies each page it is
// about to change into the sub-journal. That journal stays in memory up to
// 1 MiB (SQLite's default is 64 KiB, past which each copied page was a write
// to a temporary file), in one block allocated when it is first written.
// That holds what one imported row changes under its savepoint, with one
// allocation per row; the in-memory journal of temp_store=MEMORY instead grows
// 1 KiB at a time and gave every row hundreds of mallocs and frees. A larger
// journal still goes to a temporary file: SQLite copies the whole block there
// in one write, which the unix VFS alone cuts short past 128 KiB (and SQLite
// then reports SQLITE_FULL, "database or disk is full", with the disk nearly
// empty), so sub-journals go through a VFS that splits their writes.
constexpr int kStatementJournalInMemory = 1 << 20;

// Must run before SQLite initialises, so before the first open.
void configure_sqlite_once() {
  static const bool done = [] {
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, kStatementJournalInMemory);
    // After the settings: registering a VFS initialises SQLite.
    register_subjournal_vfs();
    return true;
  }();
  (void)done;
}

}  // namespace

Connection Connection::open(const std::string& path, int flags) {
  configure_sqlite_once();
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : "cannot open database";
    if (db) sqlite3_close_v2(db);
    throw DbError(rc, msg);
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

void Connection::exec(std::string_view sql) {
  std::string s(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(db_, s.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    throw DbError(rc, msg);
  }
}

int64_t Connection::changes() const { return sqlite3_changes64(db_); }

bool Connection::table_exists(std::string_view name) {
  return scalar("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type IN ('table','view') AND name = ?1)",
                name) != 0;
}

bool Connection::column_exists(std::string_view table, std::string_view column) {
  return scalar("SELECT EXISTS(SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2)", table, column) != 0;
}

Transaction::Transaction(Connection& c, TxMode mode) : c_(c) {
  c_.exec(mode == TxMode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

Transaction::~Transaction() {
  if (!done_) {
    // Rollback cannot usefully fail here; SQLite may already have rolled back.
    sqlite3_exec(c_.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

void Transaction::commit() {
  c_.exec("COMMIT");
  done_ = true;
}
