// Every command or job that can write across the whole contact book, each run
// once on its own copy of the contact-list fixture (bench/support/contact_book.h)
// while another thread saves a new contact through `create_contact` every
// 100 ms, as a user typing beside it would. For each writer: its total time,
// the longest single save meanwhile, and the longest hold of the writer (seen
// by a third thread that takes and releases the connection lock in a loop).
//
//   PARLIVO_BENCH_CONTACTS        size of the book (default 100000)
//   PARLIVO_WRITERS_BENCH_DB      a book file to reuse (generated when missing, kept);
//                                 without it a scratch book is generated and removed
//   PARLIVO_BENCH_WRITERS         run only the writers whose name contains one of
//                                 these comma-separated texts
//
// Each writer's data (a tag on every contact, a million recipients, ...) is
// added to its copy before the clock starts, in key order, untimed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/messaging_setup.h"
#include "application/background/queue_worker.h"
#include "application/core/app_state.h"
#include "application/imports/import_service.h"
#include "common/uuid.h"
#include "fake_graph_api.h"
#include "infrastructure/database/open_database.h"
#include "infrastructure/secure_storage/memory_secret_store.h"
#include "modules/module_registry.h"
#include "support/bench_commands.h"
#include "support/bench_db.h"
#include "support/contact_book.h"
#include "support/save_probe.h"

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int64_t kNow = 1'700'000'000'000;
constexpr const char* kToken = "EAAG-bench-token-0123456789";
constexpr const char* kAccount = "bench-account";

// Elapsed wall time in milliseconds since t0, read on the steady clock so system clock changes
// cannot skew a measurement.
double ms_since(Steady::time_point t0) { return std::chrono::duration<double, std::milli>(Steady::now() - t0).count(); }

// An unset or empty variable yields the default; text that atoll cannot parse yields 0.
int64_t env_int(const char* name, int64_t dflt) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoll(v) : dflt;
}

// One writer's copy of the book, opened as the application opens it, with the
// modules installed and a connected account the fake Graph API answers.
struct Workspace {
  // Declared first, so it is destroyed last, after the state and context that were configured with
  // its base URL.
  FakeGraphApi api;
  BenchDir dir;
  // Members are destroyed in reverse order, so the context and then the state (with its database
  // connection) go before the directory that holds the book copy.
  std::unique_ptr<AppState> state;
  std::unique_ptr<CommandContext> ctx;

  explicit Workspace(const fs::path& book) {
    api.record = false;
    api.accept_token(kToken);
    // Every writer starts from its own copy of the same untouched book, so one writer's changes
    // never reach the next writer.
    fs::copy_file(book, dir.path / "parlivo.db");
    auto clock = std::make_shared<SystemClock>();
    auto conn = open_database((dir.path / "parlivo.db").string(), clock->now_ms());
    if (!conn.ok()) throw std::runtime_error(conn.error().display());
    state = std::make_unique<AppState>(std::move(conn).value(), clock, std::make_shared<MemorySecretStore>(), nullptr,
                                       AppPaths{dir.path, dir.path, dir.path});
    install_modules(*state);
    if (!install_messaging(*state, GraphBase{api.base() + "/", true}).ok()) throw std::runtime_error("messaging");
    TransportCredentials creds{"1234567", "7654321", "v24.0", SecretText(kToken)};
    if (!state->transports->adapter("meta_cloud")->configure_account(kAccount, creds).ok())
      throw std::runtime_error("credentials");
    ctx = std::make_unique<CommandContext>(CommandContext{*state, ShellServices{}, nullptr});
    // The account row is inserted directly as 'connected' under the same id the credentials were
    // configured for, and setup checkpoints it like any other preparation.
    setup([&](Connection& c) {
      c.execute(
          "INSERT INTO messaging_accounts(id,workspace_id,display_name,transport_type,connection_state,"
          "created_at,updated_at) VALUES(?1,'local','Bench','meta_cloud','connected',1,1)",
          std::string(kAccount));
    });
  }

  // Untimed preparation on the writer connection; checkpointed after, so the
  // writer starts with an empty log.
  void setup(const std::function<void(Connection&)>& f) {
    // The preparation and the checkpoint run in one call on the writer connection, so the
    // checkpoint covers everything f wrote.
    auto done = state->db.with([&](Connection& c) {
      f(c);
      // TRUNCATE copies the log into the main file and empties it, so the timed work does not pay
      // to checkpoint pages written during setup.
      c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    });
    // The throw ends this writer; main catches it and prints a failed row.
    if (!done.ok()) throw std::runtime_error("setup: " + done.error().display());
  }
  ojson call(const std::string& command, const ojson& args) { return bench_call(*ctx, command, args); }

