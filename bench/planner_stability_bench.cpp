// The long passes (contact sync, import, retention, audiences, campaign
// finalisation) under three sets of statistics, on copies of the same seeded
// file: as seeded (the statistics of the empty tables, written at the first
// open), after the seeding session's own PRAGMA optimize (what a clean exit
// leaves for the next session: indexes sampled from their first entries), and
// after a sampled ANALYZE of every table (what an open without statistics or a
// large change does). The same work on the same rows: only the statistics
// differ, so a gap is a plan the statistics changed. Each line gives the
// median of the runs for each side and the worst ratio, which must stay within
// 1.5x; the exit status is 1 when one does not.
//   PARLIVO_PLANNER_BENCH_CONTACTS  the book's size (default 10,000)
//   PARLIVO_PLANNER_BENCH_RUNS      runs of each pass and side (default 3)
//   PARLIVO_PLANNER_BENCH_ONLY      one pass: sync, sync-again, import, retention, audiences, finalize
//   PARLIVO_PLANNER_BENCH_PROFILE   prints the slowest statements of each run (every connection)
//   PARLIVO_PLANNER_BENCH_SQL=<file>  with PROFILE: appends the text of every statement run
//   PARLIVO_PLANNER_BENCH_KEEP=<prefix>  keeps the three files as <prefix>-<pass>-<side>.db
// bench/compare_plans.py then prints every statement whose EXPLAIN QUERY PLAN
// differs between the kept files.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "application/background/queue_worker.h"
#include "application/campaigns/command_inputs.h"
#include "application/contact_sync/contact_sync_service.h"
#include "application/contact_sync/sync_json_writer.h"
#include "app/messaging_setup.h"
#include "application/core/app_state.h"
#include "application/delivery/finalize.h"
#include "application/imports/import_service.h"
#include "common/uuid.h"
#include "fake_graph_api.h"
#include "infrastructure/database/open_database.h"
#include "infrastructure/secure_storage/memory_secret_store.h"
#include "modules/module_registry.h"
#include "support/bench_commands.h"
#include "support/bench_db.h"

