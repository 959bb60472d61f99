// Statements that change many rows inside one transaction, run at the sizes a
// user's workspace reaches. Inside a transaction SQLite copies every page such
// a statement is about to change into its statement journal, and a journal
// that outgrows memory is written to a temporary file; these cases are the
// ones whose journal does, so a fault on that path shows here and nowhere in
// the small-fixture tests. Fixtures are built with set-based SQL.
#include <gtest/gtest.h>

#include "application/background/queue_worker.h"
#include "common/uuid.h"
#include "import_fixture.h"
#include "test_app.h"

namespace {

// Milliseconds in a day, matching the millisecond timestamps of TestApp::kStart.
constexpr int64_t kDay = 86'400'000;
// 400 days before the start, so rows stamped kOld plus up to 99,999 ms stay older than a 30-day
// cutoff.
constexpr int64_t kOld = TestApp::kStart - 400 * kDay;  // before any 30-day cutoff

// Adds `n` contacts c000000.. with a phone each, `tags` tags each and a
// custom value each.
void fill_contacts(Connection& c, int64_t n, int tags = 3) {
  // One transaction around all the set-based inserts, so they commit once.
  Transaction tx(c);
  // Ten tags, tag0 to tag9, from a recursive counter running 0 to 9.
  c.execute(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9)"
      " INSERT INTO tags(id, workspace_id, name, created_at) SELECT 'tag' || i, 'local', 'Tag ' || i, 1 FROM n");
  c.execute(
      "INSERT INTO contact_custom_field_definitions(id, workspace_id, field_key, label, field_type, sort_order)"
      " VALUES ('def0', 'local', 'tier', 'Tier', 'text', 0)");
  // The counter runs 0 to n-1 (bound as ?1), so n contacts get ids c000000, c000001 and so on; for
  // n = 50,000 the last is c049999.
  c.execute(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1)"
      " INSERT INTO contacts(id, workspace_id, display_name, first_name, last_name, company, consent_state,"
      " created_at, updated_at)"
      " SELECT printf('c%06d', i), 'local', 'Contact ' || i, 'First' || i, 'Last' || i, 'Company ' || (i % 97),"
      " 'opted_in', 1, 1 FROM n",
      n - 1);
  // Each phone is +6012 followed by the id's digits, so c000042 gets +6012000042; the import test
  // builds its matching phones the same way.
  c.execute(
      "INSERT INTO contact_identifiers(id, contact_id, identifier_type, raw_value, normalized_value, is_primary,"
      " created_at) SELECT 'i' || id, id, 'phone', '+6012' || substr(id, 2), '+6012' || substr(id, 2), 1, 1"
      " FROM contacts");
  // Pass k gives contact number d the tag (d + k) mod 10: c000007 gets tag7, tag8 and tag9 over
  // three passes. Up to ten passes give each contact distinct tags, and with two passes each tag
  // has 50,000 / 10 * 2 members.
  for (int k = 0; k < tags; ++k)
    c.execute(
        "INSERT INTO contact_tags(contact_id, tag_id, created_at) SELECT id, 'tag' || ((CAST(substr(id, 2)"
        " AS INTEGER) + ?1) % 10), 1 FROM contacts",
        k);
  c.execute(
      "INSERT INTO contact_custom_field_values(contact_id, field_definition_id, value_json, updated_at)"
      " SELECT id, 'def0', json_quote('value ' || id), 1 FROM contacts");
  tx.commit();
}

// Adds the account 'acc' and conversation 'conv' that the message, campaign and consent fixtures
// refer to, and returns the account id.
std::string account_with_conversation(Connection& c) {
  c.execute(
      "INSERT INTO messaging_accounts(id, workspace_id, display_name, transport_type, connection_state, "
      "created_at, updated_at) VALUES ('acc', 'local', 'Shop', 'meta_cloud', 'connected', 1, 1)");
  c.execute(
      "INSERT INTO conversations(id, workspace_id, account_id, created_at, updated_at) "
      "VALUES ('conv', 'local', 'acc', 1, 1)");
  return "acc";
}

// One retention target, with the SQL that seeds it and the SQL that counts what the run left.
struct RetentionCase {
  const char* target;
  const char* fixture;     // adds 100,000 eligible rows
  const char* remaining;   // counts eligible rows left after the run
};

}  // namespace

