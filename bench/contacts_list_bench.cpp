// The contact list on the contact-list fixture (bench/support/contact_book.h),
// side by side with SQLite running the same SQL, plus opening and starting the
// application on that file against the sqlite3 shell's own checks.
//
//   PARLIVO_BENCH_CONTACTS      size of the book (default 100000)
//   PARLIVO_CONTACTS_BENCH_DB   a file to reuse (generated when missing, kept);
//                               without it a scratch file is generated and removed
//   PARLIVO_BENCH_RUNS          timed runs per case (default 30)
//   PARLIVO_BENCH_CASE          run only the list cases whose name contains this text
//   PARLIVO_BENCH_NO_STARTUP    set to skip the checks, open and start-up timings
//
// Each list case is run through the command (gate, dispatcher, handler, JSON
// answer) and, in the same run, as the very statements that call executed
// (captured with SQLite's statement trace, values inlined) on a second
// connection of the SQLite library to the same file; both are timed over the
// same number of alternating runs. The ratio is command median / SQL median.
#include <sqlite3.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "application/core/app_state.h"
#include "commands/registry.h"
#include "common/uuid.h"
#include "infrastructure/database/open_database.h"
#include "modules/module_registry.h"
#include "support/bench_db.h"
#include "support/contact_book.h"

extern char** environ;

namespace {

constexpr int64_t kNow = 1'700'000'000'000;
namespace fs = std::filesystem;

using Steady = std::chrono::steady_clock;
double ms_since(Steady::time_point t0) {
  return std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
}

struct Stats {
  double median = 0, p95 = 0;
};
Stats stats(std::vector<double> v) {
  Stats s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.median = v[v.size() / 2];
  s.p95 = v[std::min(v.size() - 1, static_cast<size_t>(v.size() * 0.95))];
  return s;
}

int64_t env_int(const char* name, int64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoll(v) : fallback;
}

void generate(const std::string& path, int64_t n) {
  auto t0 = Steady::now();
  auto conn = open_database(path, kNow);
  if (!conn.ok()) throw std::runtime_error(conn.error().display());
  conn->exec("PRAGMA cache_size = -2097152");
  // A fixture, not a user's data: no waiting for the disk at each batch's commit
  // (the file's contents are the same either way).
  conn->exec("PRAGMA synchronous = OFF");
  generate_contact_book(conn.value(), n, kNow);
  // As a file written before the application kept statistics.
  conn->exec("DROP TABLE IF EXISTS sqlite_stat1");
  conn->exec("DROP TABLE IF EXISTS sqlite_stat4");
  conn->exec("PRAGMA wal_checkpoint(TRUNCATE)");
  std::printf("generated %lld contacts in %.1f s\n", static_cast<long long>(n), ms_since(t0) / 1000);
}

// The statements one call runs, values inlined (the full-text table's own
// internal statements excluded: SQLite runs them for the library too).
std::vector<std::string> traced(AppState& state, const std::function<void()>& call) {
  std::vector<std::string> out;
  sqlite3* db = state.db.connection_unlocked().raw();
  auto trace = [](unsigned, void* ctx, void* stmt, void*) -> int {
    char* text = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
    // The read transaction around a list is not the query's own.
    if (text && !std::strstr(text, "'main'.'") && std::strncmp(text, "BEGIN", 5) != 0 &&
        std::strncmp(text, "COMMIT", 6) != 0)
      static_cast<std::vector<std::string>*>(ctx)->push_back(text);
    sqlite3_free(text);
    return 0;
  };
  // Lists run on a read connection; one thread alone gets the same idle
  // connection back each time, so a trace set on it here sees the call's.
  auto set_reader_trace = [&](bool on) {
    (void)state.db.read([&](Connection& c) {
      sqlite3_trace_v2(c.raw(), on ? SQLITE_TRACE_STMT : 0, on ? +trace : nullptr, on ? &out : nullptr);
    });
  };
  set_reader_trace(true);
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, trace, &out);
  out.clear();
  call();
  sqlite3_trace_v2(db, 0, nullptr, nullptr);
  set_reader_trace(false);
  return out;
}