namespace cs = contact_sync;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kNow = 1'765'000'000'000;
constexpr int64_t kDay = 86'400'000;
constexpr const char* kToken = "EAAG-bench-token-0123456789";

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}
const int kContacts = env_int("PARLIVO_PLANNER_BENCH_CONTACTS", 10'000);
const int kRuns = env_int("PARLIVO_PLANNER_BENCH_RUNS", 3);

void must(const Result<void>& r, const char* what) {
  if (!r.ok()) {
    std::fprintf(stderr, "%s failed: %s\n", what, r.error().display().c_str());
    std::exit(1);
  }
}

// One workspace on a file: the application's own state with its modules, as
// a session has it.
struct Session {
  fs::path dir;
  std::unique_ptr<AppState> state;
  std::unique_ptr<CommandContext> ctx;

  FakeGraphApi api;

  explicit Session(const fs::path& d) : dir(d) {
    auto conn = open_database((dir / "parlivo.db").string(), kNow);
    if (!conn.ok()) {
      std::fprintf(stderr, "open: %s\n", conn.error().display().c_str());
      std::exit(1);
    }
    AppPaths paths{dir, dir / "cache", dir};
    paths.sync_root = dir / "sync";
    paths.application_dirs = {dir / "applications"};
    state = std::make_unique<AppState>(std::move(conn).value(), std::make_shared<ManualClock>(kNow),
                                       std::make_shared<MemorySecretStore>(), nullptr, paths);
    install_modules(*state);
    api.record = false;
    api.accept_token(kToken);
    if (!install_messaging(*state, GraphBase{api.base() + "/", true}).ok()) std::exit(1);
    TransportCredentials creds{"1234567", "7654321", "v24.0", SecretText(kToken)};
    if (!state->transports->adapter("meta_cloud")->configure_account("acc", creds).ok()) std::exit(1);
    ctx = std::make_unique<CommandContext>(CommandContext{*state, ShellServices{}, nullptr});
  }
  ~Session() {
    ctx.reset();
    state.reset();
  }
  ojson call(const std::string& command, const ojson& args) { return bench_call(*ctx, command, args); }
  void sql(const std::string& text) {
    must(state->db.with([&](Connection& c) { c.exec(text); }), "seed");
  }
  // Runs the worker until no job is left to claim.
  void run_jobs() {
    jobs::QueueWorker worker(*state, "bench-worker");
    while (worker.run_pass() == jobs::QueueWorker::PassResult::RanJob) {
    }
  }
};

// The statements' own time, summed by text, while a run lasts: on every
// connection the process opens (the writer and the pooled readers), through
// an automatic extension that installs the trace.
std::mutex g_profile_mutex;
std::map<std::string, std::pair<int64_t, int64_t>> g_profile;
int trace_statements(unsigned, void*, void* p, void* x) {
  std::lock_guard<std::mutex> lock(g_profile_mutex);
  auto& e = g_profile[sqlite3_sql(static_cast<sqlite3_stmt*>(p))];
  e.first += *static_cast<sqlite3_int64*>(x);
  e.second += 1;
  return 0;
}
int install_trace(sqlite3* db, const char**, const sqlite3_api_routines*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, trace_statements, nullptr);
  return SQLITE_OK;
}
void profile_all_connections() {
  if (std::getenv("PARLIVO_PLANNER_BENCH_PROFILE"))
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(install_trace));
}
void print_profile(const char* side) {
  if (g_profile.empty()) return;
  if (const char* out = std::getenv("PARLIVO_PLANNER_BENCH_SQL")) {
    std::ofstream f(out, std::ios::app);
    for (auto& [sql, e] : g_profile) {
      std::string one = sql;
      for (char& ch : one)
        if (ch == '\n') ch = ' ';
      f << one << "\n";
    }
  }
  std::vector<std::pair<int64_t, std::string>> top;
  for (auto& [sql, e] : g_profile) top.emplace_back(e.first, std::to_string(e.second) + "x " + sql.substr(0, 220));
  std::sort(top.rbegin(), top.rend());
  std::printf("    slowest statements, %s:\n", side);
  for (size_t i = 0; i < top.size() && i < 8; ++i) std::printf("    %8.0f ms %s\n", top[i].first / 1e6, top[i].second.c_str());
  g_profile.clear();
}

struct Pass {
  const char* name;
  std::function<void(Session&)> seed;
  std::function<void(Session&)> run;
};

// ---- the book every pass starts from --------------------------------------

void seed_book(Session& s) {
  s.sql("INSERT INTO messaging_accounts(id, workspace_id, display_name, transport_type, connection_state,"
        " created_at, updated_at) VALUES ('acc', 'local', 'Sales', 'meta_cloud', 'connected', 1, 1)");
  s.sql("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9)"
        " INSERT INTO tags(id, workspace_id, name, created_at) SELECT 'tag' || i, 'local', 'Tag ' || i, 1 FROM n");
  s.sql("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2)"
        " INSERT INTO contact_custom_field_definitions(id, workspace_id, field_key, label, field_type, sort_order)"
        " SELECT 'def' || i, 'local', 'field' || i, 'Field ' || i, 'text', i FROM n");
  must(s.state->db.with([&](Connection& c) { generate_contacts(c, kContacts, kNow - 400 * kDay); }), "contacts");
  s.sql("UPDATE contacts SET consent_state = CASE rowid % 3 WHEN 0 THEN 'opted_in' WHEN 1 THEN 'unknown'"
        " ELSE 'opted_out' END");
  // A third of the people have no e-mail address: they come first in every
  // index on it, where a sample of the index's first entries sees only them.
  s.sql("UPDATE contacts SET email = NULL WHERE rowid % 3 = 0");
  s.sql("INSERT INTO contact_identifiers(id, contact_id, identifier_type, raw_value, normalized_value, is_primary,"
        " created_at) SELECT 'i' || rowid, id, 'phone', printf('+60130%07d', rowid - 1),"
        " printf('+60130%07d', rowid - 1), 1, 1 FROM contacts");
  s.sql("INSERT INTO contact_tags(contact_id, tag_id, created_at) SELECT id, 'tag' || (rowid % 10), 1 FROM contacts");
  s.sql("INSERT INTO contact_custom_field_values(contact_id, field_definition_id, value_json, updated_at)"
        " SELECT c.id, d.id, json_quote('value ' || c.rowid), 1 FROM contacts c"
        " CROSS JOIN contact_custom_field_definitions d");
}

