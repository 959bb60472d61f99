// The job queue under load: jobs per second through the worker with a no-op
// executor (claim + finish per job), and list_jobs / bootstrap_app latency on a
// file with 100,000 jobs and 100,000 contacts. The sqlite3 shell running the
// same SQL on the same file is reported as the reference.
#include <benchmark/benchmark.h>

#include "application/background/queue_worker.h"
#include "application/jobs/job_rows.h"
#include "application/jobs/job_service.h"
#include "application/recovery/recovery_service.h"
#include "application/service/start_snapshot.h"
#include "infrastructure/database/open_database.h"
#include "infrastructure/platform_preferences/xdg_platform_preference_service.h"
#include "infrastructure/secure_storage/memory_secret_store.h"
#include "modules/module_registry.h"
#include "support/bench_db.h"

namespace {

constexpr int64_t kNow = 1'700'000'000'000;

// Returns null when the database does not open, so callers must check before use.
std::unique_ptr<AppState> make_state(const std::filesystem::path& dir) {
  auto conn = open_database((dir / "parlivo.db").string(), kNow);
  if (!conn.ok()) return nullptr;
  AppPaths paths{dir, dir / "cache", dir};
  auto state = std::make_unique<AppState>(
      std::move(conn).value(), std::make_shared<SystemClock>(), std::make_shared<MemorySecretStore>(),
      std::make_shared<XdgPlatformPreferenceService>(dir / "autostart", "parlivo", nullptr), paths);
  install_modules(*state);
  return state;
}

// Enqueues n jobs in one transaction. Job i is created at kNow − i, so later jobs are older. Types
// cycle every 5 jobs and statuses every 7, so with mixed statuses all 35 type/status pairs occur.
// Out of each 7 jobs, 3 are completed and 1 each is failed, cancelled, pending and paused. No job
// is left running.
void add_jobs(AppState& s, int n, bool mixed_statuses) {
  (void)s.db.with([&](Connection& c) {
    Transaction tx(c);
    static const char* types[] = {"campaign_send", "contact_import", "data_export", "backup", "retention"};
    static const char* statuses[] = {"completed", "completed", "completed", "failed", "cancelled", "pending", "paused"};
    for (int i = 0; i < n; ++i) {
      jobs::NewJob j;
      j.job_type = types[i % 5];
      std::string id = jobs::enqueue(c, s.jobs, j, kNow - i);
      if (mixed_statuses) c.execute("UPDATE jobs SET status=?1 WHERE id=?2", std::string(statuses[i % 7]), id);
    }
    tx.commit();
  });
}

void BM_WorkerDrain10kNoOpJobs(benchmark::State& state) {
  BenchDir dir;
  auto app = make_state(dir.path);
  if (!app) return state.SkipWithError("database did not open");
  // Each registered job type gets an executor that completes at once, so the drain measures only
  // claiming and finishing.
  for (const std::string& t : app->jobs.names())
    app->jobs.add(t, jobs::make_executor([](AppState&, jobs::JobContext&) { return jobs::JobOutcome::completed(); }));
  jobs::QueueWorker worker(*app, jobs::new_worker_id());
  int64_t ran = 0;
  for (auto _ : state) {
    // Enqueueing is left out of the timing. Only the drain is measured.
    state.PauseTiming();
    add_jobs(*app, 10'000, false);
    state.ResumeTiming();
    while (worker.run_pass() == jobs::QueueWorker::PassResult::RanJob) ++ran;
  }
  // ran counts every job the worker ran over all iterations. With Iterations(3) that is 30,000,
  // which the library turns into items per second.
  state.SetItemsProcessed(ran);
}
BENCHMARK(BM_WorkerDrain10kNoOpJobs)->Unit(benchmark::kMillisecond)->Iterations(3);

// Fills a database once with 100,000 jobs of mixed statuses and 100,000 contacts, then runs
// startup recovery on it. The benchmarks below query that state.
struct BigFile {
  BenchDir dir;
  std::unique_ptr<AppState> app;
  std::string path;
  BigFile() {
    app = make_state(dir.path);
    path = (dir.path / "parlivo.db").string();
    add_jobs(*app, 100'000, true);
    (void)app->db.with([](Connection& c) { generate_contacts(c, 100'000, kNow); });
    (void)recovery::RecoveryService::run_startup(*app);
  }
};

BigFile& big() {
  // Built on first use and shared by every benchmark below, so the build happens once and before
  // any timed loop.
  static BigFile f;
  return f;
}

void BM_ListJobs100k(benchmark::State& state) {
  auto& f = big();
  jobs::JobQuery q;
  q.page = 1;
  q.page_size = 50;
  // Arg(1) filters the list to failed jobs. Arg(0) lists every job.
  if (state.range(0)) q.status = "failed";
  for (auto _ : state) {
    auto r = jobs::JobService::list(*f.app, q);
    if (!r.ok()) return state.SkipWithError(r.error().display().c_str());
    benchmark::DoNotOptimize(r.value().total);
  }
  // The shell SQL repeats the list's three queries: the count, the first page of 50 and the status
  // totals. The filter matches the benchmark's argument.
  std::string filter = state.range(0) ? " AND j.status='failed'" : "";
  std::string sql =
      "SELECT count(*) FROM jobs j WHERE j.workspace_id='local'" + filter + "; SELECT " + jobs::kJobColumns +
      " FROM jobs j WHERE j.workspace_id='local'" + filter +
      " ORDER BY CASE j.status WHEN 'running' THEN 0 WHEN 'pending' THEN 1 WHEN 'paused' THEN 2 WHEN 'failed' THEN 3 "
      "ELSE 4 END,j.priority DESC,j.updated_at DESC,j.id LIMIT 50 OFFSET 0; SELECT sum(status IN "
      "('pending','running','paused')),sum(status='pending'),sum(status='running'),sum(status='paused'),"
      "sum(status='failed'),sum(status='completed') FROM jobs WHERE workspace_id='local';";
  state.counters["sqlite3_shell_ms"] = time_shell_ms("sqlite3 '" + f.path + "' \"" + sql + "\" > /dev/null");
  // The shell's time for a trivial query, to weigh how much of sqlite3_shell_ms is just starting
  // the shell.
  state.counters["sqlite3_startup_ms"] = time_shell_ms("sqlite3 '" + f.path + "' 'SELECT 1;' > /dev/null");
}
BENCHMARK(BM_ListJobs100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Bootstrap100k(benchmark::State& state) {
  auto& f = big();
  for (auto _ : state) {
    auto r = ApplicationService::bootstrap(*f.app);
    if (!r.ok()) return state.SkipWithError(r.error().display().c_str());
    benchmark::DoNotOptimize(r.value().counts.contacts);
  }
  // The same reads, given to the shell as one script: recovery's latest-run query, then workspace,
  // preferences and the three counts.
  std::string sql = std::string(recovery::kLatestRunSql) +
                    "; SELECT name FROM workspaces WHERE id='local'; SELECT value_json FROM app_settings WHERE workspace_id='local' AND key='preferences';"
                    " SELECT count(*) FROM contacts WHERE archived_at IS NULL AND deleted_at IS NULL;"
                    " SELECT count(*) FROM campaigns WHERE archived_at IS NULL AND status IN "
                    "('scheduled','running','paused'); SELECT count(*) FROM campaign_recipients WHERE "
                    "status='failed' AND coalesce(sent_at,0)>=0;";
  state.counters["sqlite3_shell_ms"] = time_shell_ms("sqlite3 '" + f.path + "' \"" + sql + "\" > /dev/null");
}
BENCHMARK(BM_Bootstrap100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
