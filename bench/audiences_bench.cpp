// Campaign audiences over a 50,000-contact book (3 tags and 5 custom values
// per contact): the first preview_campaign of the process, then
// preview_campaign for all contacts with and without filters, a
// paste of 50,000 numbers and a weighted preview; get_campaign_report page 1
// over a 50,000-recipient snapshot. Every case runs through the command
// surface (gate, dispatcher, argument reader, JSON answer).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "application/core/app_state.h"
#include "commands/registry.h"
#include "common/uuid.h"
#include "infrastructure/database/open_database.h"
#include "infrastructure/secure_storage/memory_secret_store.h"
#include "modules/module_registry.h"
#include "support/bench_commands.h"

namespace {

// Fixed clock time in milliseconds. It goes both to open_database and to the ManualClock, so every
// run of every case sees the same current time.
constexpr int64_t kNow = 1'765'000'000'000;
// The recursive insert counts i from 0 while i < kContacts - 1, which yields contacts c000000
// through c049999. The paste case builds the same number of rows.
constexpr int kContacts = 50'000;

// Holds one seeded database and command context for every case in this file. workspace() builds it
// before any timed loop starts, so seeding never counts toward a measurement.
struct Workspace {
  std::filesystem::path dir;
  std::unique_ptr<AppState> state;
  std::unique_ptr<CommandContext> ctx;

