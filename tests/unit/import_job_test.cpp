#include <gtest/gtest.h>

#include "application/background/queue_worker.h"
#include "application/imports/import_service.h"
#include "import_fixture.h"
#include "infrastructure/database/open_database.h"

using namespace import_test;

namespace {

std::string csv_of(int rows, int first = 0) {
  std::string s = "Name,Phone,Tags,Note\n";
  for (int i = first; i < first + rows; ++i)
    s += "P" + std::to_string(i) + " Lee,+6012" + std::to_string(1000000 + i) + ",vip;new,first visit\n";
  return s;
}

std::string ready_session(TestApp& app, const std::string& text, const std::string& policy = "skip") {
  std::string id = staged_id(app, text);
  prepare(app, id, {{"display_name", "Name"}, {"phone", "Phone"}, {"tags", "Tags"}, {"note", "Note"}}, policy);
  return id;
}

ojson start(TestApp& app, const std::string& id, bool include_missing = false) {
  return app.ok("start_contact_import",
                {{"input", {{"sessionId", id}, {"confirmed", true}, {"includeMissingRequired", include_missing}}}});
}

ojson session(TestApp& app, const std::string& id) {
  for (const auto& s : app.ok("list_contact_import_sessions"))
    if (s["id"] == id) return s;
  return nullptr;
}

// Claims the job as the worker does and runs one batch loop; the executor
// may be interrupted by `between` after each batch commit (via the clock).
jobs::JobOutcome run_job(TestApp& app) {
  jobs::QueueWorker worker(*app.state, "test-worker");
  auto claimed = worker.claim(app.clock->now_ms());
  EXPECT_TRUE(claimed.ok() && claimed.value().has_value());
  auto outcome = worker.run(**claimed);
  EXPECT_TRUE(worker.finish(**claimed, outcome).ok());
  return outcome;
}

std::vector<int64_t> checkpoints(TestApp& app, const std::string& job) {
  return app.db([&](Connection& c) {
    std::vector<int64_t> out;
    auto st = c.prepare("SELECT sequence FROM job_checkpoints WHERE job_id=?1 ORDER BY sequence");
    st.bind_all(job);
    while (st.step()) out.push_back(st.i64(0));
    return out;
  });
}

// The connection's automatic-checkpoint threshold, which a run raises while it
// writes and must give back however it ends.
int64_t checkpoint_threshold(TestApp& app) {
  return app.db([](Connection& c) { return c.scalar("PRAGMA main.wal_autocheckpoint"); });
}

}  // namespace

TEST(ImportJob, StartChecks) {
  TestApp app;
  std::string id = ready_session(app, "Name,Phone,Tags,Note\nA,,,\nB,,,\n");
  auto call = [&](const ojson& input) { return app.call("start_contact_import", {{"input", input}}); };
  EXPECT_EQ(detail_of(call({{"sessionId", std::string(101, 'a')}, {"confirmed", true}}).value), "invalid identifier");
  EXPECT_EQ(detail_of(call({{"sessionId", "   "}, {"confirmed", true}}).value), "invalid identifier");
  EXPECT_EQ(call({{"sessionId", std::string(100, 'a')}, {"confirmed", true}}).value["code"], "NOT_FOUND");
  EXPECT_EQ(detail_of(call({{"sessionId", "missing"}, {"confirmed", false}}).value),
            "starting an import requires confirmation");
  auto none = call({{"sessionId", id}, {"confirmed", true}});
  EXPECT_EQ(none.value["code"], "CONFLICT");
  EXPECT_EQ(detail_of(none.value), "the import has no rows selected for writing");
  EXPECT_EQ(app.count("SELECT count(*) FROM jobs"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM import_rows WHERE resolution='create'"), 0);
  auto started = start(app, id, true);
  EXPECT_EQ(started["queuedRows"], 2);
  EXPECT_EQ(started["sessionId"], id);
  EXPECT_EQ(app.count("SELECT count(*) FROM jobs WHERE job_type='contact_import' AND status='pending' AND priority=20 "
                      "AND max_attempts=3 AND progress_total=2 AND payload_json='{\"sessionId\":\"" +
                      id + "\"}'"),
            1);
  EXPECT_EQ(session(app, id)["status"], "queued");
  auto again = call({{"sessionId", id}, {"confirmed", true}});
  EXPECT_EQ(detail_of(again.value), "the import is not ready to start");
  std::string staged = staged_id(app, "Name,Phone\nA,+60123456789\n");
  EXPECT_EQ(detail_of(call({{"sessionId", staged}, {"confirmed", true}}).value), "the import is not ready to start");
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type='contact_import.queued' AND "
                      "summary_json_redacted='{\"queuedRows\":2}'"),
            1);
}

