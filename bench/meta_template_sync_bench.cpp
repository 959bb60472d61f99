// WhatsApp template synchronisation of 10,000 templates from the fake Graph
// API (100 pages): the first run inserts every template, the second updates
// them. Besides the wall time of a run, a probe thread takes the connection
// lock every 0.2 ms and reports the longest it had to wait, which is how long
// the run held the writer lock (its one transaction).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/messaging_setup.h"
#include "application/core/app_state.h"
#include "application/meta_template_sync/meta_template_sync_service.h"
#include "common/uuid.h"
#include "fake_graph_api.h"
#include "infrastructure/database/open_database.h"
#include "infrastructure/secure_storage/memory_secret_store.h"

namespace {

// Fixed clock value in milliseconds, used both for the database open and for the ManualClock.
constexpr int64_t kNow = 1'765'000'000'000;
constexpr const char* kToken = "EAAG-bench-token-0123456789";
constexpr int kTemplates = 10'000;

// Template i has id 1,000,000,000 + i and name template_i. Odd i is MARKETING and even i is
// UTILITY. Each template carries a header, a body with named placeholders, a footer and two
// buttons, so every sync parses full components.
nlohmann::json listed(int i) {
  nlohmann::json t = graph_template(std::to_string(1'000'000'000 + i), "template_" + std::to_string(i), "en_US",
                                    "APPROVED", i % 2 ? "MARKETING" : "UTILITY");
  t["components"] = nlohmann::json::array(
      {{{"type", "HEADER"}, {"format", "TEXT"}, {"text", "Order {{1}}"}},
       {{"type", "BODY"}, {"text", "Hi {{first_name}}, your order {{order_no}} ships today. Thank you for shopping."}},
       {{"type", "FOOTER"}, {"text", "Acme Store"}},
       {{"type", "BUTTONS"},
        {"buttons", nlohmann::json::array({{{"type", "URL"}, {"text", "Track"}, {"url", "https://acme.example/t/{{1}}"}},
                                           {{"type", "QUICK_REPLY"}, {"text", "Thanks"}}})}}});
  return t;
}

// A fresh database in a unique directory, with messaging installed against the fake API, one
// account row and stored credentials. The fake already holds all 10,000 templates.
struct SyncWorkspace {
  FakeGraphApi api;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("parlivo-bench-" + new_uuid_v7());
  std::unique_ptr<AppState> state;
  std::string account = "acc-bench";

  SyncWorkspace() {
    std::filesystem::create_directories(dir);
    api.record = false;
    api.accept_token(kToken);
    std::vector<nlohmann::json> all;
    all.reserve(kTemplates);
    for (int i = 0; i < kTemplates; ++i) all.push_back(listed(i));
    api.set_templates(std::move(all));
    auto conn = open_database((dir / "parlivo.db").string(), kNow);
    if (!conn.ok()) throw std::runtime_error("database did not open");
    AppPaths paths{dir, dir, dir};
    state = std::make_unique<AppState>(std::move(conn).value(), std::make_shared<ManualClock>(kNow),
                                       std::make_shared<MemorySecretStore>(), nullptr, paths);
    if (!install_messaging(*state, GraphBase{api.base() + "/", true}).ok())
      throw std::runtime_error("messaging did not install");
    // The account row uses the same id as the credentials and the sync input.
    state->db.connection_unlocked().execute(
        "INSERT INTO messaging_accounts(id,workspace_id,display_name,transport_type,connection_state,created_at,"
        "updated_at) VALUES(?1,'local','Bench','meta_cloud','connected',?2,?2)",
        account, kNow);
    TransportCredentials creds{"1234567", "7654321", "v24.0", SecretText(kToken)};
    if (!state->transports->adapter("meta_cloud")->configure_account(account, creds).ok())
      throw std::runtime_error("credentials were not stored");
  }
  ~SyncWorkspace() {
    state.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // A failed sync throws rather than returning, so an error stops the benchmark instead of being
  // timed.
  MetaTemplateSyncResult sync() {
    auto r = MetaTemplateSyncService::sync(*state, SyncMetaTemplatesInput{account});
    if (!r.ok()) throw std::runtime_error("sync failed: " + r.error().display());
    return r.value();
  }
};

// Takes the writer lock over and over and keeps the longest wait.
class LockProbe {
 public:
  // thread_ is declared last, so state_, stopped_ and max_wait_ms_ are already initialised when
  // run() starts on the new thread.
  explicit LockProbe(AppState& state) : state_(state), thread_([this] { run(); }) {}
  ~LockProbe() { stop(); }
  // The exchange makes stop repeatable: only the first call joins, and later calls, including the
  // destructor's, just return the value. max_wait_ms_ is read after the join, so the probe thread
  // no longer writes it.
  double stop() {
    if (!stopped_.exchange(true)) thread_.join();
    return max_wait_ms_;
  }

 private:
  void run() {
    while (!stopped_) {
      auto t0 = std::chrono::steady_clock::now();
      (void)state_.db.with([](Connection&) {});
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (ms > max_wait_ms_) max_wait_ms_ = ms;
      // With a 200 µs pause between probes, a hold shorter than that can fall between two probes
      // and go unseen.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  AppState& state_;
  std::atomic<bool> stopped_{false};
  // Plain double: written only by the probe thread and read only after it has joined.
  double max_wait_ms_ = 0;
  std::thread thread_;
};

void report(benchmark::State& st, double lock_ms, const MetaTemplateSyncResult& r) {
  st.counters["lock_held_ms"] = lock_ms;
  st.counters["imported"] = r.imported;
  st.counters["updated"] = r.updated;
}

// The workspace, the probe and the reporting all run with timing paused, so only sync() is timed.
// stop() joins the probe before the result is recorded.
void BM_SyncFirstRunInserts(benchmark::State& st) {
  for (auto _ : st) {
    st.PauseTiming();
    SyncWorkspace w;
    LockProbe probe(*w.state);
    st.ResumeTiming();
    auto r = w.sync();
    st.PauseTiming();
    report(st, probe.stop(), r);
    st.ResumeTiming();
  }
}
// Real time is reported because the timed work includes HTTP traffic with the fake server and
// database writes.
BENCHMARK(BM_SyncFirstRunInserts)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first sync runs untimed and before the probe starts, so the timed second run finds every
// template already stored. The imported and updated counters show which path it took.
void BM_SyncSecondRunUpdates(benchmark::State& st) {
  for (auto _ : st) {
    st.PauseTiming();
    SyncWorkspace w;
    w.sync();
    LockProbe probe(*w.state);
    st.ResumeTiming();
    auto r = w.sync();
    st.PauseTiming();
    report(st, probe.stop(), r);
    st.ResumeTiming();
  }
}
BENCHMARK(BM_SyncSecondRunUpdates)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