  Workspace() {
    // A fresh UUID in the directory name keeps separate processes from sharing one database file.
    dir = std::filesystem::temp_directory_path() / ("parlivo-bench-" + new_uuid_v7());
    std::filesystem::create_directories(dir);
    auto conn = open_database((dir / "parlivo.db").string(), kNow);
    if (!conn.ok()) throw std::runtime_error(conn.error().display());
    state = std::make_unique<AppState>(std::move(conn).value(), std::make_shared<ManualClock>(kNow),
                                       std::make_shared<MemorySecretStore>(), nullptr, AppPaths{dir, dir, dir});
    install_modules(*state);
    // ctx holds a reference to *state, which is why the destructor releases ctx before state.
    ctx = std::make_unique<CommandContext>(CommandContext{*state, ShellServices{}, nullptr});
    // All rows go in under one transaction inside db.with. If any statement fails, filled carries
    // the error and the constructor throws instead of leaving a partly seeded workspace.
    auto filled = state->db.with([](Connection& c) {
      Transaction tx(c);
      c.execute("INSERT INTO messaging_accounts(id, workspace_id, display_name, transport_type, connection_state,"
                " created_at, updated_at) VALUES ('acc', 'local', 'Sales', 'meta_cloud', 'connected', 1, 1)");
      c.execute("INSERT INTO lead_sources(id, workspace_id, name, created_at) VALUES ('web', 'local', 'Web form', 1)");
      // Inserts ten tags, tag0 through tag9, which the contact_tags passes below draw from.
      c.execute(
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9)"
          " INSERT INTO tags(id, workspace_id, name, created_at) SELECT 'tag' || i, 'local', 'Tag ' || i, 1 FROM n");
      // Inserts five text fields, def0 to def4 with keys field0 to field4. The draft body reads
      // custom.field2 and the weighted variant C reads custom.field4.
      c.execute(
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4)"
          " INSERT INTO contact_custom_field_definitions(id, workspace_id, field_key, label, field_type, sort_order)"
          " SELECT 'def' || i, 'local', 'field' || i, 'Field ' || i, 'text', i FROM n");
      // printf('c%06d') keeps every id at seven characters, so substr(id, 2) later yields the
      // six-digit number. Consent cycles with i % 3: 0 opted_in, 1 unknown, 2 opted_out. Every
      // fifth contact has country 65, the rest 60. Every fourth contact has source 'web'.
      c.execute(
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1)"
          " INSERT INTO contacts(id, workspace_id, display_name, first_name, last_name, company, consent_state,"
          " preferred_language, country_code, source_id, created_at, updated_at)"
          " SELECT printf('c%06d', i), 'local', 'Contact ' || i, 'First' || i, 'Last' || i, 'Company ' || (i % 97),"
          " CASE i % 3 WHEN 0 THEN 'opted_in' WHEN 1 THEN 'unknown' ELSE 'opted_out' END,"
          " CASE i % 4 WHEN 0 THEN 'ms' ELSE 'en' END, CASE i % 5 WHEN 0 THEN '65' ELSE '60' END,"
          " CASE i % 4 WHEN 0 THEN 'web' ELSE NULL END, 1, 1 FROM n",
          kContacts - 1);
      // Each contact gets one primary phone built from its digits; for example, c000042 gets
      // +6012000042.
      c.execute(
          "INSERT INTO contact_identifiers(id, contact_id, identifier_type, raw_value, normalized_value, is_primary,"
          " created_at) SELECT 'i' || id, id, 'phone', '+6012' || substr(id, 2), '+6012' || substr(id, 2), 1, 1"
          " FROM contacts");
      // Three passes give contact n the tags (n)%10, (n+3)%10 and (n+6)%10, which are always three
      // different tags. For example, n = 7 gets tag7, tag0 and tag3.
      for (int k = 0; k < 3; ++k)
        c.execute("INSERT INTO contact_tags(contact_id, tag_id, created_at) SELECT id, 'tag' || ((CAST(substr(id, 2)"
                  " AS INTEGER) + ?1 * 3) % 10), 1 FROM contacts",
                  k);
      // The cross join writes one JSON-quoted value per contact and definition: 5 × 50,000 =
      // 250,000 rows.
      c.execute(
          "INSERT INTO contact_custom_field_values(contact_id, field_definition_id, value_json, updated_at)"
          " SELECT c.id, d.id, json_quote('value ' || d.id || ' ' || c.id), 1 FROM contacts c"
          " CROSS JOIN contact_custom_field_definitions d");
      // A 50,000-recipient snapshot of a finished campaign.
      c.execute("INSERT INTO campaigns(id, workspace_id, account_id, name, status, message_body, created_at,"
                " updated_at) VALUES ('done', 'local', 'acc', 'Done', 'completed', 'Hi', 1, 1)");
      // The last digit of the contact number picks the status: 0 failed, 1 ambiguous, otherwise
      // acknowledged. Only failed rows get an error code, E followed by n % 40; for example,
      // c000120 becomes failed with E0. The CASE has no ELSE, so other rows keep a NULL code.
      c.execute(
          "INSERT INTO campaign_recipients(id, campaign_id, contact_id, destination_normalized, consent_snapshot,"
          " status, attempt_count, last_error_code, display_name)"
          " SELECT 'r' || substr(id, 2), 'done', id, '+6012' || substr(id, 2), 'opted_in',"
          " CASE CAST(substr(id, 2) AS INTEGER) % 10 WHEN 0 THEN 'failed' WHEN 1 THEN 'ambiguous' ELSE 'acknowledged'"
          " END, 1, CASE CAST(substr(id, 2) AS INTEGER) % 10 WHEN 0 THEN 'E' || (CAST(substr(id, 2) AS INTEGER) % 40)"
          " END, display_name FROM contacts");
      // One acknowledged attempt per recipient, keyed by the recipient id.
      c.execute(
          "INSERT INTO campaign_attempts(id, recipient_id, idempotency_key, attempt_number, outcome, attempted_at)"
          " SELECT 'a' || id, id, 'k' || id, 1, 'acknowledged', 1 FROM campaign_recipients");
      // Forty finished runs, run1 to run40, all for the 'done' campaign.
      c.execute(
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)"
          " INSERT INTO campaign_run_reports(id, campaign_id, run_number, status, completed_at)"
          " SELECT 'run' || i, 'done', i, 'completed', i FROM n");
      // The commit comes first, so ANALYZE and the checkpoint see the complete data and run
      // outside the transaction.
      tx.commit();
      c.exec("ANALYZE");
      // A user's file has its log folded in; a freshly bulk-loaded one would
      // make the first reads walk a 100 MB write-ahead log.
      c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    });
    if (!filled.ok()) throw std::runtime_error(filled.error().display());
  }
  // Releases the context, then the state that closes the database, and only then removes the
  // directory.
  ~Workspace() {
    ctx.reset();
    state.reset();
    std::error_code ec;
    // Setting PARLIVO_BENCH_KEEP leaves the directory in place for inspection. Removal errors go
    // into ec rather than throwing from a destructor.
    if (!std::getenv("PARLIVO_BENCH_KEEP")) std::filesystem::remove_all(dir, ec);
  }

  ojson call(const std::string& command, const ojson& args) { return bench_call(*ctx, command, args); }
};

// A function-local static is built on first use and shared by all cases until the process exits.
Workspace& workspace() {
  static Workspace w;
  return w;
}