TEST(FullSizeStatements, RetentionOfEachTargetProcessesAHundredThousandRows) {
  // Every fixture stamps its rows kOld + i ms, all before the cutoff; in the jobs and messages
  // fixtures a second statement adds one dependent row per parent.
  const RetentionCase cases[] = {
      {"audit_history",
       "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999)"
       " INSERT INTO audit_events(id, workspace_id, event_type, entity_type, entity_id, actor_type, occurred_at,"
       " summary_json_redacted) SELECT printf('ev%07d', i), 'local', 'contact.updated', 'contact',"
       " printf('c%06d', i % 5000), 'local_user', ?1 + i, '{\"fields\":[\"first_name\",\"email\"]}' FROM n",
       "SELECT count(*) FROM audit_events WHERE occurred_at < ?1"},
      {"job_history",
       "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999)"
       " INSERT INTO jobs(id, workspace_id, job_type, status, payload_json, completed_at, last_error_detail_safe,"
       " created_at, updated_at) SELECT printf('job%07d', i), 'local', 'data_export', 'completed',"
       " '{\"path\":\"/home/user/exports/contacts-' || i || '.csv\"}', ?1 + i, 'detail ' || i, ?1, ?1 FROM n;"
       "INSERT INTO job_attempts(id, job_id, attempt_number, started_at) SELECT 'a' || id, id, 1, ?1 FROM jobs"
       " WHERE id LIKE 'job%'",
       "SELECT count(*) FROM jobs WHERE completed_at < ?1 AND payload_json <> '{}'"},
      {"message_content",
       "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999)"
       " INSERT INTO messages(id, account_id, conversation_id, direction, message_type, body, occurred_at, status,"
       " sender_identifier, metadata_json, created_at, updated_at) SELECT printf('m%07d', i), 'acc', 'conv',"
       " 'inbound', 'text', 'Hello, is the order ' || i || ' ready for pickup?', ?1 + i, 'received',"
       " '+60123456789', '{\"a\":1}', 1, 1 FROM n;"
       "INSERT INTO message_reactions(id, message_id, reaction, occurred_at) SELECT 'r' || id, id, 'ok', ?1"
       " FROM messages",
       "SELECT count(*) FROM messages WHERE occurred_at < ?1 AND body IS NOT NULL"},
  };
  // Each target gets a fresh app, so its counts are not mixed with another target's rows.
  for (const RetentionCase& rc : cases) {
    SCOPED_TRACE(rc.target);
    TestApp app;
    app.db([&](Connection& c) {
      // Called for every target, though only the message rows refer to the account and
      // conversation.
      account_with_conversation(c);
      Transaction tx(c);
      // Each statement of the fixture takes the same bound time.
      std::string sql = rc.fixture;
      // Splits the fixture at each ';' and runs the pieces one by one, each with kOld bound as ?1;
      // when no ';' remains, the rest of the string is the last piece.
      size_t start = 0;
      while (start < sql.size()) {
        size_t end = sql.find(';', start);
        if (end == std::string::npos) end = sql.size();
        c.execute(std::string_view(sql).substr(start, end - start), kOld);
        start = end + 1;
      }
      tx.commit();
    });
    // The command returns a run id; the deletion itself is checked only after the worker's pass
    // below has run the job.
    ojson started = app.ok("start_retention", {{"input",
                                                {{"target", rc.target},
                                                 {"retentionDays", 30},
                                                 {"dryRun", false},
                                                 {"confirmed", true}}}});
    std::string run_id = started["runId"];
    jobs::QueueWorker worker(*app.state, "test-worker");
    EXPECT_EQ(worker.run_pass(), jobs::QueueWorker::PassResult::RanJob);
    // The 30-day cutoff from the clock's start, kStart minus 30 days, which is later than every
    // kOld + i stamp.
    const int64_t cutoff = TestApp::kStart - 30 * kDay;
    // No eligible rows left and 100,000 processed records together show the whole set was handled
    // in that one pass.
    EXPECT_EQ(app.db([&](Connection& c) { return c.scalar(rc.remaining, cutoff); }), 0);
    EXPECT_EQ(app.db([&](Connection& c) {
                return c.scalar_text("SELECT status || ':' || processed_records FROM retention_runs WHERE id = ?1",
                                     run_id);
              }),
              "completed:100000");
  }
}