// 450 rows: three batches with their checkpoints, then completion; the
// contacts, identifiers, tags, notes and audit events are written.
TEST(ImportJob, BatchesCheckpointsAndCompletion) {
  TestApp app;
  int syncs = 0;
  app.state->events.on_contacts_changed([&](AppState&) { ++syncs; });
  std::string id = ready_session(app, csv_of(450) + "Nobody,,,\n");
  std::string job = start(app, id)["jobId"];
  auto outcome = run_job(app);
  EXPECT_EQ(outcome.kind, jobs::JobOutcome::Kind::Completed);
  EXPECT_EQ(checkpoints(app, job), (std::vector<int64_t>{200, 400, 450}));
  auto s = session(app, id);
  EXPECT_EQ(s["status"], "completed");
  EXPECT_EQ(s["importedRows"], 450);
  EXPECT_EQ(s["skippedRows"], 1);
  EXPECT_EQ(s["failedRows"], 0);
  EXPECT_FALSE(s["completedAt"].is_null());
  EXPECT_EQ(syncs, 1);
  EXPECT_EQ(app.count("SELECT count(*) FROM contacts WHERE source_id='source-import' AND is_incomplete=0"), 450);
  EXPECT_EQ(app.count("SELECT count(*) FROM contact_identifiers WHERE is_primary=1"), 450);
  EXPECT_EQ(app.count("SELECT count(*) FROM tags WHERE name IN ('vip','new') AND category IS NULL"), 2);
  EXPECT_EQ(app.count("SELECT count(*) FROM contact_tags"), 900);
  EXPECT_EQ(app.count("SELECT count(*) FROM notes WHERE note_type='general' AND body='first visit'"), 450);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type='contact_import.created'"), 450);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type='contact_import.completed'"), 1);
  EXPECT_EQ(app.count("SELECT count(*) FROM jobs WHERE id='" + job +
                      "' AND status='completed' AND "
                      "progress_current=450 AND progress_message_key='jobs.progress.importing'"),
            1);
  auto contacts = app.ok("list_contacts", {{"query", {{"search", "P449"}, {"page", 1}, {"pageSize", 25}}}});
  EXPECT_EQ(contacts["total"], 1);
}

