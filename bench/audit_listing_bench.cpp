// The audit log listing over 200,000 rows: one page by category (first and a
// deep page), all categories, category plus a text search, and a date range.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "application/core/app_state.h"
#include "application/audit/audit_service.h"
#include "common/uuid.h"
#include "infrastructure/database/open_database.h"
#include "support/bench_db.h"

namespace {

// Row count; events are spaced 1,000 ms apart, so they span 200,000,000 ms.
constexpr int kRows = 200'000;
// Fixed time in milliseconds for the first event.
constexpr int64_t kStart = 1'700'000'000'000;

// Seeded once through log(), before any timed loop. The clock is set to kStart + 200,000,000, one
// second after the last event at kStart + 199,999,000.
struct AuditLog {
  BenchDir dir;
  std::unique_ptr<AppState> state;

  AuditLog() {
    auto clock = std::make_shared<ManualClock>(kStart + int64_t{kRows} * 1000);
    auto conn = open_database((dir.path / "parlivo.db").string(), clock->now_ms());
    if (!conn.ok()) throw std::runtime_error(conn.error().display());
    state = std::make_unique<AppState>(std::move(conn).value(), clock, nullptr, nullptr,
                                       AppPaths{dir.path, dir.path, dir.path});
    // Ten event and entity type pairs, picked with i % 10, so each pair gets 20,000 rows. The
    // entity type "contact" appears in two pairs, "messaging_account" in two others.
    const char* kinds[][2] = {{"contact.updated", "contact"},       {"campaign.finalized", "campaign"},
                              {"consent.recorded", "consent"},      {"tag.saved", "tag"},
                              {"security.app_lock.locked", "privacy_settings"},
                              {"messaging_account.created", "messaging_account"},
                              {"sending_health.campaigns_paused", "messaging_account"},
                              {"note.created", "contact"},          {"job.paused", "job"},
                              {"export.queued", "export_job"}};
    auto filled = state->db.with([&](Connection& c) {
      Transaction tx(c);
      // Prepared once and reset after each row, so 200,000 inserts reuse a single compiled
      // statement.
      Statement ins = c.prepare(
          "INSERT INTO audit_events(id, workspace_id, event_type, entity_type, entity_id, actor_type, occurred_at, "
          "summary_json_redacted) VALUES (?1, 'local', ?2, ?3, ?4, 'local_user', ?5, ?6)");
      for (int i = 0; i < kRows; ++i) {
        const auto& k = kinds[i % 10];
        // Entity ids run from entity-0 to entity-199999. Every row shares the same redacted
        // summary JSON.
        ins.bind_all(new_uuid_v7(), k[0], k[1], "entity-" + std::to_string(i), kStart + static_cast<int64_t>(i) * 1000,
                     R"({"count":3,"format":"csv","label":"x"})");
        ins.run();
        ins.reset();
      }
      tx.commit();
      c.exec("ANALYZE");
    });
    if (!filled.ok()) throw std::runtime_error(filled.error().display());
  }
};

AuditLog& log() {
  static AuditLog l;
  return l;
}

// On a failed list, SkipWithError ends the case, so no timing is reported for a broken query.
void run(benchmark::State& st, const AuditQuery& q) {
  AuditLog& l = log();
  for (auto _ : st) {
    auto page = AuditService::list(*l.state, q);
    if (!page.ok()) return st.SkipWithError(page.error().display().c_str());
    benchmark::DoNotOptimize(page.value().total);
  }
}

void BM_AuditListCategoryFirstPage(benchmark::State& st) {
  AuditQuery q;
  q.category = "contact";
  run(st, q);
}
BENCHMARK(BM_AuditListCategoryFirstPage)->Unit(benchmark::kMillisecond);

void BM_AuditListCategoryPage100(benchmark::State& st) {
  AuditQuery q;
  q.category = "contact";
  // A deep page; the offset it reaches depends on the page size AuditQuery defaults to.
  q.page = 100;
  run(st, q);
}
BENCHMARK(BM_AuditListCategoryPage100)->Unit(benchmark::kMillisecond);

void BM_AuditListAllFirstPage(benchmark::State& st) { run(st, AuditQuery{}); }
BENCHMARK(BM_AuditListAllFirstPage)->Unit(benchmark::kMillisecond);

void BM_AuditListCategoryAndSearch(benchmark::State& st) {
  AuditQuery q;
  q.category = "security";
  // Pairs a category with text that is a prefix of entity ids such as entity-19 and entity-190
  // through entity-199999.
  q.search = "entity-19";
  run(st, q);
}
BENCHMARK(BM_AuditListCategoryAndSearch)->Unit(benchmark::kMillisecond);

void BM_AuditListCategoryInDateRange(benchmark::State& st) {
  AuditQuery q;
  q.category = "campaign";
  // From kStart + 50,000,000 to kStart + 60,000,000 ms covers rows i = 50,000 to 60,000, about
  // 10,000 events before the category filter.
  q.from_at = kStart + int64_t{50000000};
  q.to_at = kStart + int64_t{60000000};
  run(st, q);
}
BENCHMARK(BM_AuditListCategoryInDateRange)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