// Steps each statement to its end, as a plain SQLite client would, with every
// statement prepared once and kept (the baseline pays no preparation).
class SqlRunner {
 public:
  explicit SqlRunner(sqlite3* db) : db_(db) {}
  ~SqlRunner() {
    for (auto& [sql, st] : prepared_) sqlite3_finalize(st);
  }
  void run(const std::vector<std::string>& statements) {
    for (const auto& sql : statements) {
      sqlite3_stmt*& st = prepared_[sql];
      if (!st && sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_) + " in " + sql);
      while (sqlite3_step(st) == SQLITE_ROW) {
      }
      sqlite3_reset(st);
    }
  }

 private:
  sqlite3* db_;
  std::map<std::string, sqlite3_stmt*> prepared_;
};

struct Case {
  const char* name;
  ojson query;
};

// Starts parlivo-web on the file and times it until it prints its address.
double time_web_startup(const fs::path& web, const fs::path& xdg) {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::vector<std::string> env_text = {"XDG_DATA_HOME=" + (xdg / "data").string(),
                                       "XDG_CACHE_HOME=" + (xdg / "cache").string(),
                                       "XDG_CONFIG_HOME=" + (xdg / "config").string(), "HOME=" + xdg.string()};
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = web.string();
  std::string flag = "--memory-secrets";
  char* argv[] = {exe.data(), flag.data(), nullptr};
  pid_t pid = 0;
  auto t0 = Steady::now();
  int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return -1;
  }
  char ch;
  double took = -1;
  while (read(out[0], &ch, 1) == 1)
    if (ch == '\n') {
      took = ms_since(t0);
      break;
    }
  close(out[0]);
  // A process that does not end soon after SIGTERM is killed (and reported).
  kill(pid, SIGTERM);
  int status = 0;
  auto asked = Steady::now();
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (ms_since(asked) > 3000) {
      std::fprintf(stderr, "parlivo-web did not end within 3 s of SIGTERM\n");
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    usleep(20000);
  }
  return took;
}

}  // namespace

