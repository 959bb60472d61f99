// Consent checks over a large workspace: the per-recipient exclusion check as
// audience evaluation runs it, the send loop's locked single check, and the
// dashboard read.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "application/core/app_state.h"
#include "application/consent/consent_service.h"
#include "application/consent/exclusion.h"
#include "common/uuid.h"
#include "infrastructure/database/open_database.h"

namespace {

// Builds a destination from an index; for example, i = 42 gives +60110000042. Suppression entries,
// consent records and queries all use it, so their destinations line up.
std::string phone(int64_t i) { return "+601" + std::to_string(10000000 + i); }

// contacts records the size the workspace was built for, and workspace() compares against it.
struct Workspace {
  std::filesystem::path dir;
  std::unique_ptr<AppState> state;
  int64_t contacts = 0;

  // Consent cycles unknown, opted_in, opted_out with i % 3. Every tenth contact's phone is
  // suppressed, and every fourth has an opted_in record; for example, i = 20 has both.
  explicit Workspace(int64_t n) : contacts(n) {
    dir = std::filesystem::temp_directory_path() / ("parlivo-bench-" + new_uuid_v7());
    std::filesystem::create_directories(dir);
    auto clock = std::make_shared<ManualClock>(1'765'000'000'000);
    auto conn = open_database((dir / "parlivo.db").string(), clock->now_ms());
    if (!conn.ok()) throw std::runtime_error(conn.error().display());
    state = std::make_unique<AppState>(std::move(conn).value(), clock, nullptr, nullptr, AppPaths{dir, dir, dir});
    auto filled = state->db.with([&](Connection& c) {
      Transaction tx(c);
      c.execute(
          "INSERT INTO messaging_accounts(id, workspace_id, display_name, transport_type, connection_state, "
          "created_at, updated_at) VALUES ('acc', 'local', 'Sales', 'meta_cloud', 'connected', 1, 1)");
      Statement contact = c.prepare(
          "INSERT INTO contacts(id, workspace_id, display_name, consent_state, created_at, updated_at) "
          "VALUES (?1, 'local', ?2, ?3, 1, 1)");
      Statement suppression = c.prepare(
          "INSERT INTO suppression_entries(id, account_id, normalized_destination, reason, source, created_at, "
          "updated_at) VALUES (?1, 'acc', ?2, 'do_not_contact', 'manual', ?3, ?3)");
      Statement record = c.prepare(
          "INSERT INTO consent_records(id, contact_id, account_id, normalized_destination, state, source, "
          "recorded_at) VALUES (?1, ?2, 'acc', ?3, 'opted_in', 'import', ?4)");
      static const char* kStates[] = {"unknown", "opted_in", "opted_out"};
      for (int64_t i = 0; i < n; ++i) {
        std::string id = "c" + std::to_string(i);
        contact.bind_all(id, id, kStates[i % 3]).run();
        contact.reset();
        if (i % 10 == 0) {
          suppression.bind_all("s" + std::to_string(i), phone(i), i).run();
          suppression.reset();
        }
        if (i % 4 == 0) {
          record.bind_all("r" + std::to_string(i), id, phone(i), i).run();
          record.reset();
        }
      }
      tx.commit();
    });
    if (!filled.ok()) throw std::runtime_error(filled.error().display());
  }
  ~Workspace() {
    state.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// Keeps one workspace at a time. A case whose argument differs from the current size rebuilds it
// and destroys the old one. This happens before the timed loop, but each switch between 10,000 and
// 100,000 pays for a full reseed.
Workspace& workspace(int64_t n) {
  static std::unique_ptr<Workspace> w;
  if (!w || w->contacts != n) w = std::make_unique<Workspace>(n);
  return *w;
}

// Judges every contact of the workspace under one lock, as audience evaluation does.
void BM_ExclusionOverAudience(benchmark::State& bs) {
  Workspace& w = workspace(bs.range(0));
  for (auto _ : bs) {
    auto excluded = w.state->db.with([&](Connection& c) {
      // One ExclusionCheck serves the whole pass on the same locked connection.
      ExclusionCheck check(c);
      int64_t count = 0;
      for (int64_t i = 0; i < w.contacts; ++i) {
        if (check.reason(ExclusionQuestion{"acc", phone(i), "c" + std::to_string(i), "exclude"})) ++count;
      }
      return count;
    });
    benchmark::DoNotOptimize(excluded.value());
  }
  // Reports contacts judged per second across all iterations.
  bs.SetItemsProcessed(bs.iterations() * bs.range(0));
}
BENCHMARK(BM_ExclusionOverAudience)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The send loop's check: one lock and two lookups per recipient.
void BM_DestinationExclusionOne(benchmark::State& bs) {
  Workspace& w = workspace(bs.range(0));
  int64_t i = 0;
  for (auto _ : bs) {
    auto r = destination_exclusion(*w.state, ExclusionQuestion{"acc", phone(i), "c" + std::to_string(i), "warn"});
    benchmark::DoNotOptimize(r.ok());
    // 7919 shares no factor with 100,000, so the index visits every contact once before repeating,
    // jumping around the table: 0, 7919, 15838, and so on.
    i = (i + 7919) % w.contacts;
  }
}
BENCHMARK(BM_DestinationExclusionOne)->Arg(100'000)->Unit(benchmark::kMicrosecond);

void BM_ConsentDashboard(benchmark::State& bs) {
  Workspace& w = workspace(bs.range(0));
  for (auto _ : bs) {
    auto d = ConsentService::dashboard(*w.state, ConsentDashboardQuery{1, 50, true});
    benchmark::DoNotOptimize(d.ok());
  }
}
BENCHMARK(BM_ConsentDashboard)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