// ---- contact sync: a peer of twice the book, half of it the book's people --

std::string phone_of(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "+60130%07d", i);
  return buf;
}

void import_csv(Session& s, const fs::path& csv, int64_t expected);

// The book as a user has it: imported from a file.
void seed_imported_book(Session& s) {
  const fs::path csv = s.dir / "book.csv";
  {
    std::ofstream out(csv);
    out << "Name,Phone,Email,Company\n";
    for (int i = 0; i < kContacts; ++i)
      out << "Person " << i << "," << phone_of(i) << "," << (i % 3 ? "user" + std::to_string(i) + "@example.com" : "")
          << ",Company " << (i % 50) << "\n";
  }
  import_csv(s, csv, kContacts);
}

void write_peer(Session& s, int64_t updated_at, const std::string& company) {
  cs::SyncPlace place = cs::sync_place(*s.state);
  cs::Snapshot peer;
  peer.app_id = "tarnello";
  for (int i = 0; i < 2 * kContacts; ++i) {
    cs::SnapshotEntry e;
    e.local_id = "tarnello-" + std::to_string(i);
    e.sync_id = "sync-" + std::to_string(i);
    e.source_app = "tarnello";
    e.updated_at = updated_at;
    e.contact.first_name = "Peer" + std::to_string(i);
    e.contact.last_name = "Person";
    // The book's people match by e-mail where they have one, the others by phone.
    if (i % 3) e.contact.email = "user" + std::to_string(i) + "@example.com";
    e.contact.phone = phone_of(i);
    e.contact.company = company + " " + std::to_string(i % 300);
    e.contact.currency_code = "MYR";
    e.contact.consent = "opt_in";
    peer.entries.push_back(std::move(e));
  }
  if (!cs::write_json(place.root, cs::snapshot_path(place, "tarnello"),
                      [&](const std::function<bool(std::string_view)>& write) {
                        return cs::encode_snapshot(peer, write, size_t{1} << 20);
                      }))
    std::exit(1);
}

void seed_sync(Session& s) {
  seed_imported_book(s);
  fs::create_directories(s.dir / "applications");
  std::ofstream(s.dir / "applications" / "com.tolvane.tarnello.desktop") << "x";
  write_peer(s, kNow - kDay, "Peer company");
  if (!cs::update(cs::sync_place(*s.state), {"live", "tarnello", true}).ok()) std::exit(1);
}

// The same book once the peer was applied, and the peer changed since:
// every entry newer, so the pass updates every contact it wrote.
void seed_synced(Session& s) {
  seed_sync(s);
  if (!cs::run(*s.state, false).ok()) std::exit(1);
  write_peer(s, kNow + kDay, "Changed company");
}

void run_sync(Session& s) {
  auto r = cs::run(*s.state, false);
  if (!r.ok() || r->applied == 0) {
    std::fprintf(stderr, "sync: %s\n", r.ok() ? "nothing applied" : r.error().display().c_str());
    std::exit(1);
  }
}

// ---- retention: fifteen old audit rows per contact, old jobs and messages ----

void seed_retention(Session& s) {
  seed_book(s);
  const int64_t old = kNow - 400 * kDay;
  must(s.state->db.with([&](Connection& c) {
         c.execute(
             "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1)"
             " INSERT INTO audit_events(id, workspace_id, event_type, entity_type, entity_id, actor_type,"
             " occurred_at, summary_json_redacted)"
             " SELECT printf('a%08d', i), 'local', 'contact.updated', 'contact', 'c' || (i % 1000), 'user',"
             " ?2 + i * 1000, '{}' FROM n",
             15 * kContacts - 1, old);
         c.execute(
             "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1)"
             " INSERT INTO jobs(id, workspace_id, job_type, status, payload_json, created_at, updated_at,"
             " completed_at, last_error_detail_safe) SELECT printf('j%08d', i), 'local', 'data_export',"
             " CASE i % 3 WHEN 0 THEN 'completed' WHEN 1 THEN 'failed' ELSE 'cancelled' END, '{\"a\":1}', ?2, ?2,"
             " ?2 + i, 'detail' FROM n",
             kContacts - 1, old);
         c.execute(
             "INSERT INTO job_attempts(id, job_id, attempt_number, started_at) SELECT 'at' || id, id, 1, 1 FROM jobs"
             " WHERE id LIKE 'j%'");
         c.execute(
             "INSERT INTO conversations(id, workspace_id, account_id, created_at, updated_at)"
             " VALUES ('conv', 'local', 'acc', 1, 1)");
         c.execute(
             "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1)"
             " INSERT INTO messages(id, account_id, conversation_id, direction, message_type, body, occurred_at,"
             " status, sender_identifier, metadata_json, created_at, updated_at)"
             " SELECT printf('m%08d', i), 'acc', 'conv', 'inbound', 'text', 'hello', ?2 + i * 1000, 'received',"
             " '+60123456789', '{\"a\":1}', 1, 1 FROM n",
             5 * kContacts - 1, old);
       }),
       "retention rows");
}