  // Worker passes until no job is left to run (a job that reschedules itself
  // is run again at once).
  void drain_jobs() {
    jobs::QueueWorker worker(*state, "bench-worker");
    // The 100000-pass bound keeps a job that never finishes from hanging the bench; after that
    // many passes the method returns without reporting it.
    for (int i = 0; i < 100000; ++i) {
      // While passes keep running jobs the loop goes straight on; only an idle pass triggers the
      // count below.
      if (worker.run_pass() != jobs::QueueWorker::PassResult::RanJob) {
        int64_t left = 0;
        (void)state->db.with([&](Connection& c) {
          // Running jobs count as left too, so a job still marked running keeps the loop going.
          left = c.scalar("SELECT count(*) FROM jobs WHERE status IN ('pending','running')");
          // Pending jobs scheduled for later become due at once, so a job that reschedules itself
          // is picked up by the next pass instead of waiting out its delay.
          c.exec("UPDATE jobs SET scheduled_at=0 WHERE status='pending'");
        });
        // Returns only when no pending or running job remains; otherwise the next pass tries
        // again.
        if (left == 0) return;
      }
    }
  }
};

// One row of the results table; saves is how many probe saves completed while the writer ran.
struct Measured {
  double total_ms = 0;
  double longest_save_ms = 0;
  int saves = 0;
  double longest_hold_ms = 0;
};

// Runs `work` with the two watchers beside it (support/save_probe.h):
// `create_contact` through the command surface every 100 ms, and a thread
// taking the connection lock in a loop (its longest wait is, within a fraction
// of a millisecond, the longest single hold of the writer).
Measured measure(Workspace& w, const std::function<void()>& work) {
  Measured m;
  // Both probes are created before t0 and stopped after total_ms is taken, so their window covers
  // all of the work.
  bench::SaveProbe saves(*w.ctx);
  bench::HoldProbe holds(*w.state);
  auto t0 = Steady::now();
  // A throw from work is kept, so that both probes are stopped and the time is recorded before the
  // error goes on to main.
  std::exception_ptr failed;
  try {
    work();
  } catch (...) {
    failed = std::current_exception();
  }
  // Taken before the probes stop, so the time spent stopping them is not counted in the writer's
  // total.
  m.total_ms = ms_since(t0);
  const bench::SaveProbeResult saved = saves.stop();
  m.longest_save_ms = saved.longest_ms;
  m.saves = saved.saves;
  m.longest_hold_ms = holds.stop();
  // Without a failure, the saves and hold figures are returned for main to print.
  if (failed) std::rethrow_exception(failed);
  return m;
}

struct Writer {
  const char* name;
  // Prepares the workspace (untimed) and returns the timed work and a line
  // that says what it did (counted after it ran).
  std::function<std::function<void()>(Workspace&)> prepare;
  // Runs after the measurement; its text fills the result column of the table.
  std::function<std::string(Workspace&)> check;
};

// Runs a single-value query on the workspace connection; if the call fails, the count stays 0.
int64_t count(Workspace& w, const std::string& sql) {
  int64_t n = 0;
  (void)w.state->db.with([&](Connection& c) { n = c.scalar(sql); });
  return n;
}

