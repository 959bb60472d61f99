// create_contact latency on a book of 20,000 contacts, with contact sync off
// and with it on (live mode, one enabled peer). The saves go through the
// command gate while the queue worker runs, as in the application: with sync
// on, each save asks the worker for a pass, which then runs beside the next
// saves. Saves come one after another and, in a second run, 150 ms apart (a
// person saving one contact after the other), so that saves meet passes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include "application/background/queue_worker.h"
#include "application/contact_sync/contact_sync_service.h"
#include "application/contact_sync/sync_json_writer.h"
#include "application/core/app_state.h"
#include "commands/registry.h"
#include "infrastructure/database/open_database.h"
#include "modules/module_registry.h"
#include "support/bench_db.h"
#include "support/contact_book.h"

namespace cs = contact_sync;
namespace fs = std::filesystem;

namespace {
constexpr int64_t kContacts = 20000;
constexpr int64_t kNow = 1'765'000'000'000;
constexpr int kSaves = 40;

struct Stats {
  double median = 0, p95 = 0, max = 0;
};
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)], v.back()};
}

cs::Snapshot peer_snapshot(int n) {
  cs::Snapshot s;
  s.app_id = "tarnello";
  for (int i = 0; i < n; ++i) {
    cs::SnapshotEntry e;
    e.local_id = "t-" + std::to_string(i);
    e.sync_id = "sync-" + std::to_string(i);
    e.source_app = "tarnello";
    e.updated_at = 1000;
    e.contact.first_name = "Peer" + std::to_string(i);
    e.contact.last_name = "Person";
    e.contact.email = "peer" + std::to_string(i) + "@example.com";
    e.contact.phone = "+6019" + std::to_string(3000000 + i);
    e.contact.currency_code = "MYR";
    e.contact.consent = "opt_in";
    s.entries.push_back(std::move(e));
  }
  return s;
}

}  // namespace

int main() {
  BenchDir dir;
  auto conn = open_database((dir.path / "parlivo.db").string(), kNow);
  if (!conn.ok()) return 1;
  AppPaths paths{dir.path, dir.path, dir.path};
  paths.sync_root = dir.path / "sync";
  paths.application_dirs = {dir.path / "applications"};
  AppState state(std::move(conn).value(), std::make_shared<SystemClock>(), nullptr, nullptr, paths);
  install_modules(state);
  (void)state.db.with([](Connection& c) { generate_contact_book(c, kContacts, kNow); });
  fs::create_directories(dir.path / "applications");
  std::ofstream(dir.path / "applications" / "com.tolvane.tarnello.desktop") << "x";
  cs::SyncPlace place = cs::sync_place(state);

  QueueWorkerControl worker;
  worker.start(state);
  CommandContext ctx{state, ShellServices{}, &worker};
  int next = 0;
  auto save = [&] {
    Invoke inv;
    inv.command = "create_contact";
    ++next;
    inv.args = {{"input",
                 {{"firstName", "Bench"},
                  {"lastName", "Person " + std::to_string(next)},
                  {"displayName", ""},
                  {"email", "bench" + std::to_string(next) + "@example.com"},
                  {"phone", "+6017" + std::to_string(5000000 + next)},
                  {"lifetimeValueMinor", 0},
                  {"currencyCode", "MYR"},
                  {"consentState", "unknown"}}}};
    auto t0 = std::chrono::steady_clock::now();
    CommandOutcome out = invoke_command(ctx, inv);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (out.kind != CommandOutcome::Kind::Ok) {
      std::fprintf(stderr, "create_contact failed: %s%s\n", out.value.dump().c_str(), out.text.c_str());
      std::abort();
    }
    return ms;
  };
  auto line = [&](const char* name, int gap_ms) {
    std::vector<double> v;
    for (int i = 0; i < kSaves; ++i) {
      v.push_back(save());
      if (gap_ms) std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
    }
    Stats s = stats(v);
    std::printf("%-40s median %6.1f ms  p95 %6.1f ms  max %6.1f ms\n", name, s.median, s.p95, s.max);
    std::fflush(stdout);
  };

  std::printf("create_contact, %lld contacts, %d saves per line\n", static_cast<long long>(kContacts), kSaves);
  line("sync off, back to back", 0);
  line("sync off, 150 ms apart", 150);

  cs::Snapshot peer = peer_snapshot(1000);
  if (!cs::write_json(place.root, cs::snapshot_path(place, "tarnello"), cs::encode_snapshot(peer))) return 1;
  if (!cs::update(place, {"live", std::string("tarnello"), true})) return 1;
  if (!cs::run(state, false)) return 1;  // the first pass publishes the whole book
  line("sync on (live, 1 peer), back to back", 0);
  line("sync on (live, 1 peer), 150 ms apart", 150);
  // What one pass after a save costs the worker (and holds the lock for).
  auto t0 = std::chrono::steady_clock::now();
  (void)save();
  (void)cs::run(state, true);
  std::printf("%-40s %6.0f ms, lock held %5.0f ms\n", "one save and its pass",
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(),
              cs::last_lock_hold_us() / 1000.0);
  worker.shutdown();
  return 0;
}
