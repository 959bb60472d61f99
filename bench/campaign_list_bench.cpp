// The campaigns page's 2-second poll: list_campaigns, first 25, over 25
// campaigns that each have a 50,000-recipient snapshot (1.25 M rows) with
// exclusions and error codes. For comparison, the same page with its counts
// and last error computed by scanning each snapshot.
#include <benchmark/benchmark.h>

#include <memory>

#include "application/campaigns/campaign_service.h"
#include "application/core/app_state.h"
#include "common/uuid.h"
#include "infrastructure/database/open_database.h"
#include "support/bench_db.h"

namespace {

// 25 campaigns × 50,000 recipients gives the 1.25 M snapshot rows.
constexpr int kCampaigns = 25;
constexpr int kRecipients = 50'000;
// Exclusions per campaign, 50,000 in total.
constexpr int kExclusions = 2'000;
constexpr int64_t kStart = 1'700'000'000'000;

// Seeded once through snapshots() and shared by both cases, so both read identical data.
struct Snapshots {
  BenchDir dir;
  std::unique_ptr<AppState> state;

  Snapshots() {
    auto clock = std::make_shared<ManualClock>(kStart);
    auto conn = open_database((dir.path / "parlivo.db").string(), clock->now_ms());
    if (!conn.ok()) throw std::runtime_error(conn.error().display());
    state = std::make_unique<AppState>(std::move(conn).value(), clock, nullptr, nullptr,
                                       AppPaths{dir.path, dir.path, dir.path});
    // Picked with i % 6: three in six recipients are acknowledged, and one each is failed, pending
    // and ambiguous.
    const char* statuses[] = {"acknowledged", "acknowledged", "failed", "pending", "ambiguous", "acknowledged"};
    auto filled = state->db.with([&](Connection& c) {
      Transaction tx(c);
      c.execute(
          "INSERT INTO messaging_accounts(id, workspace_id, display_name, transport_type, connection_state, "
          "created_at, updated_at) VALUES ('acc', 'local', 'Shop', 'meta_cloud', 'connected', 1, 1)");
      // Each statement is prepared once and reset after every run, so all 1.3 M inserts reuse four
      // compiled statements.
      Statement camp = c.prepare(
          "INSERT INTO campaigns(id, workspace_id, account_id, name, status, message_body, created_at, updated_at) "
          "VALUES (?1, 'local', 'acc', ?2, 'completed', 'Hello', ?3, ?3)");
      Statement src = c.prepare(
          "INSERT INTO campaign_recipient_sources(id, campaign_id, source_type, source_definition_json, created_at) "
          "VALUES (?1, ?2, 'all_contacts', '{\"sourceType\":\"all_contacts\"}', ?3)");
      Statement rec = c.prepare(
          "INSERT INTO campaign_recipients(id, campaign_id, destination_normalized, consent_snapshot, status, "
          "last_error_code, snapshot_at, final_checked_at) VALUES (?1, ?2, ?3, 'opted_in', ?4, ?5, ?6, ?7)");
      Statement exc = c.prepare(
          "INSERT INTO campaign_snapshot_exclusions(id, campaign_id, destination_normalized, reason, created_at) "
          "VALUES (?1, ?2, ?3, 'opted_out', ?4)");
      for (int k = 0; k < kCampaigns; ++k) {
        std::string id = new_uuid_v7();
        // Campaign k is stamped kStart + k × 1,000 ms, so created_at and updated_at differ between
        // campaigns.
        int64_t at = kStart + k * 1000;
        camp.bind_all(id, "Campaign " + std::to_string(k), at).run();
        camp.reset();
        src.bind_all(new_uuid_v7(), id, at).run();
        src.reset();
        for (int i = 0; i < kRecipients; ++i) {
          const char* status = statuses[i % 6];
          // Tests only leading letters: 'f' marks failed, and "am" marks ambiguous as opposed to
          // acknowledged. Those rows get the code RECIPIENT_REJECTED and a final_checked_at 5 ms
          // after snapshot_at; the others get NULL for both.
          bool error = status[0] == 'f' || (status[0] == 'a' && status[1] == 'm');
          // Destinations +60110000000 upward repeat in every campaign. snapshot_at rises with i,
          // so later recipients are newer.
          rec.bind_all(new_uuid_v7(), id, "+601" + std::to_string(10'000'000 + i), status,
                       error ? std::optional<std::string>("RECIPIENT_REJECTED") : std::nullopt, at + i,
                       error ? std::optional<int64_t>(at + i + 5) : std::nullopt);
          rec.run();
          rec.reset();
        }
        for (int i = 0; i < kExclusions; ++i) {
          // Exclusions use +609 numbers, so they never match a recipient's +601 destination.
          exc.bind_all(new_uuid_v7(), id, "+609" + std::to_string(10'000'000 + i), at).run();
          exc.reset();
        }
      }
      tx.commit();
      c.exec("ANALYZE");
    });
    if (!filled.ok()) throw std::runtime_error(filled.error().display());
  }
};

Snapshots& snapshots() {
  static Snapshots s;
  return s;
}

void BM_ListCampaignsFirst25(benchmark::State& st) {
  Snapshots& s = snapshots();
  campaigns::CampaignQuery q{1, 25, std::nullopt};
  for (auto _ : st) {
    auto page = CampaignService::list(*s.state, q);
    if (!page.ok()) return st.SkipWithError(page.error().display().c_str());
    // Skips instead of timing if the page is not all 25 campaigns, or if the first campaign does
    // not report 50,000 recipients.
    if (page.value().data.size() != kCampaigns || page.value().data[0].total_recipients != kRecipients)
      return st.SkipWithError("unexpected page");
    benchmark::DoNotOptimize(page.value().total);
  }
}
BENCHMARK(BM_ListCampaignsFirst25)->Unit(benchmark::kMillisecond);

// The same page with each campaign's counts taken from its snapshot rows.
void BM_ListCampaignsFirst25CountingSnapshots(benchmark::State& st) {
  Snapshots& s = snapshots();
  for (auto _ : st) {
    // Five correlated subqueries per campaign each read that campaign's snapshot or exclusion
    // rows. The last subquery orders error rows by coalesce(final_checked_at, snapshot_at) to find
    // the most recent code.
    auto n = s.state->db.read([](Connection& c) {
      Statement q = c.prepare(
          "SELECT c.id, (SELECT count(*) FROM campaign_recipients r WHERE r.campaign_id = c.id), "
          "(SELECT count(*) FROM campaign_recipients r WHERE r.campaign_id = c.id AND r.status = 'acknowledged'), "
          "(SELECT count(*) FROM campaign_recipients r WHERE r.campaign_id = c.id AND r.status IN ('failed','ambiguous')), "
          "(SELECT count(*) FROM campaign_snapshot_exclusions x WHERE x.campaign_id = c.id), "
          "(SELECT r.last_error_code FROM campaign_recipients r WHERE r.campaign_id = c.id AND r.last_error_code IS NOT NULL "
          " ORDER BY coalesce(r.final_checked_at, r.snapshot_at) DESC, r.id DESC LIMIT 1) "
          "FROM campaigns c WHERE c.workspace_id = 'local' AND c.archived_at IS NULL "
          "ORDER BY c.updated_at DESC, c.id LIMIT 25");
      // Adds up the total-recipient column, 25 × 50,000 = 1,250,000. The result is handed to
      // DoNotOptimize so the query's output is actually consumed.
      int64_t rows = 0;
      while (q.step()) rows += q.i64(1);
      return rows;
    });
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_ListCampaignsFirst25CountingSnapshots)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
