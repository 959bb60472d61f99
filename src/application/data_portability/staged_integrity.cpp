#include "application/data_portability/staged_integrity.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "infrastructure/database/sqlite.h"

namespace portability {

namespace {

std::string quoted(const std::string& name) {
  std::string out = "'";
  for (char ch : name) {
    out += ch;
    if (ch == '\'') out += '\'';
  }
  return out + "'";
}

int stop_requested(void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; }

// The connections wait for each other while the first one sets up the file's
// shared write-ahead-log index.
Connection open_for_check(const std::filesystem::path& database, const std::atomic<bool>* stop) {
  Connection c = Connection::open(database.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  c.exec("PRAGMA busy_timeout = 5000");
  if (stop) sqlite3_progress_handler(c.raw(), 10'000, stop_requested, const_cast<std::atomic<bool>*>(stop));
  return c;
}

// The table with the most indexes takes longest by far (on a large book most
// of the whole check): each row is looked up in every index, page by page
// through the cache, which a memory map of the file spares. Only that check
// maps it, so the process maps the file once; the mapping goes when it ends.
constexpr const char* kMapFile = "PRAGMA mmap_size = 4294967296";
constexpr const char* kUnmapFile = "PRAGMA mmap_size = 0";

}  // namespace

Result<bool> staged_database_intact(const std::filesystem::path& database, const std::atomic<bool>* stop) {
  std::vector<std::string> checks{"PRAGMA quick_check"};
  // Kept open while the others work: it reads the file first.
  Connection first;
  try {
    first = open_for_check(database, stop);
    Connection& c = first;
    // Tables with the most indexes take longest: they go first.
    auto st = c.prepare(
        "SELECT t.name FROM sqlite_schema t WHERE t.type='table' AND t.sql NOT LIKE 'CREATE VIRTUAL%' "
        "ORDER BY (SELECT count(*) FROM sqlite_schema i WHERE i.type='index' AND i.tbl_name=t.name) DESC, t.name");
    while (st.step()) checks.push_back("PRAGMA integrity_check(" + quoted(st.text(0)) + ")");
  } catch (const DbError& e) {
    return to_app_error(e);
  }

  std::atomic<size_t> next{0};
  std::atomic<bool> intact{true};
  std::mutex mu;
  std::optional<AppError> failure;
  auto worker = [&](Connection* own) {
    try {
      Connection opened = own ? Connection() : open_for_check(database, stop);
      Connection& c = own ? *own : opened;
      for (size_t i; intact && !(stop && stop->load()) && (i = next++) < checks.size();) {
        const bool mapped = i == 1;
        if (mapped) c.exec(kMapFile);
        if (c.scalar_text(checks[i]).value_or("") != "ok") intact = false;
        if (mapped) c.exec(kUnmapFile);
      }
    } catch (const DbError& e) {
      std::lock_guard lock(mu);
      if (!failure) failure = to_app_error(e);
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
  if (failure) return *failure;
  return intact.load();
}

}  // namespace portability
