// Occasion look-ahead and the run engine over a contact book of 50,000
// contacts with birthdays spread over the year (about 137 a day):
//   - list_upcoming_occasions: 50 active rules x 90 days, first page;
//   - preview_occasion over 366 days: a birthday rule (stops once 200
//     occurrences are found) and a rare custom date (walks all 366 days);
//   - one pass of the run engine with 10 due rules, whose campaigns are
//     finalised for a WhatsApp account answered by the fake Graph API.
//
//   PARLIVO_BENCH_CONTACTS   size of the book (default 50000)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/messaging_setup.h"
#include "application/core/app_state.h"
#include "application/occasions/occasion_schedule.h"
#include "application/occasions/occasion_service.h"
#include "common/uuid.h"
#include "fake_graph_api.h"
#include "infrastructure/database/open_database.h"
#include "infrastructure/secure_storage/memory_secret_store.h"
#include "modules/module_registry.h"

namespace {

// 2026-03-14T00:00:00Z.
constexpr int64_t kNow = 1'773'446'400'000;
// Number of active rules saved once into the shared workspace.
constexpr int kRules = 50;
constexpr const char* kToken = "EAAG-occasions-bench-token-0123";

// An unset or empty variable gives 50,000. atoll returns 0 for text that is not a number, which
// yields an empty book.
int64_t contact_count() {
  const char* v = std::getenv("PARLIVO_BENCH_CONTACTS");
  return v && *v ? std::atoll(v) : 50'000;
}

struct Workspace {
  FakeGraphApi api;
  std::filesystem::path dir;
  // Shared with AppState, so every service sees the same fixed time kNow.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kNow);
  std::unique_ptr<AppState> state;
  // Id of the custom date field definition. The rare custom-date preview refers to it as "custom:"
  // plus this id.
  std::string rare_field = "field-rare";

