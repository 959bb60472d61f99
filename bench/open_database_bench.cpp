// Opening the database: a fresh file (migrations + seeds) and a file that holds
// 100,000 contacts (pragmas, migration check, seeds, quick_check). The sqlite3
// shell's own `PRAGMA quick_check` on the same file is reported as the reference.
#include <benchmark/benchmark.h>

#include <iostream>

#include "infrastructure/database/open_database.h"
#include "support/bench_db.h"

static void BM_OpenFreshDatabase(benchmark::State& state) {
  BenchDir dir;
  int i = 0;
  for (auto _ : state) {
    auto path = dir.path / ("fresh-" + std::to_string(i++) + ".db");
    auto conn = open_database(path.string(), 1'700'000'000'000);
    if (!conn.ok()) state.SkipWithError(conn.error().display().c_str());
  }
}
BENCHMARK(BM_OpenFreshDatabase)->Unit(benchmark::kMillisecond);

static void BM_ReopenDatabaseWith100kContacts(benchmark::State& state) {
  BenchDir dir;
  auto path = (dir.path / "big.db").string();
  {
    auto conn = open_database(path, 1'700'000'000'000);
    if (!conn.ok()) return state.SkipWithError(conn.error().display().c_str());
    generate_contacts(conn.value(), 100000, 1'700'000'000'000);
    conn->exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  for (auto _ : state) {
    auto conn = open_database(path, 1'700'000'000'000);
    if (!conn.ok()) state.SkipWithError(conn.error().display().c_str());
  }
  double shell = time_shell_ms("sqlite3 '" + path + "' 'PRAGMA quick_check;' > /dev/null");
  state.counters["sqlite3_quick_check_ms"] = shell;
}
BENCHMARK(BM_ReopenDatabaseWith100kContacts)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
