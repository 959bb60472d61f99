// The reports page: list_campaign_reports, page 1 of 25, over 10 finished
// campaigns that each have a 50,000-recipient snapshot with attempts and
// error codes (PARLIVO_BENCH_RECIPIENTS sets the snapshot size). The first
// call runs on a database just opened, with empty page caches, as after the
// application starts; then the median of 50 calls. Through the command
// surface (gate, dispatcher, argument reader, JSON answer). Then one
// campaign's report (get_campaign_report, summary and the first page of 100
// recipients), first call on a database opened afresh and the median of 50;
// the same for its summary alone.
// For comparison, the list page's figures counted from each snapshot's rows,
// on a database opened afresh too.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "application/campaign_reports/campaign_reports.h"
#include "application/core/app_state.h"
#include "commands/registry.h"
#include "infrastructure/database/open_database.h"
#include "infrastructure/secure_storage/memory_secret_store.h"
#include "modules/module_registry.h"
#include "support/bench_commands.h"
#include "support/bench_db.h"

namespace {

// Fixed clock time in milliseconds; campaigns are stamped one day (86,400,000 ms) before it.
constexpr int64_t kNow = 1'765'000'000'000;
constexpr int kCampaigns = 10;

// Each Open makes its own AppState on the same file. Building a new one starts with an empty
// connection cache, which is how the cold first calls are produced. The destructor releases ctx
// before the state it refers to.
struct Open {
  std::unique_ptr<AppState> state;
  std::unique_ptr<CommandContext> ctx;

  explicit Open(const std::filesystem::path& dir) {
    auto conn = open_database((dir / "parlivo.db").string(), kNow);
    if (!conn.ok()) throw std::runtime_error(conn.error().display());
    state = std::make_unique<AppState>(std::move(conn).value(), std::make_shared<ManualClock>(kNow),
                                       std::make_shared<MemorySecretStore>(), nullptr, AppPaths{dir, dir, dir});
    install_modules(*state);
    ctx = std::make_unique<CommandContext>(CommandContext{*state, ShellServices{}, nullptr});
  }
  ~Open() {
    ctx.reset();
    state.reset();
  }