// contacts is the requested book size; the import and merge writers scale their prepared data from
// it.
std::vector<Writer> writers(int64_t contacts) {
  std::vector<Writer> out;
  out.push_back({"delete_tag (on every contact)",
                 [](Workspace& w) {
                   w.setup([](Connection& c) {
                     c.exec("INSERT INTO tags(id,workspace_id,name,created_at) VALUES('bench-all','local','All',1)");
                     // Inserted in key order, as the header says, so every contact gets a
                     // membership of the tag that the timed call deletes.
                     c.exec(
                         "INSERT INTO contact_tags(contact_id,tag_id,created_at) SELECT id,'bench-all',1 FROM contacts "
                         "ORDER BY id");
                   });
                   // Captures the workspace by reference; main keeps w alive until after measure
                   // and check have run.
                   return std::function<void()>(
                       [&w] { w.call("delete_tag", {{"input", {{"id", "bench-all"}, {"confirmed", true}}}}); });
                 },
                 [](Workspace& w) {
                   // Memberships of the tag that remain after the delete; 0 means every row was
                   // removed.
                   return "memberships left " +
                          std::to_string(count(w, "SELECT count(*) FROM contact_tags WHERE tag_id='bench-all'"));
                 }});
  out.push_back({"permanently_delete_contact_custom_field (on every contact)",
                 [](Workspace& w) {
                   // Nothing is prepared: the timed call works on whatever 'f-tier' values the
                   // copied book holds, and the check counts those that remain.
                   return std::function<void()>([&w] {
                     w.call("permanently_delete_contact_custom_field",
                            {{"input", {{"contactId", "f-tier"}, {"confirmed", true}}}});
                   });
                 },
                 [](Workspace& w) {
                   return "values left " + std::to_string(count(
                                               w, "SELECT count(*) FROM contact_custom_field_values "
                                                  "WHERE field_definition_id='f-tier'"));
                 }});
  // A campaign's source is limited to 50,000 recipients: the largest
  // finalisation is a tag of 50,000 contacts, every one of them opted in.
  out.push_back({"finalize_campaign (50,000 recipients, the most a campaign takes)",
                 [](Workspace& w) {
                   w.setup([](Connection& c) {
                     c.exec("INSERT INTO tags(id,workspace_id,name,created_at) VALUES('bench-50k','local','50k',1)");
                     c.exec(
                         "INSERT INTO contact_tags(contact_id,tag_id,created_at) SELECT id,'bench-50k',1 FROM "
                         "(SELECT id FROM contacts ORDER BY id LIMIT 50000)");
                     // Opts in only tagged contacts that are not already opted in, so every
                     // recipient passes the consent check.
                     c.exec("UPDATE contacts SET consent_state='opted_in' WHERE consent_state<>'opted_in' AND id IN "
                            "(SELECT contact_id FROM contact_tags WHERE tag_id='bench-50k')");
                   });
                   // scheduledAt is twice kNow, so the schedule lies well after the clock values
                   // used elsewhere in the bench.
                   return std::function<void()>([&w] {
                     w.call("finalize_campaign",
                            {{"input",
                              {{"safetyAcknowledged", true},
                               {"accountId", kAccount},
                               {"name", "Bench finalize"},
                               {"messageBody", "Hello {{first_name}}, news from {{company}}"},
                               {"deliveryMode", "session_text"},
                               {"unknownConsentPolicy", "warn"},
                               {"missingValueBehavior", "empty"},
                               {"variantMode", "single"},
                               {"scheduledAt", kNow * 2},
                               {"source", {{"sourceType", "tag"}, {"entityId", "bench-50k"}}}}}});
                   });
                 },
                 [](Workspace& w) {
                   // Counts every recipient row in the book, not only this campaign's.
                   return "recipients " + std::to_string(count(w, "SELECT count(*) FROM campaign_recipients"));
                 }});
  // Beyond the 50,000 a finalisation takes: a recipient per contact, the
  // upper bound of any campaign's deletion.
  out.push_back({"delete_campaign (a recipient per contact)",
                 [](Workspace& w) {
                   w.setup([](Connection& c) {
                     // A completed campaign is inserted directly, bound to the bench account so it
                     // matches the account row created by the workspace.
                     c.execute(
                         "INSERT INTO campaigns(id,workspace_id,account_id,name,status,message_body,"
                         "unknown_consent_policy,delivery_mode,created_at,updated_at) VALUES('bench-camp','local',?1,"
                         "'Sent','completed','Hello','warn','session_text',1,1)",
                         std::string(kAccount));
                     // One recipient per contact_identifiers row joined to its contact, inserted
                     // in order of the new 'r-' ids so the inserts follow key order.
                     c.exec(
                         "INSERT INTO campaign_recipients(id,campaign_id,contact_id,destination_normalized,"
                         "consent_snapshot,status,rendered_body,snapshot_at,sent_at) SELECT 'r-'||c.id,'bench-camp',"
                         "c.id,i.normalized_value,'opted_in','acknowledged','Hello',1,2 FROM contacts c JOIN "
                         "contact_identifiers i ON i.contact_id=c.id ORDER BY 'r-'||c.id");
                   });
                   return std::function<void()>([&w] {
                     w.call("delete_campaign", {{"input", {{"campaignId", "bench-camp"}, {"confirmed", true}}}});
                   });
                 },
                 [](Workspace& w) {
                   return "recipients left " + std::to_string(count(w, "SELECT count(*) FROM campaign_recipients"));
                 }});
  out.push_back({"start_retention audit_history (an audit row per contact)",
                 [](Workspace& w) {
                   w.setup([](Connection& c) {
                     // Every audit row gets occurred_at 1000, far older than the 30-day window;
                     // the check counts rows with that exact time.
                     c.exec(
                         "INSERT INTO audit_events(id,workspace_id,event_type,entity_type,entity_id,actor_type,"
                         "occurred_at) SELECT 'a-'||id,'local','contact.created','contact',id,'local_user',1000 "
                         "FROM contacts ORDER BY 'a-'||id");
                   });
                   return std::function<void()>([&w] {
                     w.call("start_retention", {{"input",
                                                 {{"target", "audit_history"},
                                                  {"retentionDays", 30},
                                                  {"dryRun", false},
                                                  {"confirmed", true}}}});
                     // The retention runs as background jobs, so draining them inside the timed
                     // work counts their time as well.
                     w.drain_jobs();
                   });
                 },
                 [](Workspace& w) {
                   return "old audit rows left " +
                          std::to_string(count(w, "SELECT count(*) FROM audit_events WHERE occurred_at=1000"));
                 }});
  out.push_back({"contact import job (a new contact per 10 in the book)",
                 [contacts](Workspace& w) {
                   // At least 1000 rows; a 100,000-contact book gives 10,000.
                   const int64_t rows = std::max<int64_t>(1000, contacts / 10);
                   fs::path csv = w.dir.path / "import.csv";
                   {
                     std::ofstream f(csv);
                     f << "Name,Phone,Email,Tags\n";
                     for (int64_t i = 0; i < rows; ++i)
                       f << "Imported " << i << ",+6018" << (10000000 + i) << ",imp" << i << "@example.com,Imported\n";
                   }
                   // Staging and preparing the import happen here, untimed; only the start and its
                   // jobs are measured.
                   imports::ImportService svc(*w.state);
                   auto staged = svc.stage_file(csv);
                   if (!staged.ok()) throw std::runtime_error(staged.error().display());
                   std::string session = staged.value()["session"]["id"];
                   w.call("prepare_contact_import",
                          {{"input",
                            {{"sessionId", session},
                             {"mapping", {{"display_name", "Name"}, {"phone", "Phone"}, {"email", "Email"}, {"tags", "Tags"}}},
                             {"existingPolicy", "skip"}}}});
                   // The session id is captured by value because the local string ends with
                   // prepare.
                   return std::function<void()>([&w, session] {
                     w.call("start_contact_import",
                            {{"input", {{"sessionId", session}, {"confirmed", true}, {"includeMissingRequired", false}}}});
                     w.drain_jobs();
                   });
                 },
                 [](Workspace& w) {
                   return "imported " + std::to_string(count(w, "SELECT count(*) FROM contacts WHERE "
                                                                "display_name LIKE 'Imported %'"));
                 }});
  out.push_back({"merge_contacts (a source with a note per 20 contacts)",
                 [contacts](Workspace& w) {
                   // The target is the first contact by rowid and the source the second; .value()
                   // throws if the book has fewer than two contacts.
                   std::string target, source;
                   w.setup([&](Connection& c) {
                     target = c.scalar_text("SELECT id FROM contacts ORDER BY rowid LIMIT 1").value();
                     source = c.scalar_text("SELECT id FROM contacts ORDER BY rowid LIMIT 1 OFFSET 1").value();
                     auto note = c.prepare(
                         "INSERT INTO notes(id,workspace_id,entity_type,entity_id,note_type,body,is_pinned,created_at,"
                         "updated_at) VALUES(?1,'local','contact',?2,'general','Called about the order',0,?3,?3)");
                     // At least 1000 notes; a 100,000-contact book gives 5,000, all attached to
                     // the source.
                     for (int64_t i = 0; i < std::max<int64_t>(1000, contacts / 20); ++i) {
                       // Resets the prepared statement so it can be bound and run again on each
                       // pass.
                       note.reset();
                       // Ids and timestamps both rise with i, so the notes go in key order.
                       note.bind_all(new_uuid_v7_at(kNow + i), source, kNow + i);
                       note.run();
                     }
                   });
                   return std::function<void()>([&w, target, source] {
                     w.call("merge_contacts", {{"input",
                                                {{"targetContactId", target},
                                                 {"sourceContactId", source},
                                                 {"useSourceFields", ojson::array()},
                                                 {"confirmed", true}}}});
                   });
                 },
                 [](Workspace& w) {
                   return "merges " + std::to_string(count(w, "SELECT count(*) FROM contact_merge_history"));
                 }});
  out.push_back({"bulk_contact_action archive (500 contacts, the most one call takes)",
                 [](Workspace& w) {
                   std::vector<std::string> ids;
                   w.setup([&](Connection& c) {
                     // The first 500 contacts by rowid become the archive set, copied into the
                     // work closure.
                     auto st = c.prepare("SELECT id FROM contacts ORDER BY rowid LIMIT 500");
                     while (st.step()) ids.push_back(st.text(0));
                   });
                   return std::function<void()>([&w, ids] {
                     w.call("bulk_contact_action",
                            {{"input", {{"contactIds", ids}, {"action", "archive"}, {"confirmed", true}}}});
                   });
                 },
                 [](Workspace& w) {
                   return "archived " +
                          std::to_string(count(w, "SELECT count(*) FROM contacts WHERE archived_at IS NOT NULL"));
                 }});
  out.push_back({"add_matching_contacts_to_tag (empty search)",
                 [](Workspace& w) {
                   w.setup([](Connection& c) {
                     // Only the empty tag is prepared; the check counts the memberships the timed
                     // call gave it.
                     c.exec("INSERT INTO tags(id,workspace_id,name,created_at) VALUES('bench-new','local','New',1)");
                   });
                   return std::function<void()>([&w] {
                     w.call("add_matching_contacts_to_tag",
                            {{"input", {{"collectionId", "bench-new"}, {"search", ""}, {"confirmed", true}}}});
                   });
                 },
                 [](Workspace& w) {
                   return "tagged " +
                          std::to_string(count(w, "SELECT count(*) FROM contact_tags WHERE tag_id='bench-new'"));
                 }});
  return out;
}