int main() {
  const int64_t n = env_int("PARLIVO_BENCH_CONTACTS", 100000);
  const int runs = static_cast<int>(env_int("PARLIVO_BENCH_RUNS", 30));
  BenchDir scratch;
  const char* keep = std::getenv("PARLIVO_CONTACTS_BENCH_DB");
  std::string path = keep ? keep : (scratch.path / "contacts.db").string();
  if (!fs::exists(path)) generate(path, n);
  std::printf("contact book: %s (%.0f MB)\n", path.c_str(), static_cast<double>(fs::file_size(path)) / 1e6);

  // --- Checks, open and start-up ---------------------------------------------------
  // Interleaved, so that a busy machine weighs on all three alike.
  std::vector<double> shell, open_runs, web_runs;
  fs::path web = fs::canonical("/proc/self/exe").parent_path().parent_path() / "parlivo-web";
  fs::path xdg = scratch.path / "home";
  fs::create_directories(xdg / "data" / "com.tolvane.parlivo");
  fs::create_symlink(fs::absolute(path), xdg / "data" / "com.tolvane.parlivo" / "parlivo.db");
  const bool startup = !std::getenv("PARLIVO_BENCH_NO_STARTUP");
  for (int i = 0; i < (startup ? 5 : 0); ++i) {
    shell.push_back(time_shell_ms("sqlite3 '" + path +
                                  "' 'PRAGMA quick_check; SELECT count(*) FROM pragma_foreign_key_check;' > /dev/null"));
    auto t0 = Steady::now();
    auto conn = open_database(path, kNow);
    if (!conn.ok()) {
      std::fprintf(stderr, "open: %s\n", conn.error().display().c_str());
      return 1;
    }
    open_runs.push_back(ms_since(t0));
    conn = Connection();
    if (fs::exists(web)) web_runs.push_back(time_web_startup(web, xdg));
  }
  Stats sh = stats(shell), op = stats(open_runs), wb = stats(web_runs);
  if (startup) std::printf("\n| step | median ms | runs (ms) | / sqlite3 checks |\n|---|---|---|---|\n");
  auto row = [&](const char* name, const std::vector<double>& v, Stats s) {
    std::string all;
    for (double x : v) all += (all.empty() ? "" : ", ") + std::to_string(static_cast<int>(x));
    std::printf("| %s | %.0f | %s | %.2f |\n", name, s.median, all.c_str(), sh.median > 0 ? s.median / sh.median : 0);
  };
  if (startup) row("sqlite3 quick_check + foreign_key_check", shell, sh);
  if (startup) row("open_database (first run analyses the file)", open_runs, op);
  if (!web_runs.empty()) row("parlivo-web start to address line", web_runs, wb);

  // --- The list cases ---------------------------------------------------------------
  auto conn = open_database(path, kNow);
  if (!conn.ok()) return 1;
  AppPaths paths;
  paths.data_dir = scratch.path;
  AppState state(std::move(conn).value(), std::make_shared<SystemClock>(), nullptr, nullptr, paths);
  install_modules(state);
  CommandContext ctx{state, ShellServices{}, nullptr};
  sqlite3* lib = nullptr;
  if (sqlite3_open_v2(path.c_str(), &lib, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
  sqlite3_exec(lib, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);

  auto query = [](ojson extra) {
    ojson q = {{"page", 1}, {"pageSize", 50}};
    for (auto it = extra.begin(); it != extra.end(); ++it) q[it.key()] = it.value();
    return q;
  };
  const Case cases[] = {
      {"first page", query(ojson::object())},
      {"one word \"priya\"", query({{"search", "priya"}})},
      {"two words \"priya ong\"", query({{"search", "priya ong"}})},
      {"phone fragment \"6512345\"", query({{"search", "6512345"}})},
      {"three digits \"123\"", query({{"search", "123"}})},
      {"name with a digit \"priya1\"", query({{"search", "priya1"}})},
      {"word and a digit \"priya 1\"", query({{"search", "priya 1"}})},
      {"one digit \"1\"", query({{"search", "1"}})},
      {"consent + calling code, name sort", query({{"consentState", "opted_in"}, {"countryCallingCode", "60"}, {"sort", "name_asc"}})},
  };
  std::printf("\n%lld contacts, %d runs per case\n\n", static_cast<long long>(n), runs);
  std::printf("| case | total | command median / p95 ms | SQLite same SQL median / p95 ms | ratio |\n");
  std::printf("|---|---|---|---|---|\n");
  const char* only = std::getenv("PARLIVO_BENCH_CASE");
  for (const Case& c : cases) {
    if (only && !std::strstr(c.name, only)) continue;
    Invoke inv;
    inv.command = "list_contacts";
    inv.args = {{"query", c.query}};
    int64_t total = -1;
    auto call = [&] {
      CommandOutcome out = invoke_command(ctx, inv);
      std::string body = out.value.dump();
      if (out.kind != CommandOutcome::Kind::Ok) throw std::runtime_error(body + out.text);
      total = out.value["total"].get<int64_t>();
    };
    call();  // warm both caches once
    std::vector<std::string> statements = traced(state, call);
    if (std::getenv("PARLIVO_BENCH_SHOW_SQL"))
      for (const auto& st : statements) std::fprintf(stderr, "%s;\n", st.c_str());
    SqlRunner runner(lib);
    runner.run(statements);
    std::vector<double> cmd, sql;
    for (int i = 0; i < runs; ++i) {
      auto t0 = Steady::now();
      call();
      cmd.push_back(ms_since(t0));
      t0 = Steady::now();
      runner.run(statements);
      sql.push_back(ms_since(t0));
    }
    Stats a = stats(cmd), b = stats(sql);
    std::printf("| %s | %lld | %.1f / %.1f | %.1f / %.1f | %.2f |\n", c.name, static_cast<long long>(total), a.median,
                a.p95, b.median, b.p95, b.median > 0 ? a.median / b.median : 0);
    std::fflush(stdout);
  }
  sqlite3_close(lib);
  return 0;
}