  ojson call(const std::string& command, const ojson& args) { return bench_call(*ctx, command, args); }
};

// Fills an empty database once. All inserts share one transaction, and a failure throws.
void fill(Open& w, int recipients) {
  auto filled = w.state->db.with([&](Connection& c) {
    Transaction tx(c);
    c.execute(
        "INSERT INTO messaging_accounts(id, workspace_id, display_name, transport_type, connection_state,"
        " created_at, updated_at) VALUES ('acc', 'local', 'Sales', 'meta_cloud', 'connected', 1, 1)");
    // Inserts camp00 to camp09, one millisecond apart, each completed 1,000 ms after it started.
    c.execute(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1)"
        " INSERT INTO campaigns(id, workspace_id, account_id, name, status, message_body, created_at, updated_at,"
        " started_at, completed_at) SELECT printf('camp%02d', i), 'local', 'acc', 'Campaign ' || i, 'completed',"
        " 'Hi', ?2 + i, ?2 + i, ?2 + i, ?2 + i + 1000 FROM n",
        kCampaigns - 1, kNow - 86'400'000);
    // The cross join gives every campaign the same recipients. Status is picked with i % 10: 0
    // failed, 1 ambiguous, 2 pending, otherwise acknowledged, so 50,000 rows give 5,000 each of
    // the first three and 35,000 acknowledged. Codes go only where i % 10 < 2, as E + i % 40,
    // which yields eight distinct codes: E0, E1, E10, E11, E20, E21, E30 and E31.
    c.execute(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1)"
        " INSERT INTO campaign_recipients(id, campaign_id, destination_normalized, consent_snapshot, status,"
        " attempt_count, last_error_code, display_name, snapshot_at)"
        " SELECT printf('r%02d-%06d', k.rowid, n.i), k.id, '+6012' || (1000000 + n.i), 'opted_in',"
        " CASE n.i % 10 WHEN 0 THEN 'failed' WHEN 1 THEN 'ambiguous' WHEN 2 THEN 'pending' ELSE 'acknowledged' END,"
        " 1, CASE WHEN n.i % 10 < 2 THEN 'E' || (n.i % 40) END, 'Name ' || n.i, 1"
        " FROM campaigns k CROSS JOIN n",
        recipients - 1);
    // One attempt for each recipient of every campaign.
    c.execute(
        "INSERT INTO campaign_attempts(id, recipient_id, idempotency_key, attempt_number, outcome, attempted_at)"
        " SELECT 'a' || id, id, 'k' || id, 1, 'acknowledged', 1 FROM campaign_recipients");
    // Three finished runs per campaign.
    c.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3)"
        " INSERT INTO campaign_run_reports(id, campaign_id, run_number, status, completed_at)"
        " SELECT k.id || '-run' || n.i, k.id, n.i, 'completed', n.i FROM campaigns k CROSS JOIN n");
    tx.commit();
    c.exec("ANALYZE");
    // Folds the write-ahead log into the main file, so later opens do not begin by reading a large
    // log.
    c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  });
  if (!filled.ok()) throw std::runtime_error(filled.error().display());
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const char* env = std::getenv("PARLIVO_BENCH_RECIPIENTS");
  // atoi returns 0 for text that is not a number, and max turns that, or any negative value, into
  // 1 recipient.
  const int recipients = env ? std::max(1, std::atoi(env)) : 50'000;
  BenchDir dir;
  {
    Open w(dir.path);
    fill(w, recipients);
  }
  Open w(dir.path);  // reopened: empty page caches, as after start-up
  const ojson args = {{"query", {{"page", 1}, {"pageSize", 25}}}};
  auto start = std::chrono::steady_clock::now();
  // Times the first call on its own, apart from the 50 that follow.
  ojson first = w.call("list_campaign_reports", args);
  const double first_ms = ms_since(start);
  std::vector<double> times;
  for (int i = 0; i < 50; ++i) {
    start = std::chrono::steady_clock::now();
    ojson page = w.call("list_campaign_reports", args);
    times.push_back(ms_since(start));
  }
  // With 50 sorted samples, index 25 is taken as the median.
  std::sort(times.begin(), times.end());
  std::printf("list_campaign_reports, %d campaigns x %d recipients (page of 25)\n", kCampaigns, recipients);
  // Reads data[0], which assumes the page returned at least one campaign.
  std::printf("  entries %zu, first entry acknowledged %lld\n", first["data"].size(),
              static_cast<long long>(first["data"][0]["acknowledged"].get<int64_t>()));
  std::printf("  first call %8.2f ms\n  median     %8.2f ms\n  max        %8.2f ms\n", first_ms, times[times.size() / 2],
              times.back());

  // Campaign ids in the order the list answer gives them; ids[0] is the one reported on below.
  std::vector<std::string> ids;
  for (const auto& entry : first["data"]) ids.push_back(entry["campaign"]["id"]);

  {
    // A new Open, so this first report call starts on a connection that has not read anything yet.
    Open single(dir.path);
    const ojson one = {{"query", {{"campaignId", ids[0]}, {"page", 1}, {"pageSize", 100}}}};
    start = std::chrono::steady_clock::now();
    ojson report = single.call("get_campaign_report", one);
    const double single_first = ms_since(start);
    times.clear();
    for (int i = 0; i < 50; ++i) {
      start = std::chrono::steady_clock::now();
      single.call("get_campaign_report", one);
      times.push_back(ms_since(start));
    }
    std::sort(times.begin(), times.end());
    std::printf("get_campaign_report, one campaign of %d recipients (summary and a page of 100)\n", recipients);
    std::printf("  recipients %lld, failed %lld\n", static_cast<long long>(report["recipientTotal"].get<int64_t>()),
                static_cast<long long>(report["summary"]["failed"].get<int64_t>()));
    std::printf("  first call %8.2f ms\n  median     %8.2f ms\n", single_first, times[times.size() / 2]);
  }
  {
    // Calls report_summary directly, skipping the command surface. A failure throws instead of
    // timing a broken call.
    Open single(dir.path);
    start = std::chrono::steady_clock::now();
    if (!CampaignService::report_summary(*single.state, ids[0]).ok()) throw std::runtime_error("report_summary");
    const double summary_first = ms_since(start);
    times.clear();
    for (int i = 0; i < 50; ++i) {
      start = std::chrono::steady_clock::now();
      if (!CampaignService::report_summary(*single.state, ids[0]).ok()) throw std::runtime_error("report_summary");
      times.push_back(ms_since(start));
    }
    std::sort(times.begin(), times.end());
    std::printf("its summary alone\n  first call %8.2f ms\n  median     %8.2f ms\n", summary_first,
                times[times.size() / 2]);
  }

  Open fresh(dir.path);
  // For each campaign: counts by status, the attempt count, and the 25 most frequent error codes.
  // It sums every count so the results are consumed. The cached statements are reset after each
  // campaign so the next bind starts clean.
  auto count_page = [&] {
    auto counted = fresh.state->db.read([&](Connection& c) {
      int64_t sum = 0;
      for (const auto& id : ids) {
        Statement q = c.cached(
            "SELECT status, COUNT(*) FROM campaign_recipients WHERE campaign_id = ?1 GROUP BY status");
        q.bind(1, id);
        while (q.step()) sum += q.i64(1);
        q.reset();
        sum += c.scalar_cached("SELECT COUNT(*) FROM campaign_attempts WHERE campaign_id = ?1", id);
        Statement e = c.cached(
            "SELECT last_error_code, COUNT(*) AS n FROM campaign_recipients WHERE campaign_id = ?1"
            " AND last_error_code IS NOT NULL GROUP BY last_error_code ORDER BY n DESC, last_error_code LIMIT 25");
        e.bind(1, id);
        while (e.step()) sum += e.i64(1);
        e.reset();
      }
      return sum;
    });
    if (!counted.ok()) throw std::runtime_error(counted.error().display());
  };
  start = std::chrono::steady_clock::now();
  count_page();
  const double counted_first = ms_since(start);
  times.clear();
  // Only 10 repetitions here; the median is the element at index 5.
  for (int i = 0; i < 10; ++i) {
    start = std::chrono::steady_clock::now();
    count_page();
    times.push_back(ms_since(start));
  }
  std::sort(times.begin(), times.end());
  std::printf("the same page counting each snapshot\n  first call %8.2f ms\n  median     %8.2f ms\n", counted_first,
              times[times.size() / 2]);
  return 0;
}
