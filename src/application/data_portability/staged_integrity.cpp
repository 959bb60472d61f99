#include "application/data_portability/staged_integrity.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "application/data_portability/staged_header.h"
#include "application/data_portability/staged_text.h"
#include "infrastructure/database/foreign_database.h"
#include "infrastructure/database/fts_check.h"

namespace portability {

namespace {

constexpr const char* kFailedIntegrity = "the staged database failed integrity validation";

int stop_requested(void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; }

// The connections wait for each other while the first one sets up the file's
// shared write-ahead-log index.
Connection open_for_check(const std::filesystem::path& database, const std::atomic<bool>* stop) {
  Connection c = open_foreign_database(database.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  c.exec("PRAGMA busy_timeout = 5000");
  if (stop) sqlite3_progress_handler(c.raw(), 10'000, stop_requested, const_cast<std::atomic<bool>*>(stop));
  register_text_check(c);
  return c;
}

// The table with the most indexes takes longest by far (on a large book most
// of the whole check): each row is looked up in every index, page by page
// through the cache, which a memory map of the file spares. Only that check
// maps it, so the process maps the file once; the mapping goes when it ends.
constexpr const char* kMapFile = "PRAGMA mmap_size = 4294967296";
constexpr const char* kUnmapFile = "PRAGMA mmap_size = 0";

struct Check {
  enum Kind { Integrity, FullText, ForeignKeys, Text, AlsoRead } kind;
  std::string table;
  TextColumns text;
};

// "" when the check passes, else the reason.
std::string run_check(Connection& c, const Check& check, const std::function<void(Connection&)>& also_read) {
  switch (check.kind) {
    case Check::Integrity: {
      const std::string sql = check.table.empty() ? "PRAGMA quick_check" : "PRAGMA integrity_check(" + quoted_identifier(check.table) + ")";
      return c.scalar_text(sql).value_or("") == "ok" ? "" : kFailedIntegrity;
    }
    case Check::FullText:
      if (auto damaged = damaged_full_text_index(c)) return "the staged database's full-text index " + *damaged + " is damaged";
      return "";
    case Check::ForeignKeys:
      if (c.prepare("SELECT 1 FROM pragma_foreign_key_check(" + quoted_identifier(check.table) + ") LIMIT 1").step())
        return "the staged database has rows of " + check.table + " that refer to missing rows";
      return "";
    case Check::Text:
      if (auto column = invalid_text_column(c, check.text))
        return "the staged database holds text that is not valid UTF-8 in " + check.table + "." + *column;
      return "";
    case Check::AlsoRead:
      also_read(c);
      return "";
  }
  return "";
}

}  // namespace

AppError staged_read_failure(const DbError& e) {
  if (is_environment_failure(e.code())) return to_app_error(e);
  std::string why = e.what();
  if (why.size() > 160) why = why.substr(0, 160) + "...";
  return AppError::backup("the staged database cannot be read: " + why);
}

Result<std::string> staged_database_problem(const std::filesystem::path& database, const std::atomic<bool>* stop,
                                            const std::function<void(Connection&)>& also_read) {
  if (auto header = staged_header_problem(database)) return *header;
  std::vector<Check> checks{{Check::Integrity, "", {}}};
  // Kept open while the others work: it reads the file first.
  Connection first;
  try {
    first = open_for_check(database, stop);
    Connection& c = first;
    // Tables with the most indexes take longest: they go first. The
    // full-text indexes, the text of the largest table and the caller's read
    // come right after its own check, the small checks last, so that none
    // starts late.
    std::vector<std::string> tables;
    auto st = c.prepare(
        "SELECT t.name FROM sqlite_schema t WHERE t.type='table' AND t.sql NOT LIKE 'CREATE VIRTUAL%' "
        "ORDER BY (SELECT count(*) FROM sqlite_schema i WHERE i.type='index' AND i.tbl_name=t.name) DESC, t.name");
    while (st.step()) tables.push_back(st.text(0));
    std::vector<TextColumns> texts = text_columns(c);
    auto text_of = [&](const std::string& table) -> std::optional<Check> {
      for (auto& t : texts)
        if (t.table == table && !t.columns.empty()) return Check{Check::Text, table, std::move(t)};
      return std::nullopt;
    };
    for (size_t i = 0; i < tables.size(); ++i) {
      checks.push_back({Check::Integrity, tables[i], {}});
      if (i == 0) {
        checks.push_back({Check::FullText, "", {}});
        if (auto text = text_of(tables[0])) checks.push_back(std::move(*text));
        if (also_read) checks.push_back({Check::AlsoRead, "", {}});
      }
    }
    if (tables.empty()) checks.push_back({Check::FullText, "", {}});
    if (tables.empty() && also_read) checks.push_back({Check::AlsoRead, "", {}});
    for (size_t i = 1; i < tables.size(); ++i)
      if (auto text = text_of(tables[i])) checks.push_back(std::move(*text));
    auto fk = c.prepare(
        "SELECT DISTINCT t.name FROM sqlite_schema t, pragma_foreign_key_list(t.name) f WHERE t.type='table' "
        "ORDER BY t.name");
    while (fk.step()) checks.push_back({Check::ForeignKeys, fk.text(0), {}});
  } catch (const DbError& e) {
    return staged_read_failure(e);
  }

  std::atomic<size_t> next{0};
  std::atomic<bool> intact{true};
  std::mutex mu;
  std::optional<AppError> failure;
  // The reason of the earliest check in the list that found one.
  size_t problem_at = checks.size();
  std::string problem;
  auto worker = [&](Connection* own) {
    try {
      Connection opened = own ? Connection() : open_for_check(database, stop);
      Connection& c = own ? *own : opened;
      for (size_t i; intact && !(stop && stop->load()) && (i = next++) < checks.size();) {
        const bool mapped = i == 1;
        if (mapped) c.exec(kMapFile);
        std::string why = run_check(c, checks[i], also_read);
        if (mapped) c.exec(kUnmapFile);
        if (!why.empty()) {
          std::lock_guard lock(mu);
          if (i < problem_at) {
            problem_at = i;
            problem = std::move(why);
          }
          intact = false;
        }
      }
    } catch (const DbError& e) {
      std::lock_guard lock(mu);
      if (!failure) failure = staged_read_failure(e);
      intact = false;
    }
  };
  // Half the cores: the other checks together take about as long as the
  // longest one does alone, so more threads would only slow that one down.
  const size_t threads = std::min<size_t>(checks.size(), std::max(2u, std::thread::hardware_concurrency() / 2));
  std::vector<std::thread> pool;
  for (size_t i = 1; i < threads; ++i) pool.emplace_back(worker, nullptr);
  worker(&first);
  for (auto& t : pool) t.join();
  if (!problem.empty()) return problem;
  if (failure) return *failure;
  return std::string();
}

}  // namespace portability