void run_retention(Session& s) {
  for (const char* target : {"audit_history", "job_history", "message_content"}) {
    s.call("start_retention",
           {{"input", {{"target", target}, {"retentionDays", 30}, {"dryRun", false}, {"confirmed", true}}}});
    s.run_jobs();
  }
  const int64_t left = s.state->db.with([](Connection& c) {
    return c.scalar("SELECT count(*) FROM retention_runs WHERE status <> 'completed'");
  }).value();
  if (left != 0) {
    std::fprintf(stderr, "retention: %lld runs not completed\n", static_cast<long long>(left));
    std::exit(1);
  }
}

// ---- audiences and finalisation: every contact, and a filtered audience -----

ojson campaign_input(const ojson& source) {
  return {{"accountId", "acc"},
          {"name", "Bench"},
          {"messageBody", "Hello {{first_name}}, news from {{company}} ({{custom.field1}})"},
          {"deliveryMode", "session_text"},
          {"unknownConsentPolicy", "warn"},
          {"missingValueBehavior", "empty"},
          {"variantMode", "single"},
          {"source", source}};
}

void run_audiences(Session& s) {
  s.call("preview_campaign", {{"input", campaign_input({{"sourceType", "all_contacts"}})}});
  s.call("preview_campaign", {{"input", campaign_input({{"sourceType", "all_contacts"},
                                                        {"filters", {{"tagIds", {"tag1", "tag2"}},
                                                                     {"consentStates", {"opted_in", "unknown"}}}}})}});
}

void run_finalize(Session& s) {
  ojson args = campaign_input({{"sourceType", "all_contacts"}});
  args["safetyAcknowledged"] = true;
  campaigns::FinalizeCampaignInput input;
  if (campaigns::read_finalize_campaign_input(args, input)) std::exit(1);
  auto out = CampaignService::finalize(*s.state, input);
  if (!out.ok()) {
    std::fprintf(stderr, "finalize: %s\n", out.error().display().c_str());
    std::exit(1);
  }
}

// ---- import: a file of the book's size, half of it the book's people --------

void import_csv(Session& s, const fs::path& csv, int64_t expected) {
  imports::ImportService svc(*s.state);
  auto staged = svc.stage_file(csv);
  if (!staged.ok()) std::exit(1);
  const std::string session = (*staged)["session"]["id"];
  if (!svc.prepare({session, {{"display_name", "Name"}, {"phone", "Phone"}, {"email", "Email"}, {"company", "Company"}},
                    "update"})
           .ok())
    std::exit(1);
  if (!svc.start({session, true, false}).ok()) std::exit(1);
  s.run_jobs();
  const int64_t imported = s.state->db.with([&](Connection& c) {
    return c.scalar("SELECT count(*) FROM import_rows WHERE status = 'imported' AND import_session_id = ?1", session);
  }).value();
  if (imported != expected) {
    std::fprintf(stderr, "import: %lld rows imported\n", static_cast<long long>(imported));
    std::exit(1);
  }
}