bool selected(const char* name) {
  const char* only = std::getenv("PARLIVO_BENCH_WRITERS");
  // With the variable unset or empty, every writer runs.
  if (!only || !*only) return true;
  std::string list = only;
  size_t start = 0;
  // The <= lets the text after the last comma be read; for "tag,merge", the parts "tag" and
  // "merge" are tested in turn.
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string part = list.substr(start, end - start);
    // A plain, case-sensitive substring test; empty parts, as from ",," or a trailing comma, are
    // skipped.
    if (!part.empty() && std::strstr(name, part.c_str())) return true;
    start = end + 1;
  }
  return false;
}

void generate(const std::string& path, int64_t n) {
  auto t0 = Steady::now();
  auto conn = open_database(path, kNow);
  if (!conn.ok()) throw std::runtime_error(conn.error().display());
  // A negative cache_size is in KiB, so this asks SQLite for a 2 GiB page cache to speed up
  // generation.
  conn->exec("PRAGMA cache_size = -2097152");
  // Turning off syncs speeds up generation; the durability lost does not matter for a generated
  // book.
  conn->exec("PRAGMA synchronous = OFF");
  generate_contact_book(conn.value(), n, kNow);
  // Drops any planner statistics left from generation, so each copy starts without them.
  conn->exec("DROP TABLE IF EXISTS sqlite_stat1");
  conn->exec("DROP TABLE IF EXISTS sqlite_stat4");
  // Moves the log into the main file, because each workspace copies only the main file.
  conn->exec("PRAGMA wal_checkpoint(TRUNCATE)");
  std::printf("generated %lld contacts in %.1f s\n", static_cast<long long>(n), ms_since(t0) / 1000);
}

}  // namespace