// Pause and cancel take effect between batches; resume carries on after the
// last checkpoint. The job controls mirror the session's status at once.
TEST(ImportJob, PauseResumeCancelBetweenBatches) {
  TestApp app;
  std::string id = ready_session(app, csv_of(450));
  std::string job = start(app, id)["jobId"];
  const char* running = "UPDATE jobs SET status='running',lease_owner='w',lease_until=?2,started_at=?2 WHERE id=?1";
  app.db([&](Connection& c) { c.execute(running, job, app.clock->now_ms() + 60'000); });
  imports::ImportService svc(*app.state);
  const int64_t usual_threshold = checkpoint_threshold(app);
  ASSERT_GT(usual_threshold, 0);
  // A pause requested while the second batch is written (by a trigger on its
  // checkpoint): that batch commits in full, the next iteration pauses.
  app.db([&](Connection& c) {
    c.exec(
        "CREATE TEMP TRIGGER pause_after_second AFTER INSERT ON job_checkpoints WHEN new.sequence = 400 "
        "BEGIN UPDATE jobs SET pause_requested = 1 WHERE id = new.job_id; END");
  });
  auto first = svc.execute_import_batches(job, id);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value(), imports::ImportService::RunEnd::Paused);
  EXPECT_EQ(checkpoint_threshold(app), usual_threshold);
  EXPECT_EQ(checkpoints(app, job), (std::vector<int64_t>{200, 400}));
  EXPECT_EQ(session(app, id)["status"], "paused");
  EXPECT_EQ(session(app, id)["importedRows"], 400);
  // Resume through the job controls: the session is queued again at once.
  app.db([&](Connection& c) {
    c.execute("UPDATE jobs SET status='paused',pause_requested=0,lease_owner=NULL,lease_until=NULL WHERE id=?1", job);
  });
  app.ok("control_job", {{"input", {{"jobId", job}, {"action", "resume"}}}});
  EXPECT_EQ(session(app, id)["status"], "queued");
  EXPECT_EQ(run_job(app).kind, jobs::JobOutcome::Kind::Completed);
  EXPECT_EQ(checkpoints(app, job), (std::vector<int64_t>{200, 400, 450}));
  EXPECT_EQ(app.count("SELECT count(*) FROM contacts"), 450);
  EXPECT_EQ(checkpoint_threshold(app), usual_threshold);

  // Cancel and pause both requested: cancel wins, nothing more is written.
  std::string second = ready_session(app, csv_of(10, 1000));
  std::string job2 = start(app, second)["jobId"];
  app.db([&](Connection& c) {
    c.execute(running, job2, app.clock->now_ms() + 60'000);
    c.execute("UPDATE jobs SET pause_requested=1,cancel_requested=1 WHERE id=?1", job2);
  });
  auto cancelled = svc.execute_import_batches(job2, second);
  ASSERT_TRUE(cancelled.ok());
  EXPECT_EQ(cancelled.value(), imports::ImportService::RunEnd::Cancelled);
  EXPECT_EQ(checkpoint_threshold(app), usual_threshold);
  EXPECT_EQ(session(app, second)["status"], "cancelled");
  EXPECT_EQ(app.count("SELECT count(*) FROM contacts"), 450);
}

// Rows that cannot be written fail alone; the batch and the run go on.
TEST(ImportJob, RowFailuresStayWithTheirRow) {
  TestApp app;
  app.ok("save_contact_custom_field", {{"input",
                                        {{"fieldKey", "tier"},
                                         {"label", "Tier"},
                                         {"fieldType", "single_select"},
                                         {"options", {"gold", "silver"}},
                                         {"sortOrder", 0}}}});
  std::string text =
      "Name,Phone,Tier\n"
      "A Lee,+60120000001,gold\n"
      "B Lee,+60120000002,bronze\n"  // refused option: the row fails, nothing of it remains
      "C Lee,+60120000003,\n"
      "D Lee,+60120000004,silver\n";
  std::string id = staged_id(app, text);
  prepare(app, id, {{"display_name", "Name"}, {"phone", "Phone"}, {"custom:tier", "Tier"}});
  // Row 3 now belongs to a contact created after preparing; row 4's stored record is damaged.
  app.ok("create_contact", {{"input",
                             {{"firstName", "Late"},
                              {"lastName", "X"},
                              {"displayName", "Late"},
                              {"email", ""},
                              {"phone", "+60120000003"},
                              {"lifetimeValueMinor", 0},
                              {"currencyCode", "MYR"},
                              {"consentState", "unknown"}}}});
  app.db([&](Connection& c) {
    c.execute("UPDATE import_rows SET normalized_json='{\"firstName\":\"D\"}' WHERE row_number=4");
  });
  start(app, id);
  EXPECT_EQ(run_job(app).kind, jobs::JobOutcome::Kind::Completed);
  auto outcome_of = [&](int n) {
    return app.db([&](Connection& c) {
      return *c.scalar_text("SELECT status || ' ' || coalesce(error_code,'-') FROM import_rows WHERE row_number=?1", n);
    });
  };
  EXPECT_EQ(outcome_of(1), "imported -");
  EXPECT_EQ(outcome_of(2), "failed ROW_WRITE_FAILED");
  EXPECT_EQ(outcome_of(3), "failed ROW_WRITE_FAILED");
  EXPECT_EQ(outcome_of(4), "failed INVALID_STAGED_ROW");
  EXPECT_EQ(app.count("SELECT count(*) FROM contacts"), 2);
  EXPECT_EQ(app.count("SELECT count(*) FROM contact_identifiers WHERE normalized_value='+60120000002'"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type='contact_import.created'"), 1);
  auto s = session(app, id);
  EXPECT_EQ(s["importedRows"], 1);
  EXPECT_EQ(s["failedRows"], 3);
}

// Updating existing contacts follows the column rules; skipped ones stay untouched.
TEST(ImportJob, ExistingRowsUpdateOrSkip) {
  TestApp app;
  auto make = [&](const char* first, const char* phone, const char* company) {
    return app
        .ok("create_contact", {{"input",
                                {{"firstName", first},
                                 {"lastName", "Old"},
                                 {"displayName", first},
                                 {"displayNameCustom", true},
                                 {"email", ""},
                                 {"phone", phone},
                                 {"company", company},
                                 {"lifetimeValueMinor", 0},
                                 {"currencyCode", "MYR"},
                                 {"consentState", "unknown"}}}})["id"]
        .get<std::string>();
  };
  std::string upd = make("Ana", "+60130000001", "Old Co");
  std::string skip = make("Ben", "+60130000002", "Keep Co");
  app.ok("trash_contact", {{"input", {{"contactId", upd}, {"confirmed", true}}}});
  // A trashed contact is not matched; archive instead to keep it matchable.
  app.ok("restore_contact", {{"input", {{"contactId", upd}, {"confirmed", false}}}});
  app.ok("archive_contact", {{"input", {{"contactId", upd}, {"confirmed", true}}}});
  std::string text =
      "First,Last,Phone,Company,Currency,Consent,Lifecycle,Source\n"
      ",New,+60130000001,,usd,opt-in,active,  Referral  \n"
      "Benny,New,+60130000002,New Co,,,,\n";
  std::string id = staged_id(app, text);
  prepare(app, id,
          {{"first_name", "First"},
           {"last_name", "Last"},
           {"phone", "Phone"},
           {"company", "Company"},
           {"currency_code", "Currency"},
           {"consent_state", "Consent"},
           {"lifecycle_state", "Lifecycle"},
           {"lead_source", "Source"}},
          "update");
  auto rows = rows_of(app, id);
  app.ok("set_contact_import_row_resolution",
         {{"input", {{"sessionId", id}, {"rowId", rows[1]["id"]}, {"resolution", "skip"}}}});
  std::string referral = app.ok("save_lead_source", {{"input", {{"name", "referral"}}}})["id"];
  start(app, id);
  EXPECT_EQ(run_job(app).kind, jobs::JobOutcome::Kind::Completed);
  auto col = [&](const std::string& id_, const char* column) {
    return app.db([&](Connection& c) {
      return c.scalar_text(std::string("SELECT ") + column + " FROM contacts WHERE id=?1", id_).value_or("<null>");
    });
  };
  EXPECT_EQ(col(upd, "first_name"), "Ana");  // empty keeps
  EXPECT_EQ(col(upd, "last_name"), "New");
  EXPECT_EQ(col(upd, "display_name"), "Ana");  // the user's own name stays
  EXPECT_EQ(col(upd, "company"), "Old Co");    // absent keeps
  EXPECT_EQ(col(upd, "currency_code"), "USD");
  EXPECT_EQ(col(upd, "consent_state"), "opted_in");
  EXPECT_EQ(col(upd, "archived_at"), "<null>");  // active brings it back
  EXPECT_EQ(col(upd, "source_id"), referral);
  EXPECT_EQ(col(upd, "is_incomplete"), "0");  // both names and a phone after the update
  EXPECT_EQ(col(skip, "company"), "Keep Co");
  EXPECT_EQ(app.count("SELECT count(*) FROM lead_sources WHERE name LIKE 'referral'"), 1);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type='contact_import.updated' AND entity_id='" +
                      upd + "'"),
            1);
  auto s = session(app, id);
  EXPECT_EQ(s["importedRows"], 1);
  EXPECT_EQ(s["skippedRows"], 1);
}

TEST(ImportJob, BadPayloads) {
  TestApp app;
  imports::ImportService svc(*app.state);
  auto a = svc.execute_job("j", "{}");
  EXPECT_EQ(a.code, "INVALID_JOB_PAYLOAD");
  EXPECT_EQ(a.detail_safe, "The stored import payload is invalid.");
  EXPECT_FALSE(a.retryable);
  auto b = svc.execute_job("j", "{\"sessionId\":\"   \"}");
  EXPECT_EQ(b.detail_safe, "The stored import session is invalid.");
}

namespace {

// Every entry of a full-text index (term, row, column, offset), read through a
// vocabulary table, in a stable order.
std::vector<std::string> index_entries(Connection& c, const std::string& table) {
  c.exec("CREATE VIRTUAL TABLE temp.entries USING fts5vocab('main', '" + table + "', 'instance')");
  std::vector<std::string> out;
  auto st = c.prepare("SELECT term, doc, col, offset FROM temp.entries ORDER BY 1, 2, 3, 4");
  while (st.step()) out.push_back(st.text(0) + "|" + st.text(1) + "|" + st.text(2) + "|" + st.text(3));
  st.reset();
  c.exec("DROP TABLE temp.entries");
  return out;
}

}  // namespace

// The contact search index and the phone fragment index hold after an import
// exactly what writing the same contacts one by one leaves, rows that fail
// mid-batch included: the stored search rows are those of the live contacts,
// and rebuilding either index from its content changes no entry.
TEST(ImportJob, SearchIndexesMatchTheWrittenContacts) {
  TestApp app;
  app.ok("save_contact_custom_field", {{"input",
                                        {{"fieldKey", "tier"},
                                         {"label", "Tier"},
                                         {"fieldType", "single_select"},
                                         {"options", {"gold"}},
                                         {"sortOrder", 0}}}});
  auto make = [&](const char* name, const char* phone) {
    return app
        .ok("create_contact", {{"input",
                                {{"firstName", name},
                                 {"lastName", "Lama"},
                                 {"displayName", std::string(name) + " Lama"},
                                 {"email", std::string(name) + "@example.my"},
                                 {"phone", phone},
                                 {"lifetimeValueMinor", 0},
                                 {"currencyCode", "MYR"},
                                 {"consentState", "unknown"}}}})["id"]
        .get<std::string>();
  };
  make("Renamed", "+60140000001");
  std::string archived = make("Returning", "+60140000002");
  app.ok("archive_contact", {{"input", {{"contactId", archived}, {"confirmed", true}}}});
  make("Leaving", "+60140000003");
  std::string text =
      "First,Last,Phone,Email,Lifecycle,Tier\n"
      "Nora,Baru,+60177778888,renamed@example.my,,gold\n"  // existing (by e-mail): new names, new number
      "Rina,Kembali,+60140000002,,active,\n"               // archived contact brought back into search
      "Lina,Pergi,+60140000003,,deleted,\n"                // existing contact trashed: out of search
      "Siti,Aman,+60140000004,,,\n"                        // new contact
      "Gone,Away,+60140000005,,,bronze\n"                  // fails after its contact and phone were written
      "Hidden,Arsip,+60140000006,,archived,gold\n"         // new but archived: no search row
      "Tini,Akhir,+60140000007,,,\n";                      // after the failed row in the same batch
  std::string id = staged_id(app, text);
  prepare(app, id,
          {{"first_name", "First"},
           {"last_name", "Last"},
           {"phone", "Phone"},
           {"email", "Email"},
           {"lifecycle_state", "Lifecycle"},
           {"custom:tier", "Tier"}},
          "update");
  start(app, id);
  EXPECT_EQ(run_job(app).kind, jobs::JobOutcome::Kind::Completed);
  EXPECT_EQ(session(app, id)["importedRows"], 6);
  EXPECT_EQ(session(app, id)["failedRows"], 1);
  app.db([&](Connection& c) {
    auto rows = [&](const std::string& sql) {
      std::vector<std::string> out;
      auto st = c.prepare(sql);
      while (st.step()) out.push_back(st.text(0) + "|" + st.text(1) + "|" + st.text(2) + "|" + st.text(3));
      return out;
    };
    EXPECT_EQ(rows("SELECT rowid, entity_id, title, body FROM search_index ORDER BY rowid"),
              rows("SELECT rowid, id, display_name, trim(first_name || ' ' || last_name) FROM contacts "
                   "WHERE archived_at IS NULL AND deleted_at IS NULL ORDER BY rowid"));
    EXPECT_EQ(rows("SELECT rowid, entity_id, title, body FROM search_index ORDER BY rowid").size(), 4u);
    for (const std::string table : {"search_index", "contact_identifier_fragments"}) {
      auto before = index_entries(c, table);
      EXPECT_FALSE(before.empty());
      c.exec("INSERT INTO " + table + "(" + table + ") VALUES('rebuild')");
      EXPECT_EQ(index_entries(c, table), before) << table;
    }
    EXPECT_EQ(c.scalar("SELECT count(*) FROM contact_search_deferrals"), 0);
  });
  // The failed row left no searchable trace; the renamed contact is found by its new name.
  EXPECT_EQ(app.count("SELECT count(*) FROM search_index WHERE search_index MATCH 'Gone OR Lama'"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM search_index WHERE search_index MATCH 'Nora'"), 1);
  auto phone_hits = [&](const std::string& digits) {
    return app.count("SELECT count(*) FROM contact_identifier_fragments WHERE contact_identifier_fragments MATCH "
                     "'raw_value : \"" + digits + "\"'");
  };
  EXPECT_EQ(phone_hits("77778888"), 1);
  EXPECT_EQ(phone_hits("40000001"), 0);
  EXPECT_EQ(phone_hits("40000005"), 0);
  EXPECT_EQ(phone_hits("40000007"), 1);
}

// The lifecycle and completeness rules on existing contacts, and an update that
// changes nothing but the stamp: each contact ends with exactly the columns the
// rules give, whichever of them the row really changes.
TEST(ImportJob, UpdatedContactsFollowTheLifecycleAndCompletenessRules) {
  TestApp app;
  auto make = [&](const char* first, const char* last, const char* phone, const char* company) {
    return app
        .ok("create_contact", {{"input",
                                {{"firstName", first},
                                 {"lastName", last},
                                 {"displayName", std::string(first) + " " + last},
                                 {"email", ""},
                                 {"phone", phone},
                                 {"company", company},
                                 {"lifetimeValueMinor", 0},
                                 {"currencyCode", "MYR"},
                                 {"consentState", "opted_in"}}}})["id"]
        .get<std::string>();
  };
  std::string ana = make("Ana", "Tan", "+60150000001", "Co A");
  app.db([&](Connection& c) { c.execute("UPDATE contacts SET last_name='' WHERE id=?1", ana); });
  std::string ben = make("Ben", "Lim", "+60150000002", "Co B");
  std::string cai = make("Cai", "Wong", "+60150000003", "Co C");
  app.ok("archive_contact", {{"input", {{"contactId", ben}, {"confirmed", true}}}});
  std::string text =
      "First,Last,Phone,Company,Consent,Lifecycle,Display\n"
      ",,+60150000001,Co A,opted_in,deleted,\n"              // trashed; still no last name, named by its phone
      "Ben,Lim,+60150000002,Co B,opted_in,archived,\n"       // archived again: a new archive time
      "Cai,Wong,+60150000003,Co C,opted_in,,Cai Wong\n";     // the same values: only the stamp moves
  std::string id = staged_id(app, text);
  prepare(app, id,
          {{"first_name", "First"},
           {"last_name", "Last"},
           {"phone", "Phone"},
           {"company", "Company"},
           {"consent_state", "Consent"},
           {"lifecycle_state", "Lifecycle"},
           {"display_name", "Display"}},
          "update");
  app.clock->advance(5000);
  start(app, id);
  EXPECT_EQ(run_job(app).kind, jobs::JobOutcome::Kind::Completed);
  std::string batch_time = app.db([&](Connection& c) {
    return *c.scalar_text("SELECT occurred_at FROM audit_events WHERE event_type='contact_import.updated' LIMIT 1");
  });
  auto row = [&](const std::string& contact) {
    return app.db([&](Connection& c) {
      return *c.scalar_text(
          "SELECT first_name || '|' || last_name || '|' || display_name || '|' || display_name_custom || '|' || "
          "coalesce(company,'-') || '|' || consent_state || '|' || is_incomplete || '|' || "
          "coalesce(archived_at,'-') || '|' || coalesce(deleted_at,'-') || '|' || updated_at FROM contacts WHERE id=?1",
          contact);
    });
  };
  const std::string t = batch_time;
  struct Case {
    std::string contact, expected;
  } cases[] = {
      {ana, "Ana||+60150000001|0|Co A|opted_in|1|-|" + t + "|" + t},
      {ben, "Ben|Lim|Ben Lim|0|Co B|opted_in|0|" + t + "|-|" + t},
      {cai, "Cai|Wong|Cai Wong|0|Co C|opted_in|0|-|-|" + t},
  };
  for (const auto& k : cases) EXPECT_EQ(row(k.contact), k.expected);
  EXPECT_EQ(session(app, id)["importedRows"], 3);
}

// "Update existing contact" with a file that holds no consent or currency for
// a row (no such column, a blank cell) keeps what the contact has: an opt-out
// is never turned back to "unknown" by an import. A value in the file still
// replaces the stored one, and a new contact takes the defaults.
TEST(ImportJob, AValueTheFileDoesNotHoldKeepsTheStoredConsentAndCurrency) {
  struct Case {
    const char* name;
    const char* consent_cell;   // nullptr: no consent column
    const char* currency_cell;  // nullptr: no currency column
    const char* consent;
    const char* currency;
  } cases[] = {
      {"no columns", nullptr, nullptr, "opted_out", "SGD"},
      {"blank cells", "", "", "opted_out", "SGD"},
      {"cells of spaces", "   ", "  ", "opted_out", "SGD"},
      {"explicit unknown", "unknown", "usd", "unknown", "USD"},
      {"explicit opt-in", "Opted-In", "", "opted_in", "SGD"},
      {"currency only", nullptr, "eur", "opted_out", "EUR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp app;
    const std::string stored = app.ok("create_contact", {{"input",
                                                           {{"firstName", "Ana"},
                                                            {"lastName", "Lee"},
                                                            {"displayName", "Ana Lee"},
                                                            {"email", ""},
                                                            {"phone", "+60130000001"},
                                                            {"lifetimeValueMinor", 0},
                                                            {"currencyCode", "SGD"},
                                                            {"consentState", "unknown"}}}})["id"];
    app.db([&](Connection& conn) { conn.execute("UPDATE contacts SET consent_state='opted_out' WHERE id=?1", stored); });
    std::string header = "Name,Phone", existing = "Ana Lee,+60130000001", fresh = "Ben Tan,+60130000002";
    ojson mapping = {{"display_name", "Name"}, {"phone", "Phone"}};
    auto column = [&](const char* title, const char* key, const char* cell) {
      if (!cell) return;
      header += std::string(",") + title;
      existing += std::string(",") + cell;
      fresh += ",";
      mapping[key] = title;
    };
    column("Consent", "consent_state", c.consent_cell);
    column("Currency", "currency_code", c.currency_cell);
    const std::string id = staged_id(app, header + "\n" + existing + "\n" + fresh + "\n");
    prepare(app, id, mapping, "update");
    start(app, id);
    ASSERT_EQ(run_job(app).kind, jobs::JobOutcome::Kind::Completed);
    auto col = [&](const std::string& where, const char* column_name) {
      return app.db([&](Connection& conn) {
        return conn.scalar_text(std::string("SELECT ") + column_name + " FROM contacts WHERE " + where).value_or("<none>");
      });
    };
    EXPECT_EQ(col("id='" + stored + "'", "consent_state"), c.consent);
    EXPECT_EQ(col("id='" + stored + "'", "currency_code"), c.currency);
    // The new contact of the same file: defaults where its cells are blank.
    EXPECT_EQ(col("display_name='Ben Tan'", "consent_state"), "unknown");
    EXPECT_EQ(col("display_name='Ben Tan'", "currency_code"), "MYR");
    EXPECT_EQ(session(app, id)["failedRows"], 0);
  }
}

// Two rows sharing an e-mail with different phones: the contact written for
// the first takes the e-mail, so the second cannot be written. The preview
// says so (a duplicate of the row that holds the e-mail) instead of calling it
// ready, and what it calls ready is exactly what the import writes.
TEST(ImportJob, RowsSharingAnEmailAreNotBothReady) {
  TestApp app;
  auto make = [&](const char* name, const char* phone, const char* email) {
    return app
        .ok("create_contact", {{"input",
                                {{"firstName", name},
                                 {"lastName", "Old"},
                                 {"displayName", name},
                                 {"email", email},
                                 {"phone", phone},
                                 {"lifetimeValueMinor", 0},
                                 {"currencyCode", "MYR"},
                                 {"consentState", "unknown"}}}})["id"]
        .get<std::string>();
  };
  const std::string old_mail = make("Xena", "+60140000001", "xena@old.my");
  const std::string kept = make("Yusuf", "+60140000002", "yusuf@shop.my");
  std::string text =
      "Name,Phone,Email\n"
      "A,+60150000001,ana@shop.my\n"       // 1 valid: its contact takes ana@shop.my
      "B,+60150000002, ANA@Shop.my \n"     // 2 the same e-mail as row 1, another phone
      "C,+60140000001,cara@shop.my\n"      // 3 existing by phone: Xena's e-mail becomes cara@shop.my
      "D,+60150000004,cara@shop.my\n"      // 4 the e-mail row 3 writes
      "E,+60150000005,yusuf@shop.my\n"     // 5 existing by e-mail: an update, written
      "F,,fay@shop.my\n"                   // 6 no phone: not ready, holds no e-mail
      "G,+60150000007,fay@shop.my\n"       // 7 valid
      "H,+60150000002,hana@shop.my\n";     // 8 row 2's phone: a duplicate of row 2
  const std::string id = staged_id(app, text);
  auto page = prepare(app, id, {{"display_name", "Name"}, {"phone", "Phone"}, {"email", "Email"}}, "update");
  auto rows = rows_of(app, id);
  struct Want {
    const char* status;
    ojson code;
    ojson dup_of;
  };
  const Want want[] = {
      {"valid", nullptr, nullptr},
      {"duplicate", "DUPLICATE_EMAIL_IN_FILE", 1},
      {"existing", nullptr, nullptr},
      {"duplicate", "DUPLICATE_EMAIL_IN_FILE", 3},
      {"existing", nullptr, nullptr},
      {"invalid", "PHONE_REQUIRED", nullptr},
      {"valid", nullptr, nullptr},
      {"duplicate", "DUPLICATE_IN_FILE", 2},
  };
  ASSERT_EQ(rows.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(rows[i]["status"], want[i].status) << i + 1;
    EXPECT_EQ(rows[i]["errorCode"], want[i].code) << i + 1;
    EXPECT_EQ(rows[i]["duplicateOfRowNumber"], want[i].dup_of) << i + 1;
  }
  EXPECT_EQ(rows[4]["existingContactId"], kept);
  EXPECT_EQ(page["session"]["validRows"], 2);
  EXPECT_EQ(page["session"]["duplicateRows"], 3);

  start(app, id);
  ASSERT_EQ(run_job(app).kind, jobs::JobOutcome::Kind::Completed);
  auto s = session(app, id);
  EXPECT_EQ(s["failedRows"], 0);
  EXPECT_EQ(s["importedRows"], 4);  // the two ready rows and the two updates
  EXPECT_EQ(app.count("SELECT count(*) FROM import_rows WHERE import_session_id='" + id + "' AND status='failed'"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM contacts WHERE lower(trim(email))='ana@shop.my'"), 1);
  EXPECT_EQ(app.count("SELECT count(*) FROM contacts WHERE email='cara@shop.my' AND id='" + old_mail + "'"), 1);
}

// Contact K has phone PA and no e-mail; the file holds (R1, PA, shared) and
// two rows with new phones and the same e-mail. Only a row that writes the
// e-mail holds it for the rows after it: R1 when K is updated from it, not
// when K is skipped. What the preview shows follows the user's choice for R1,
// and the import writes exactly the rows it calls ready, none failing.
TEST(ImportJob, AnEmailIsHeldOnlyByARowThatWritesIt) {
  struct Case {
    const char* name;
    const char* policy;
    std::vector<const char*> row1_choices;  // resolutions set on R1 in turn after preparing
    ojson row2_dup_of, row3_dup_of;         // null: ready to create
    int valid_rows, duplicate_rows;
    const char* owner;  // who has the e-mail once imported: K or R2
  } cases[] = {
      {"skip", "skip", {}, nullptr, 2, 1, 1, "R2"},
      {"update", "update", {}, 1, 1, 0, 2, "K"},
      {"skip, then update", "skip", {"update"}, 1, 1, 0, 2, "K"},
      {"update, then skip", "update", {"skip"}, nullptr, 2, 1, 1, "R2"},
      {"skip, update, skip again", "skip", {"update", "skip"}, nullptr, 2, 1, 1, "R2"},
      {"update, skip, update again", "update", {"skip", "update"}, 1, 1, 0, 2, "K"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp app;
    const std::string k = app.ok("create_contact", {{"input",
                                                      {{"firstName", "K"},
                                                       {"lastName", "Lim"},
                                                       {"displayName", "K"},
                                                       {"email", ""},
                                                       {"phone", "+60140000001"},
                                                       {"lifetimeValueMinor", 0},
                                                       {"currencyCode", "MYR"},
                                                       {"consentState", "unknown"}}}})["id"];
    const std::string id = staged_id(app,
                                     "Name,Phone,Email\n"
                                     "R1,+60140000001,shared@example.com\n"
                                     "R2,+60150000002,shared@example.com\n"
                                     "R3,+60150000003, Shared@Example.COM\n");
    prepare(app, id, {{"display_name", "Name"}, {"phone", "Phone"}, {"email", "Email"}}, c.policy);
    const std::string row1 = rows_of(app, id)[0]["id"];
    for (const char* choice : c.row1_choices) {
      ojson changed = app.ok("set_contact_import_row_resolution",
                             {{"input", {{"sessionId", id}, {"rowId", row1}, {"resolution", choice}}}});
      EXPECT_EQ(changed["resolution"], choice);
    }
    auto rows = rows_of(app, id);
    EXPECT_EQ(rows[0]["status"], "existing");
    auto check = [&](const ojson& row, const ojson& dup_of) {
      const bool ready = dup_of.is_null();
      EXPECT_EQ(row["status"], std::string(ready ? "valid" : "duplicate")) << row["rowNumber"];
      EXPECT_EQ(row["errorCode"], ready ? ojson(nullptr) : ojson("DUPLICATE_EMAIL_IN_FILE")) << row["rowNumber"];
      EXPECT_EQ(row["duplicateOfRowNumber"], dup_of) << row["rowNumber"];
      EXPECT_EQ(row["resolution"], std::string(ready ? "create" : "skip")) << row["rowNumber"];
    };
    check(rows[1], c.row2_dup_of);
    check(rows[2], c.row3_dup_of);
    auto counts = session(app, id);
    EXPECT_EQ(counts["validRows"], c.valid_rows);
    EXPECT_EQ(counts["duplicateRows"], c.duplicate_rows);
    EXPECT_EQ(counts["existingRows"], 1);

    const ojson started = start(app, id);
    EXPECT_EQ(started["queuedRows"], 1);
    if (started["queuedRows"] != 1) continue;  // nothing to run
    EXPECT_EQ(run_job(app).kind, jobs::JobOutcome::Kind::Completed);
    EXPECT_EQ(session(app, id)["failedRows"], 0);
    EXPECT_EQ(session(app, id)["importedRows"], 1);
    auto id_of = [&](const std::string& where) {
      return app.db([&](Connection& conn) {
        return conn.scalar_text("SELECT id FROM contacts WHERE " + where).value_or("<none>");
      });
    };
    EXPECT_EQ(id_of("lower(trim(email))='shared@example.com'"),
              std::string(c.owner) == "K" ? k : id_of("display_name='R2'"));
    EXPECT_EQ(app.count("SELECT count(*) FROM contacts WHERE lower(trim(email))='shared@example.com'"), 1);
  }
}

// A session prepared by the version before, still waiting for its start when
// the application is upgraded: its rows get their e-mail keys from the
// upgrade, so the user's choice on an existing row is followed there too.
TEST(ImportJob, ASessionPreparedBeforeAnUpgradeFollowsTheChoiceAfterIt) {
  TestApp app;
  app.ok("create_contact", {{"input",
                             {{"firstName", "K"},
                              {"lastName", "Lim"},
                              {"displayName", "K"},
                              {"email", ""},
                              {"phone", "+60140000001"},
                              {"lifetimeValueMinor", 0},
                              {"currencyCode", "MYR"},
                              {"consentState", "unknown"}}}});
  const std::string id = staged_id(app,
                                   "Name,Phone,Email\n"
                                   "R1,+60140000001,shared@example.com\n"
                                   "R2,+60150000002, Shared@Example.com\n");
  prepare(app, id, {{"display_name", "Name"}, {"phone", "Phone"}, {"email", "Email"}}, "skip");
  // The schema as it was, then the upgrade.
  app.db([&](Connection& c) {
    c.execute("DROP INDEX idx_import_rows_email_key");
    c.execute("ALTER TABLE import_rows DROP COLUMN email_key");
    c.execute("DELETE FROM schema_migrations WHERE version=58");
    auto upgraded = migrate(c, app.clock->now_ms());
    ASSERT_TRUE(upgraded.ok()) << upgraded.error().display();
  });
  const std::string row1 = rows_of(app, id)[0]["id"];
  app.ok("set_contact_import_row_resolution",
         {{"input", {{"sessionId", id}, {"rowId", row1}, {"resolution", "update"}}}});
  auto rows = rows_of(app, id);
  EXPECT_EQ(rows[1]["status"], "duplicate");
  EXPECT_EQ(rows[1]["duplicateOfRowNumber"], 1);
  app.ok("set_contact_import_row_resolution",
         {{"input", {{"sessionId", id}, {"rowId", row1}, {"resolution", "skip"}}}});
  EXPECT_EQ(rows_of(app, id)[1]["status"], "valid");
}