// The largest selection a bulk action takes, spread over a 50,000-contact
// book so that every contact sits on pages of its own.
TEST(FullSizeStatements, BulkContactActionsOverTheLargestSelection) {
  TestApp app;
  app.db([](Connection& c) { fill_contacts(c, 50'000); });
  ojson ids = ojson::array();
  // Every hundredth contact, c000000, c000100 up to c049900: 500 ids spread over the whole book.
  for (int i = 0; i < 500; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "c%06d", i * 100);
    ids.push_back(id);
  }
  // The actions run in order on the same 500 contacts, so after the final delete those contacts
  // are gone for good.
  for (const char* action : {"archive", "trash", "restore", "delete"}) {
    SCOPED_TRACE(action);
    ojson out =
        app.ok("bulk_contact_action", {{"input", {{"contactIds", ids}, {"action", action}, {"confirmed", true}}}});
    EXPECT_EQ(out["affected"], 500);
  }
  // 50,000 minus the 500 deleted; each remaining contact keeps its 3 tags and its one phone.
  EXPECT_EQ(app.count("SELECT count(*) FROM contacts"), 49'500);
  EXPECT_EQ(app.count("SELECT count(*) FROM contact_tags"), 49'500 * 3);
  EXPECT_EQ(app.count("SELECT count(*) FROM contact_identifiers"), 49'500);
}

TEST(FullSizeStatements, DeletingACampaignWithFiftyThousandRecipients) {
  TestApp app;
  app.db([](Connection& c) {
    fill_contacts(c, 50'000, 0);
    account_with_conversation(c);
    Transaction tx(c);
    c.execute(
        "INSERT INTO campaigns(id, workspace_id, account_id, name, status, message_body, created_at, updated_at)"
        " VALUES ('done', 'local', 'acc', 'Done', 'completed', 'Hi', 1, 1)");
    // One recipient per contact and one attempt per recipient, so the delete removes 100,001 rows
    // across three tables.
    c.execute(
        "INSERT INTO campaign_recipients(id, campaign_id, contact_id, destination_normalized, consent_snapshot,"
        " status, attempt_count, display_name) SELECT 'r' || substr(id, 2), 'done', id, '+6012' || substr(id, 2),"
        " 'opted_in', 'acknowledged', 1, display_name FROM contacts");
    c.execute(
        "INSERT INTO campaign_attempts(id, recipient_id, idempotency_key, attempt_number, outcome, attempted_at)"
        " SELECT 'a' || id, id, 'k' || id, 1, 'acknowledged', 1 FROM campaign_recipients");
    tx.commit();
  });
  app.ok("delete_campaign", {{"input", {{"campaignId", "done"}, {"confirmed", true}}}});
  EXPECT_EQ(app.count("SELECT count(*) FROM campaigns"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM campaign_recipients"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM campaign_attempts"), 0);
}

// A tag on every contact of a 50,000-contact book: its memberships go with it.
TEST(FullSizeStatements, DeletingATagOnFiftyThousandContacts) {
  TestApp app;
  app.db([](Connection& c) { fill_contacts(c, 50'000, 2); });
  // With two passes, tag1 goes to contacts ending in 1 and, from the second pass, to those ending
  // in 0: 5,000 each.
  EXPECT_EQ(app.count("SELECT count(*) FROM contact_tags WHERE tag_id = 'tag1'"), 50'000 / 10 * 2);
  app.db([](Connection& c) {
    // Contacts ending in 8 or 9 already carry tag9, so the conflict clause skips them and every
    // contact ends with one tag9 row; WHERE true keeps SQLite from reading ON after FROM contacts
    // as a join constraint.
    c.execute("INSERT INTO contact_tags(contact_id, tag_id, created_at) SELECT id, 'tag9', 1 FROM contacts"
              " WHERE true ON CONFLICT DO NOTHING");
    return 0;
  });
  ASSERT_EQ(app.count("SELECT count(*) FROM contact_tags WHERE tag_id = 'tag9'"), 50'000);
  app.ok("delete_tag", {{"input", {{"id", "tag9"}, {"confirmed", true}}}});
  EXPECT_EQ(app.count("SELECT count(*) FROM contact_tags WHERE tag_id = 'tag9'"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM tags WHERE id = 'tag9'"), 0);
}

// A source contact with a long history: every record moves in one transaction.
TEST(FullSizeStatements, MergingAContactWithALongHistory) {
  TestApp app;
  app.db([](Connection& c) {
    // Two contacts, c000000 and c000001, each given all ten tags by ten passes.
    fill_contacts(c, 2, 10);
    account_with_conversation(c);
    Transaction tx(c);
    c.execute(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 29999)"
        " INSERT INTO notes(id, workspace_id, entity_type, entity_id, note_type, body, created_at, updated_at)"
        " SELECT printf('n%06d', i), 'local', 'contact', 'c000001', 'general', 'Called about order ' || i, i, i"
        " FROM n");
    c.execute(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 29999)"
        " INSERT INTO consent_records(id, contact_id, account_id, normalized_destination, state, source,"
        " recorded_at) SELECT printf('cr%06d', i), 'c000001', 'acc', '+60120000001', 'opted_in', 'import', i"
        " FROM n");
    tx.commit();
  });
  ojson out = app.ok("merge_contacts",
                     {{"input", {{"targetContactId", "c000000"}, {"sourceContactId", "c000001"}, {"confirmed", true}}}});
  // 60,000 is the 30,000 notes plus the 30,000 consent records seeded for c000001.
  EXPECT_EQ(out["movedRecords"], 60'000);
  EXPECT_EQ(app.count("SELECT count(*) FROM notes WHERE entity_id = 'c000000'"), 30'000);
  EXPECT_EQ(app.count("SELECT count(*) FROM consent_records WHERE contact_id = 'c000000'"), 30'000);
}

// An import of 20,000 rows, each with tags and a note, over a book whose
// contacts it partly updates: batch after batch through the job.
TEST(FullSizeStatements, AnImportWritesTwentyThousandRowsInBatches) {
  TestApp app;
  app.db([](Connection& c) { fill_contacts(c, 5'000); });
  std::string csv = "Name,Phone,Tags,Note\n";
  for (int i = 0; i < 20'000; ++i) {
    // The first 2,500 rows carry phones of existing contacts.
    std::string phone = i < 2'500 ? "+6012" + std::string(6 - std::to_string(i * 2).size(), '0') + std::to_string(i * 2)
                                  : "+6013" + std::to_string(1'000'000 + i);
    // Each row gets the tags vip, new and one of batch0 to batch6, and a note whose text differs
    // by row.
    csv += "Row " + std::to_string(i) + " Lee," + phone + ",vip;new;batch" + std::to_string(i % 7) +
           ",Visited the shop on day " + std::to_string(i) + "\n";
  }
  ASSERT_TRUE(import_test::stage_file(app, import_test::write_file(app, "big.csv", csv)).is_ok());
  ojson sessions = app.ok("list_contact_import_sessions");
  ASSERT_EQ(sessions.size(), 1u);
  std::string session = sessions[0]["id"];
  // Maps the four CSV columns and passes 'update' as the mode; the counts below expect the 2,500
  // matching rows to update contacts rather than add new ones.
  import_test::prepare(app, session, {{"display_name", "Name"}, {"phone", "Phone"}, {"tags", "Tags"}, {"note", "Note"}},
                       "update");
  app.ok("start_contact_import", {{"input", {{"sessionId", session}, {"confirmed", true}}}});
  jobs::QueueWorker worker(*app.state, "test-worker");
  // A single worker pass is expected to carry the import through all its batches to completion.
  EXPECT_EQ(worker.run_pass(), jobs::QueueWorker::PassResult::RanJob);
  ojson done = app.ok("list_contact_import_sessions")[0];
  EXPECT_EQ(done["status"], "completed") << done.dump();
  EXPECT_EQ(done["importedRows"], 20'000) << done.dump();
  // The 5,000 seeded contacts plus the 17,500 rows whose phones match no one; every row, whether
  // it updates or adds a contact, adds one note.
  EXPECT_EQ(app.count("SELECT count(*) FROM contacts"), 5'000 + 17'500);
  EXPECT_EQ(app.count("SELECT count(*) FROM notes"), 20'000);
}