int main() {
  const int64_t n = env_int("PARLIVO_BENCH_CONTACTS", 100000);
  // Created on every run, but used only when no book path is given; when it is destroyed, a
  // scratch book goes with it.
  BenchDir scratch;
  const char* keep = std::getenv("PARLIVO_WRITERS_BENCH_DB");
  const std::string book = keep ? keep : (scratch.path / "book.db").string();
  // An existing file is reused whatever its size, while writers(n) still scales the import and
  // merge data by n.
  if (!fs::exists(book)) generate(book, n);
  std::printf("contact book: %s (%.0f MB)\n\n", book.c_str(), static_cast<double>(fs::file_size(book)) / 1e6);
  std::printf("| writer | total ms | longest save ms (saves) | longest writer hold ms | result |\n");
  std::printf("|---|---|---|---|---|\n");
  std::fflush(stdout);
  int failed = 0;
  for (const Writer& wr : writers(n)) {
    if (!selected(wr.name)) continue;
    try {
      // Each writer gets a fresh workspace, destroyed at the end of the iteration whether it
      // succeeded or failed.
      Workspace w(book);
      // Preparation runs outside measure, so none of it is in the timings.
      std::function<void()> work = wr.prepare(w);
      Measured m = measure(w, work);
      std::printf("| %s | %.0f | %.0f (%d) | %.0f | %s |\n", wr.name, m.total_ms, m.longest_save_ms, m.saves,
                  m.longest_hold_ms, wr.check(w).c_str());
    } catch (const std::exception& e) {
      std::printf("| %s | failed: %s | | | |\n", wr.name, e.what());
      ++failed;
    }
    std::fflush(stdout);
  }
  // The exit status is 1 when any writer failed, so a script can detect a failed run.
  return failed == 0 ? 0 : 1;
}