  Workspace() {
    dir = std::filesystem::temp_directory_path() / ("parlivo-occasions-bench-" + new_uuid_v7());
    std::filesystem::create_directories(dir);
    auto conn = open_database((dir / "parlivo.db").string(), kNow);
    if (!conn.ok()) throw std::runtime_error("database did not open: " + conn.error().display());
    // The book is filled on the raw connection before AppState takes ownership of it.
    fill(conn.value(), contact_count());
    AppPaths paths{dir, dir, dir};
    state = std::make_unique<AppState>(std::move(conn).value(), clock, std::make_shared<MemorySecretStore>(),
                                       nullptr, paths);
    install_modules(*state);
    api.record = false;
    api.accept_token(kToken);
    if (!install_messaging(*state, GraphBase{api.base() + "/", true}).ok()) throw std::runtime_error("messaging");
    TransportCredentials creds{"1234567", "7654321", "v24.0", SecretText(kToken)};
    if (!state->transports->adapter("meta_cloud")->configure_account("acc", creds).ok())
      throw std::runtime_error("credentials");
  }
  ~Workspace() {
    state.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  void fill(Connection& c, int64_t n) {
    Transaction tx(c);
    c.execute(
        "INSERT INTO messaging_accounts(id,workspace_id,display_name,transport_type,connection_state,created_at,"
        "updated_at) VALUES('acc','local','Shop','meta_cloud','connected',1,1)");
    // Three approved templates share one name, one per language, with ids such as tpl-en_US.
    // Language matching therefore has a template for each code.
    const char* langs[] = {"en_US", "ms", "zh_CN"};
    for (const char* l : langs)
      c.execute(
          "INSERT INTO message_templates(id,workspace_id,name,category,body,created_at,updated_at,review_status,"
          "language_code,account_id,meta_status) VALUES(?1,'local','birthday_wishes','greeting','Happy birthday',1,1,"
          "'reviewed',?2,'acc','APPROVED')",
          std::string("tpl-") + l, l);
    c.execute("INSERT INTO tags(id,workspace_id,name,created_at) VALUES('vip','local','VIP',1)");
    c.execute(
        "INSERT INTO contact_custom_field_definitions(id,workspace_id,field_key,label,field_type) "
        "VALUES(?1,'local','rare_date','Rare date','date')",
        rare_field);
    // Each statement is prepared once, then reset and rebound for every contact.
    auto contact = c.prepare(
        "INSERT INTO contacts(id,workspace_id,display_name,birthday,consent_state,language_code,created_at,updated_at) "
        "VALUES(?1,'local',?2,?3,?4,?5,?6,?6)");
    auto phone = c.prepare(
        "INSERT INTO contact_identifiers(id,contact_id,identifier_type,raw_value,normalized_value,is_primary,"
        "created_at) VALUES(?1,?2,'phone',?3,?3,1,?4)");
    auto tag = c.prepare("INSERT INTO contact_tags(contact_id,tag_id,created_at) VALUES(?1,'vip',1)");
    auto custom = c.prepare(
        "INSERT INTO contact_custom_field_values(contact_id,field_definition_id,value_json,updated_at) "
        "VALUES(?1,?2,?3,1)");
    // Indexed by i % 5: three of every five contacts are opted_in.
    const char* consent[] = {"opted_in", "opted_in", "opted_in", "unknown", "opted_out"};
    const char* language[] = {"en", "ms", "zh-CN", "", "ms-MY"};
    for (int64_t i = 0; i < n; ++i) {
      const std::string id = "c" + std::to_string(i);
      // (i × 7919) % 365 spreads day-of-year across the book, and 365 × (i % 30) moves contacts
      // across about 30 years. For example, i = 1 gives 254 + 365 = day 619 after 1970-01-01.
      const int64_t day = occasions::parse_day("1970-01-01").value() + (i * 7919) % 365 + 365 * (i % 30);
      contact.reset();
      contact.bind_all(id, "Contact " + std::to_string(i), occasions::format_day(day), consent[i % 5],
                       std::string(language[i % 5]), kNow - i * 60'000);
      contact.run();
      // Every 50th contact gets no phone identifier.
      if (i % 50 != 0) {
        phone.reset();
        phone.bind_all("p" + std::to_string(i), id, "+6012" + std::to_string(1'000'000 + i), kNow);
        phone.run();
      }
      // Every fifth contact is tagged VIP, which the rules with i % 5 == 1 exclude.
      if (i % 5 == 0) {
        tag.reset();
        tag.bind(1, id);
        tag.run();
      }
      // Every 500th contact gets the rare date, stored as a JSON string; that is 100 contacts in a
      // book of 50,000.
      if (i % 500 == 0) {
        custom.reset();
        custom.bind_all(id, rare_field, "\"" + occasions::format_day(day) + "\"");
        custom.run();
      }
    }
    tx.commit();
    // ANALYZE after the commit gives the planner statistics for the full book.
    c.exec("ANALYZE");
  }

  // offset_days runs from -3 to +3 with i % 7, and time zones cycle every five rules. Even rules
  // keep only opted_in contacts; rules with i % 5 == 1 also exclude VIP.
  SaveOccasionInput rule(int i) const {
    static const char* zones[] = {"UTC", "Asia/Kuala_Lumpur", "America/New_York", "Europe/London", "Asia/Tokyo"};
    SaveOccasionInput r;
    r.account_id = "acc";
    r.name = "Rule " + std::to_string(i);
    r.occasion_type = "birthday";
    r.date_field_key = "birthday";
    r.default_template_id = "tpl-en_US";
    r.match_preferred_language = true;
    r.schedule.offset_days = i % 7 - 3;
    r.schedule.time_zone = zones[i % 5];
    if (i % 2 == 0) r.audience.consent_states = {"opted_in"};
    if (i % 5 == 1) r.audience.excluded_tag_ids = {"vip"};
    r.status = "active";
    return r;
  }
};

// A function-local static: built on first use, with the 50 rules saved once, then shared by every
// benchmark in the process.
Workspace& workspace() {
  static Workspace* w = [] {
    auto* ws = new Workspace();
    for (int i = 0; i < kRules; ++i) {
      auto saved = OccasionService::save(*ws->state, ws->rule(i));
      if (!saved.ok()) throw std::runtime_error("rule not saved: " + saved.error().display());
    }
    return ws;
  }();
  return *w;
}

// Only the first page of 50 is returned, but total counts every occurrence in the 90 days. The
// counter keeps the last iteration's total.
void BM_ListUpcoming90Days(benchmark::State& st) {
  Workspace& w = workspace();
  OccasionUpcomingQuery q;
  q.days = 90;
  q.page = 1;
  q.page_size = 50;
  int64_t total = 0;
  for (auto _ : st) {
    auto page = OccasionService::upcoming(*w.state, q);
    if (!page.ok()) {
      st.SkipWithError(page.error().display().c_str());
      return;
    }
    total = page->total;
    benchmark::DoNotOptimize(page->data.data());
  }
  st.counters["occurrences"] = static_cast<double>(total);
}
BENCHMARK(BM_ListUpcoming90Days)->Unit(benchmark::kMillisecond)->MinTime(3);

// The horizon is 366 days. found keeps the occurrence count of the last call.
void preview(benchmark::State& st, SaveOccasionInput draft) {
  Workspace& w = workspace();
  OccasionPreviewInput in{std::move(draft), 366};
  size_t found = 0;
  for (auto _ : st) {
    auto p = OccasionService::preview(*w.state, in);
    if (!p.ok()) {
      st.SkipWithError(p.error().display().c_str());
      return;
    }
    found = p->occurrences.size();
    benchmark::DoNotOptimize(p->occurrences.data());
  }
  st.counters["occurrences"] = static_cast<double>(found);
}

void BM_PreviewBirthday366Days(benchmark::State& st) { preview(st, workspace().rule(0)); }
BENCHMARK(BM_PreviewBirthday366Days)->Unit(benchmark::kMillisecond)->MinTime(2);

// Rule 0 switched to the rare custom date. Only every 500th contact holds a value for that field.
void BM_PreviewRareCustomDate366Days(benchmark::State& st) {
  SaveOccasionInput r = workspace().rule(0);
  r.occasion_type = "custom_date";
  r.date_field_key = "custom:" + workspace().rare_field;
  preview(st, std::move(r));
}
BENCHMARK(BM_PreviewRareCustomDate366Days)->Unit(benchmark::kMillisecond)->MinTime(2);

// One pass of the run engine with 10 due rules: each run's eligible contacts
// become per-language campaigns. Every iteration prepares fresh rules.
void BM_EnginePassTenDueRules(benchmark::State& st) {
  // Untimed setup for each iteration: every rule is paused with next_run_at cleared, then 10 fresh
  // UTC rules are saved and made due at kNow. The enqueue therefore sees only these rules as due.
  Workspace& w = workspace();
  int64_t queued = 0, failed = 0;
  for (auto _ : st) {
    st.PauseTiming();
    (void)w.state->db.with([&](Connection& c) {
      c.execute("UPDATE occasion_rules SET status='paused',next_run_at=NULL");
    });
    std::vector<std::string> ids;
    for (int i = 0; i < 10; ++i) {
      SaveOccasionInput r = w.rule(i);
      r.name = "Due " + std::to_string(i);
      r.schedule.time_zone = "UTC";
      ids.push_back(OccasionService::save(*w.state, r)->id);
    }
    (void)w.state->db.with([&](Connection& c) {
      for (const auto& id : ids) c.execute("UPDATE occasion_rules SET next_run_at=?1 WHERE id=?2", kNow, id);
    });
    st.ResumeTiming();
    // Running at kNow + 1000 puts the due time one second in the past.
    auto n = OccasionService::enqueue_due_runs(*w.state, kNow + 1000);
    if (!n.ok()) {
      st.SkipWithError(n.error().display().c_str());
      return;
    }
    st.PauseTiming();
    (void)w.state->db.read([&](Connection& c) {
      // These queries count every row of occasion_runs, not only the rows from this iteration.
      queued = c.scalar("SELECT coalesce(sum(queued_count),0) FROM occasion_runs WHERE status='queued'");
      failed = c.scalar("SELECT count(*) FROM occasion_runs WHERE status='failed'");
    });
    (void)w.state->db.with([&](Connection& c) { c.execute("DELETE FROM occasion_rules WHERE name LIKE 'Due %'"); });
    st.ResumeTiming();
  }
  st.counters["queued_recipients"] = static_cast<double>(queued);
  st.counters["failed_runs"] = static_cast<double>(failed);
}
// Three iterations, each with its own untimed setup.
BENCHMARK(BM_EnginePassTenDueRules)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