void run_import(Session& s) {
  const fs::path csv = s.dir / "import.csv";
  {
    std::ofstream out(csv);
    out << "Name,Phone,Email,Company\n";
    for (int i = 0; i < kContacts; ++i) {
      // Every other row an existing contact by phone, the rest new people.
      const int n = i % 2 ? i : kContacts + i;
      out << "Imported " << i << "," << phone_of(n) << "," << (i % 3 ? "import" + std::to_string(n) + "@example.com" : "")
          << ",Company " << (i % 50) << "\n";
    }
  }
  import_csv(s, csv, kContacts);
}

// ---- running each pass on both sides ----------------------------------------

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void copy_dir(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

bool bench_pass(const BenchDir& root, const Pass& p) {
  // The seeded file, then the same file after the session's own PRAGMA
  // optimize (what a clean exit leaves: statistics for the tables the
  // session's statements used), and after ANALYZE of every table.
  const std::string name = p.name;
  const fs::path seeded = root.path / (name + "-seeded"), optimized = root.path / (name + "-optimized"),
                 analysed = root.path / (name + "-analysed");
  const fs::path session = root.path / (name + "-session");
  fs::create_directories(session);
  {
    Session s(session);
    p.seed(s);
    must(s.state->db.with([](Connection& c) { c.exec("PRAGMA wal_checkpoint(TRUNCATE)"); }), "checkpoint");
    copy_dir(session, seeded);
    copy_dir(session, analysed);
    must(s.state->db.with([](Connection& c) {
           c.exec("PRAGMA main.optimize");
           c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
         }),
         "optimize");
    copy_dir(session, optimized);
  }
  {
    Connection c = Connection::open((analysed / "parlivo.db").string());
    // As the application analyses (at an open without statistics, after a
    // large change): from a sample of each index.
    c.exec("PRAGMA main.analysis_limit = 400");
    c.exec("ANALYZE");
  }
  if (const char* keep = std::getenv("PARLIVO_PLANNER_BENCH_KEEP"))
    for (const fs::path& d : {seeded, optimized, analysed})
      fs::copy_file(d / "parlivo.db", std::string(keep) + "-" + d.filename().string() + ".db",
                    fs::copy_options::overwrite_existing);
  const char* side_names[3] = {"as seeded", "after optimize", "after ANALYZE"};
  // Opening the seeded copy analyses nothing: the statistics of the empty
  // tables, written at the first open, are still there.
  const fs::path sources[3] = {seeded, optimized, analysed};
  std::vector<double> times[3];
  {
    // Untimed, so that no side pays for what the process does once (the
    // first use of the phone rules, of the allocator's arenas).
    const fs::path work = root.path / (name + "-warm");
    copy_dir(seeded, work);
    Session s(work);
    p.run(s);
    g_profile.clear();
  }
  for (int run = 0; run < kRuns; ++run) {
    for (int side = 0; side < 3; ++side) {
      const fs::path work = root.path / (name + "-run");
      copy_dir(sources[side], work);
      Session s(work);
      auto t0 = std::chrono::steady_clock::now();
      p.run(s);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      times[side].push_back(ms);
      if (run == 0) print_profile(side_names[side]);
      g_profile.clear();
    }
  }
  const double b = median(times[0]), o = median(times[1]), a = median(times[2]);
  const double ratio = std::max({o / b, b / o, a / b, b / a});
  std::printf("%-10s as seeded %8.0f ms   after optimize %8.0f ms   after ANALYZE %8.0f ms   worst ratio %.2fx %s\n",
              p.name, b, o, a, ratio, ratio <= 1.5 ? "ok" : "OVER 1.5x");
  std::fflush(stdout);
  return ratio <= 1.5;
}

}  // namespace

int main() {
  profile_all_connections();
  BenchDir root;
  const std::vector<Pass> passes = {
      {"sync", seed_sync, run_sync},
      {"sync-again", seed_synced, run_sync},
      {"import", seed_book, run_import},
      {"retention", seed_retention, run_retention},
      {"audiences", seed_book, run_audiences},
      {"finalize", seed_book, run_finalize},
  };
  const char* only = std::getenv("PARLIVO_PLANNER_BENCH_ONLY");
  std::printf("planner stability: %d contacts, median of %d runs each side\n", kContacts, kRuns);
  bool all_ok = true;
  for (const Pass& p : passes)
    if (!only || std::string(only) == p.name) all_ok = bench_pass(root, p) && all_ok;
  return all_ok ? 0 : 1;
}