// Every preview case uses this draft and changes only the source, or the variants in the weighted
// case. The body's placeholders make each candidate need a name, a company and one custom value.
ojson draft(const ojson& source) {
  return {{"input",
           {{"accountId", "acc"},
            {"name", "Bench"},
            {"messageBody", "Hello {{first_name}}, news from {{company}} ({{custom.field2}})"},
            {"deliveryMode", "session_text"},
            {"unknownConsentPolicy", "warn"},
            {"missingValueBehavior", "empty"},
            {"variantMode", "single"},
            {"source", source}}}};
}

// Calls workspace() before the loop so any seeding stays untimed. The "candidates" counter reports
// summary.total from the last iteration.
void run_preview(benchmark::State& bs, const ojson& args) {
  Workspace& w = workspace();
  int64_t total = 0;
  for (auto _ : bs) {
    ojson out = w.call("preview_campaign", args);
    total = out["summary"]["total"].get<int64_t>();
    benchmark::DoNotOptimize(out);
  }
  bs.counters["candidates"] = static_cast<double>(total);
}

// Same arguments as the first-preview case, so comparing the two shows the cost of the cold start
// alone.
void BM_PreviewAllContacts(benchmark::State& bs) { run_preview(bs, draft({{"sourceType", "all_contacts"}})); }

// The first preview of a process: its read connection starts with an empty
// page cache and the heap has not grown yet, as after the application starts.
// Registered first, so it is the first preview whenever it is selected.
void BM_FirstPreviewAllContacts(benchmark::State& bs) { run_preview(bs, draft({{"sourceType", "all_contacts"}})); }

// Combines a consent filter, a tag filter and a calling-code filter in one preview over the full
// book.
void BM_PreviewAllContactsFiltered(benchmark::State& bs) {
  run_preview(bs, draft({{"sourceType", "all_contacts"},
                         {"filters", {{"consentStates", {"opted_in", "unknown"}}, {"tagIds", {"tag1", "tag4"}},
                                      {"countryCallingCode", "60"}}}}));
}

// The 50,000 pasted rows are built once, outside the timed loop. Destinations run from "+60
// 13-1000000" to "+60 13-1049999", written with a space and a dash, and each row carries its own
// first_name variable.
void BM_PreviewPaste50k(benchmark::State& bs) {
  ojson pasted = ojson::array();
  for (int i = 0; i < kContacts; ++i)
    pasted.push_back({{"destination", "+60 13-" + std::to_string(1'000'000 + i)},
                      {"displayName", "Pasted " + std::to_string(i)},
                      {"variables", {{"first_name", "P" + std::to_string(i)}}}});
  run_preview(bs, draft({{"sourceType", "paste"}, {"pastedRecipients", pasted}}));
}

// Three variants with allocations 50, 30 and 20, which sum to 100. Each variant's body reads a
// different field.
void BM_PreviewWeighted(benchmark::State& bs) {
  ojson args = draft({{"sourceType", "all_contacts"}});
  args["input"]["variantMode"] = "weighted";
  args["input"]["variants"] = {{{"id", "va"}, {"name", "A"}, {"body", "A {{first_name}}"}, {"allocation", 50}},
                               {{"id", "vb"}, {"name", "B"}, {"body", "B {{last_name}}"}, {"allocation", 30}},
                               {{"id", "vc"}, {"name", "C"}, {"body", "C {{custom.field4}}"}, {"allocation", 20}}};
  run_preview(bs, args);
}

// Asks for page 1 of 100 recipients from the 50,000-row 'done' snapshot.
void BM_CampaignReportPage1(benchmark::State& bs) {
  Workspace& w = workspace();
  for (auto _ : bs) {
    ojson out = w.call("get_campaign_report", {{"query", {{"campaignId", "done"}, {"page", 1}, {"pageSize", 100}}}});
    benchmark::DoNotOptimize(out);
  }
}

// A single iteration, so the one timed call is the process's first preview and later repetitions
// do not average it away.
BENCHMARK(BM_FirstPreviewAllContacts)->Unit(benchmark::kMillisecond)->Iterations(1);
// Each steady case runs for at least 2 seconds of measurement.
BENCHMARK(BM_PreviewAllContacts)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PreviewAllContactsFiltered)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PreviewPaste50k)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PreviewWeighted)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CampaignReportPage1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
