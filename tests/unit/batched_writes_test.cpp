// Writes across the whole book in short batches: deleting a tag or a custom
// field every contact carries, a campaign with a recipient per contact, and a
// retention run over a book's worth of history. Each writes batch after batch
// with the writer released between them; a run stopped part way (the
// application closing) or failing part way leaves a state the user can read
// and that repeating the action (or, for a campaign, the queue worker)
// finishes, nothing counted twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

#include "application/background/queue_worker.h"
#include "application/collections/matching_membership.h"
#include "application/core/batched_writes.h"
#include "application/jobs/job_service.h"
#include "fakes/crm_rows.h"
#include "fakes/test_app.h"

namespace {

constexpr int kContacts = 250;
constexpr int64_t kBatch = 100;

std::string contact_id(int i) {
  char id[16];
  std::snprintf(id, sizeof id, "c%04d", i);
  return id;
}

// A small book written in steps of 100, each its own transaction: 250 contacts make three.
class BatchedWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    set_bulk_step_rows_for_testing(kBatch);
    app.db([&](Connection& c) {
      for (int i = 0; i < kContacts; ++i) insert_contact(c, {contact_id(i), "Contact " + std::to_string(i)});
    });
  }
  void TearDown() override { set_bulk_step_rows_for_testing(0); }

  // The application starts closing once the row of `contact` has been
  // deleted from `table` (by a temporary trigger on the writer connection):
  // the batch that holds it commits, the next does not start.
  void stop_after_deleting(const std::string& table, const std::string& contact,
                           const std::string& column = "contact_id") {
    stop_after("DELETE ON main." + table + " WHEN old." + column + " = '" + contact + "'");
  }
  // The same once the writer has done `event` ("UPDATE OF x ON main.t WHEN ...").
  void stop_after(const std::string& event) {
    app.db([&](Connection& c) {
      sqlite3_create_function(
          c.raw(), "stop_app", 0, SQLITE_UTF8, &app.state->stopping,
          [](sqlite3_context* ctx, int, sqlite3_value**) {
            static_cast<std::atomic<bool>*>(sqlite3_user_data(ctx))->store(true);
            sqlite3_result_null(ctx);
          },
          nullptr, nullptr);
      c.exec("CREATE TEMP TRIGGER stop_part_way AFTER " + event + " BEGIN SELECT stop_app(); END");
    });
  }
  // The batch that holds the row of `contact` fails (as a full disk would fail it).
  void fail_when_deleting(const std::string& table, const std::string& contact) {
    app.db([&](Connection& c) {
      c.exec("CREATE TEMP TRIGGER fail_part_way BEFORE DELETE ON main." + table + " WHEN old.contact_id = '" +
             contact + "' BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    });
  }
  void restart() {
    app.db([&](Connection& c) {
      c.exec("DROP TRIGGER IF EXISTS temp.stop_part_way");
      c.exec("DROP TRIGGER IF EXISTS temp.fail_part_way");
    });
    app.state->stopping = false;
  }

  TestApp app;
};

ojson confirmed(const char* key, const std::string& id) { return {{"input", {{key, id}, {"confirmed", true}}}}; }

// Runs `action` in a child process that kills itself with SIGKILL right after
// the first batch of a batched writer commits, as a kill from outside lands
// between two batches: nothing of the writer runs after it. The test goes on
// with the database the killed process left.
void killed_after_first_batch(const std::function<void()>& action) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("PARLIVO_KILL_AT", "bulk-batch-committed", 1);
    action();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer was not killed part way";
}

// The sum of the "affected" counts of a tag's audit rows of one event type.
int64_t audited(TestApp& app, const std::string& event_type, const std::string& tag) {
  return app.db([&](Connection& c) {
    return c.scalar("SELECT coalesce(sum(json_extract(summary_json_redacted, '$.affected')), 0) FROM audit_events "
                    "WHERE event_type = ?1 AND entity_type = 'tag' AND entity_id = ?2",
                    event_type, tag);
  });
}

// A tag and a custom field every contact carries, deleted: a stop part way
// leaves the tag (field) with the contacts after the last full batch, and
// deleting it again takes the rest; one audit row in all.
TEST_F(BatchedWrites, TagAndFieldOnEveryContactStopPartWayAndFinishWhenDeletedAgain) {
  struct Case {
    const char* command;
    const char* id_key;
    const char* table;
    const char* owner_column;
    const char* audit;  // the deletion's audit event, when it writes one
    const char* stopped;
  };
  const Case cases[] = {
      {"delete_tag", "id", "contact_tags", "tag_id", "tag.deleted",
       "Deleting the tag stopped because Parlivo is closing; delete it again to finish."},
      {"permanently_delete_contact_custom_field", "contactId", "contact_custom_field_values", "field_definition_id",
       nullptr, "Deleting the field stopped because Parlivo is closing; delete it again to finish."},
  };
  app.db([&](Connection& c) {
    c.exec("INSERT INTO tags(id, workspace_id, name, created_at) VALUES ('all', 'local', 'All', 1), "
           "('kept', 'local', 'Kept', 1)");
    c.exec("INSERT INTO contact_tags(contact_id, tag_id, created_at) SELECT id, 'all', 1 FROM contacts");
    c.exec("INSERT INTO contact_tags(contact_id, tag_id, created_at) SELECT id, 'kept', 1 FROM contacts");
    c.exec("INSERT INTO contact_custom_field_definitions(id, workspace_id, field_key, label, field_type, "
           "options_json, sort_order) VALUES ('all', 'local', 'tier', 'Tier', 'text', '[]', 1), "
           "('kept', 'local', 'kept', 'Kept', 'text', '[]', 2)");
    c.exec("INSERT INTO contact_custom_field_values(contact_id, field_definition_id, value_json, updated_at) "
           "SELECT id, 'all', '\"gold\"', 1 FROM contacts");
    c.exec("INSERT INTO contact_custom_field_values(contact_id, field_definition_id, value_json, updated_at) "
           "SELECT id, 'kept', '\"x\"', 1 FROM contacts");
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string left = std::string("SELECT count(*) FROM ") + c.table + " WHERE " + c.owner_column + " = ";
    const std::string owner_table = std::string(c.table) == "contact_tags" ? "tags" : "contact_custom_field_definitions";
    // Stopped after the second batch (the 150th contact is in it): 50 left, in key order.
    stop_after_deleting(c.table, contact_id(150));
    EXPECT_EQ(app.err(c.command, confirmed(c.id_key, "all"))["detailSafe"], c.stopped);
    EXPECT_EQ(app.count(left + "'all'"), 50);
    EXPECT_EQ(app.count(left + "'all' AND contact_id < '" + contact_id(200) + "'"), 0);
    EXPECT_EQ(app.count("SELECT count(*) FROM " + owner_table + " WHERE id = 'all'"), 1);
    restart();
    // A batch that fails keeps what the batches before it committed.
    fail_when_deleting(c.table, contact_id(220));
    EXPECT_EQ(app.err(c.command, confirmed(c.id_key, "all"))["code"], "DATABASE_ERROR");
    EXPECT_EQ(app.count(left + "'all'"), 50);
    restart();
    EXPECT_EQ(app.ok(c.command, confirmed(c.id_key, "all")), nullptr);
    EXPECT_EQ(app.count(left + "'all'"), 0);
    EXPECT_EQ(app.count("SELECT count(*) FROM " + owner_table + " WHERE id = 'all'"), 0);
    EXPECT_EQ(app.count(left + "'kept'"), kContacts);
    if (c.audit) {
      EXPECT_EQ(app.count(std::string("SELECT count(*) FROM audit_events WHERE event_type = '") + c.audit + "'"), 1);
    }
    EXPECT_EQ(app.err(c.command, confirmed(c.id_key, "all"))["code"], "NOT_FOUND");
  }
}

// Adding every contact to a tag, and deleting a tag every contact carries,
// killed after their first batch: the audit holds exactly the memberships
// that committed, and running the action again adds up to the whole book.
TEST_F(BatchedWrites, KilledTagWritersLeaveAnAuditOfExactlyWhatCommitted) {
  collections::set_matching_batch_for_testing(kBatch);
  struct Case {
    const char* command;
    ojson args;
    const char* audit;                // the event that counts the memberships
    int64_t (*changed)(TestApp& app);  // memberships added or removed so far
  };
  const Case cases[] = {
      {"add_matching_contacts_to_tag",
       {{"input", {{"collectionId", "empty"}, {"search", ""}, {"confirmed", true}}}},
       "tag.membership_add",
       [](TestApp& app) { return app.count("SELECT count(*) FROM contact_tags WHERE tag_id = 'empty'"); }},
      {"delete_tag", confirmed("id", "all"), "tag.membership_remove",
       [](TestApp& app) { return kContacts - app.count("SELECT count(*) FROM contact_tags WHERE tag_id = 'all'"); }},
  };
  app.db([&](Connection& c) {
    c.exec("INSERT INTO tags(id, workspace_id, name, created_at) VALUES ('all', 'local', 'All', 1), "
           "('empty', 'local', 'Empty', 1)");
    c.exec("INSERT INTO contact_tags(contact_id, tag_id, created_at) SELECT id, 'all', 1 FROM contacts");
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string tag = c.args["input"].contains("id") ? "all" : "empty";
    killed_after_first_batch([&] { (void)app.call(c.command, c.args); });
    EXPECT_EQ(c.changed(app), kBatch);
    EXPECT_EQ(audited(app, c.audit, tag), kBatch);
    app.ok(c.command, c.args);
    EXPECT_EQ(c.changed(app), kContacts);
    EXPECT_EQ(audited(app, c.audit, tag), kContacts);
  }
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type = 'tag.deleted' AND entity_id = 'all'"), 1);
  collections::set_matching_batch_for_testing(0);
}

// A campaign with a failed recipient per contact (each with an attempt), an
// exclusion per contact, a paused job and a notice; and a campaign "kept"
// with one failed recipient, which a deletion must leave alone.
class CampaignDeletion : public BatchedWrites {
 protected:
  void SetUp() override {
    BatchedWrites::SetUp();
    app.db([&](Connection& c) {
      insert_account(c, "acc", 1);
      add_campaign(c, "kept");
      c.execute("INSERT INTO campaign_recipients(id, campaign_id, contact_id, destination_normalized, "
                "consent_snapshot, status, last_error_code, final_checked_at) VALUES ('r-kept', 'kept', 'c0001', "
                "'+60120001', 'opted_in', 'failed', 'ERR', ?1)",
                TestApp::kStart);
    });
  }
  void add_campaign(Connection& c, const std::string& id) {
    c.execute("INSERT INTO jobs(id, workspace_id, job_type, status, created_at, updated_at) VALUES "
              "('job-' || ?1, 'local', 'campaign_send', 'paused', 1, 1)",
              id);
    c.execute("INSERT INTO campaigns(id, workspace_id, account_id, name, status, message_body, job_id, created_at, "
              "updated_at) VALUES (?1, 'local', 'acc', 'Campaign ' || ?1, 'paused', 'Hello', 'job-' || ?1, 1, 1)",
              id);
    c.execute("INSERT INTO app_notifications(id, workspace_id, account_id, campaign_id, event_type, "
              "campaign_run_number, campaign_name, occurred_at) VALUES ('n-' || ?1, 'local', 'acc', ?1, "
              "'campaign_failed', 1, 'Campaign ' || ?1, 1)",
              id);
  }
  void add_campaign_for_every_contact(const std::string& id) {
    app.db([&](Connection& c) {
      add_campaign(c, id);
      c.execute("INSERT INTO campaign_recipients(id, campaign_id, contact_id, destination_normalized, "
                "consent_snapshot, status, last_error_code, final_checked_at) SELECT 'r-' || ?1 || '-' || id, ?1, id, "
                "'+6012' || substr(id, 2), 'opted_in', 'failed', 'ERR', ?2 FROM contacts",
                id, TestApp::kStart);
      c.execute("INSERT INTO campaign_attempts(id, recipient_id, idempotency_key, attempt_number, outcome, "
                "attempted_at) SELECT 'a-' || id, id, 'key-' || id, 1, 'failed', ?2 FROM campaign_recipients "
                "WHERE campaign_id = ?1",
                id, TestApp::kStart);
      c.execute("INSERT INTO campaign_snapshot_exclusions(id, campaign_id, destination_normalized, reason, created_at) "
                "SELECT 'x-' || ?1 || '-' || id, ?1, '+6013' || substr(id, 2), 'opted_out', 1 FROM contacts",
                id);
    });
  }
  int64_t rows_of(const std::string& table, const std::string& campaign) {
    return app.db([&](Connection& c) {
      return c.scalar("SELECT count(*) FROM " + table + " WHERE campaign_id = ?1", campaign);
    });
  }
  // Kept totals that differ from a count of the rows they total.
  int64_t kept_totals_off() {
    return app.count(
        "SELECT (SELECT count(*) FROM campaign_status_counts s WHERE recipient_count <> (SELECT count(*) "
        "FROM campaign_recipients r WHERE r.campaign_id = s.campaign_id AND r.status = s.status)) + "
        "(SELECT count(*) FROM campaign_error_counts e WHERE recipient_count <> (SELECT count(*) "
        "FROM campaign_recipients r WHERE r.campaign_id = e.campaign_id AND r.last_error_code = e.error_code)) + "
        "(SELECT count(*) FROM campaign_snapshot_counts n WHERE total_count <> (SELECT count(*) "
        "FROM campaign_recipients r WHERE r.campaign_id = n.campaign_id) OR failed_count <> (SELECT count(*) "
        "FROM campaign_recipients r WHERE r.campaign_id = n.campaign_id AND r.status IN ('failed', 'ambiguous')) "
        "OR excluded_count <> (SELECT count(*) FROM campaign_snapshot_exclusions x WHERE x.campaign_id = "
        "n.campaign_id) OR attempt_count <> (SELECT count(*) FROM campaign_attempts a WHERE a.campaign_id = "
        "n.campaign_id))");
  }
  // The campaign events of the timeline of the contact whose recipient row goes last.
  std::vector<std::string> last_contact_campaign_events() {
    ojson page = app.ok("list_timeline", {{"query",
                                           {{"entityType", "contact"},
                                            {"entityId", contact_id(kContacts - 1)},
                                            {"filter", "campaign"},
                                            {"limit", 10}}}});
    std::vector<std::string> out;
    for (const auto& e : page["data"])
      out.push_back(e["eventType"].get<std::string>() + " " + e["summary"].get<std::string>());
    return out;
  }
  ojson dashboard_attention() {
    const ojson query = {{"rangeDays", 7}, {"timezoneOffsetMinutes", 0}};
    return app.ok("get_dashboard_analytics", {{"query", query}})["attention"];
  }
};

// A deletion stopped part way (the application closing, or killed: the same
// rows are left) answers at once, leaves the campaign and its rows out of
// every read, and the worker finishes it after the restart without any other
// deletion, the kept totals right throughout.
TEST_F(CampaignDeletion, StoppedPartWayIsHiddenAndTheWorkerFinishesIt) {
  struct Case {
    const char* campaign;
    std::string stop_after;  // the write after which the application starts closing
    int64_t recipients_left;
    int64_t exclusions_left;
  };
  const Case cases[] = {
      {"k0", "UPDATE OF archived_at ON main.campaigns WHEN new.id = 'k0'", kContacts, kContacts},
      // Recipients go in the order of their ids, as the contacts sort: the 150th is in the second step.
      {"k1", "DELETE ON main.campaign_recipients WHEN old.id = 'r-k1-" + contact_id(150) + "'", 50, kContacts},
      {"k2", "DELETE ON main.campaign_snapshot_exclusions WHEN old.id = 'x-k2-" + contact_id(150) + "'", 0, 50},
  };
  jobs::QueueWorker worker(*app.state, "test-worker");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.campaign);
    add_campaign_for_every_contact(k.campaign);
    EXPECT_EQ(dashboard_attention()["recentFailures"], kContacts + 1);
    EXPECT_EQ(last_contact_campaign_events(),
              std::vector<std::string>{"campaign.failed Campaign " + std::string(k.campaign)});

    stop_after(k.stop_after);
    EXPECT_EQ(app.ok("delete_campaign", confirmed("campaignId", k.campaign)), nullptr);
    EXPECT_EQ(rows_of("campaign_recipients", k.campaign), k.recipients_left);
    EXPECT_EQ(rows_of("campaign_snapshot_exclusions", k.campaign), k.exclusions_left);
    EXPECT_EQ(app.count("SELECT count(*) FROM jobs WHERE id = 'job-" + std::string(k.campaign) + "'"), 0);
    EXPECT_EQ(app.err("delete_campaign", confirmed("campaignId", k.campaign))["code"], "NOT_FOUND");
    EXPECT_EQ(app.err("get_campaign_draft", {{"input", {{"campaignId", k.campaign}}}})["code"], "NOT_FOUND");
    // What is left of it counts nowhere.
    EXPECT_EQ(dashboard_attention()["recentFailures"], 1);
    EXPECT_EQ(last_contact_campaign_events(), std::vector<std::string>{});
    ojson notices = app.ok("list_notifications", {{"query", {{"page", 1}, {"pageSize", 50}}}});
    EXPECT_EQ(notices["total"], 1);
    EXPECT_EQ(notices["unread"], 1);
    EXPECT_EQ(notices["data"][0]["campaignId"], "kept");
    EXPECT_EQ(kept_totals_off(), 0);

    restart();
    EXPECT_EQ(worker.run_pass(), jobs::QueueWorker::PassResult::Idle);
    for (const char* table : {"campaign_recipients", "campaign_snapshot_exclusions", "campaign_attempts",
                              "app_notifications", "campaign_status_counts", "campaign_deletions"})
      EXPECT_EQ(rows_of(table, k.campaign), 0) << table;
    EXPECT_EQ(app.count("SELECT count(*) FROM campaigns WHERE id = '" + std::string(k.campaign) + "'"), 0);
    EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type = 'campaign.deleted' AND entity_id = '" +
                        std::string(k.campaign) + "'"),
              1);
    EXPECT_EQ(rows_of("campaign_recipients", "kept"), 1);
    EXPECT_EQ(kept_totals_off(), 0);
  }
  EXPECT_EQ(app.ok("list_campaigns", {{"query", {{"page", 1}, {"pageSize", 50}}}})["total"], 1);
}

// The command deleting a campaign's rows while the worker finishes the same
// deletion (it sees the mark as soon as the campaign is hidden), run together
// many times in small batches: each row goes once, the kept totals stay
// right, and the other campaign keeps its rows.
TEST_F(CampaignDeletion, TheCommandAndTheWorkerDeletingTogetherTakeEachRowOnce) {
  set_bulk_step_rows_for_testing(10);
  for (int round = 0; round < 20; ++round) {
    const std::string id = "both-" + std::to_string(round);
    SCOPED_TRACE(id);
    add_campaign_for_every_contact(id);
    std::atomic<bool> deleted{false};
    std::thread worker([&] {
      jobs::QueueWorker w(*app.state, "test-worker");
      while (!deleted.load()) (void)w.run_pass();
      (void)w.run_pass();
    });
    EXPECT_EQ(app.ok("delete_campaign", confirmed("campaignId", id)), nullptr);
    deleted = true;
    worker.join();
    for (const char* table : {"campaign_recipients", "campaign_snapshot_exclusions", "campaign_deletions"})
      EXPECT_EQ(rows_of(table, id), 0) << table;
    EXPECT_EQ(app.count("SELECT count(*) FROM campaigns WHERE id = '" + id + "'"), 0);
    EXPECT_EQ(app.count("SELECT count(*) FROM campaign_attempts WHERE recipient_id LIKE 'r-" + id + "-%'"), 0);
    EXPECT_EQ(kept_totals_off(), 0);
    EXPECT_EQ(rows_of("campaign_recipients", "kept"), 1);
  }
}

// The retention of the audit history may remove the deletion's audit row
// before the rows are gone (here the worker's first try fails): the worker
// finishes the deletion all the same.
TEST_F(CampaignDeletion, FinishedAfterRetentionRemovedItsAuditRow) {
  add_campaign_for_every_contact("k");
  stop_after("UPDATE OF archived_at ON main.campaigns WHEN new.id = 'k'");
  EXPECT_EQ(app.ok("delete_campaign", confirmed("campaignId", "k")), nullptr);
  restart();
  fail_when_deleting("campaign_recipients", contact_id(0));
  app.clock->advance(40 * 86'400'000LL);
  app.ok("start_retention", {{"input", {{"target", "audit_history"}, {"retentionDays", 30}, {"dryRun", false},
                                        {"confirmed", true}}}});
  jobs::QueueWorker worker(*app.state, "test-worker");
  EXPECT_EQ(worker.run_pass(), jobs::QueueWorker::PassResult::RanJob);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type = 'campaign.deleted'"), 0);
  EXPECT_EQ(rows_of("campaign_recipients", "k"), kContacts);

  restart();
  EXPECT_EQ(worker.run_pass(), jobs::QueueWorker::PassResult::Idle);
  EXPECT_EQ(rows_of("campaign_recipients", "k"), 0);
  EXPECT_EQ(rows_of("campaign_snapshot_exclusions", "k"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM campaigns"), 1);
  EXPECT_EQ(kept_totals_off(), 0);
}

// A retention run over more history than a batch, stopped part way by the
// application closing: its job waits, the run stays "running" with what it
// deleted counted, and the next run of the job goes on from there, each row
// counted once.
TEST_F(BatchedWrites, RetentionRunStoppedPartWayGoesOnAtTheNextStart) {
  const int64_t old = TestApp::kStart - 40 * 86'400'000LL;
  app.db([&](Connection& c) {
    c.execute("INSERT INTO audit_events(id, workspace_id, event_type, entity_type, entity_id, actor_type, "
              "occurred_at) SELECT 'a-' || id, 'local', 'contact.created', 'contact', id, 'local_user', ?1 "
              "FROM contacts",
              old);
  });
  stop_after_deleting("audit_events", contact_id(150), "entity_id");
  const std::string run = app.ok("start_retention", {{"input",
                                                      {{"target", "audit_history"},
                                                       {"retentionDays", 30},
                                                       {"dryRun", false},
                                                       {"confirmed", true}}}})["runId"];
  jobs::QueueWorker worker(*app.state, "test-worker");
  EXPECT_EQ(worker.run_pass(), jobs::QueueWorker::PassResult::RanJob);
  auto run_row = [&] {
    return app.db([&](Connection& c) {
      return c.scalar_text("SELECT status || ' ' || eligible_records || ' ' || processed_records FROM retention_runs "
                           "WHERE id = ?1",
                           run)
          .value_or("");
    });
  };
  EXPECT_EQ(run_row(), "running 0 200");
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type = 'contact.created'"), 50);
  EXPECT_EQ(app.count("SELECT count(*) FROM jobs WHERE job_type = 'retention' AND status = 'pending'"), 1);
  // The closing worker finds nothing to run.
  EXPECT_EQ(worker.run_pass(), jobs::QueueWorker::PassResult::Idle);

  restart();
  app.clock->advance(1'000);
  EXPECT_EQ(worker.run_pass(), jobs::QueueWorker::PassResult::RanJob);
  EXPECT_EQ(run_row(), "completed 250 250");
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type = 'contact.created'"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type = 'security.retention.completed'"), 1);
  EXPECT_EQ(app.count("SELECT count(*) FROM jobs WHERE job_type = 'retention' AND status = 'completed'"), 1);
}

// A retention run killed after a batch at each of its job's three attempts
// (the last kill after its last batch, before the run completes): the job
// fails as interrupted once too often, and the run completes with what its
// committed batches deleted, so that its audit event accounts for all of it.
TEST_F(BatchedWrites, RetentionRunKilledAtEveryAttemptAccountsForTheHistoryItDeleted) {
  const int64_t old = TestApp::kStart - 40 * 86'400'000LL;
  app.db([&](Connection& c) {
    c.execute("INSERT INTO audit_events(id, workspace_id, event_type, entity_type, entity_id, actor_type, "
              "occurred_at) SELECT 'a-' || id, 'local', 'contact.created', 'contact', id, 'local_user', ?1 "
              "FROM contacts",
              old);
  });
  const std::string run = app.ok("start_retention", {{"input",
                                                      {{"target", "audit_history"},
                                                       {"retentionDays", 30},
                                                       {"dryRun", false},
                                                       {"confirmed", true}}}})["runId"];
  for (int64_t left : {150, 50, 0}) {
    killed_after_first_batch([&] { (void)jobs::QueueWorker(*app.state, "test-worker").run_pass(); });
    EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type = 'contact.created'"), left);
    ASSERT_TRUE(jobs::JobService::recover_after_restart(*app.state).ok());
    app.clock->advance(3'600'000);
  }
  EXPECT_EQ(app.count("SELECT count(*) FROM jobs WHERE job_type = 'retention' AND status = 'failed' "
                      "AND last_error_code = 'INTERRUPTED_AMBIGUOUS'"),
            1);
  EXPECT_EQ(app.db([&](Connection& c) {
    return c.scalar_text("SELECT status || ' ' || eligible_records || ' ' || processed_records FROM retention_runs "
                         "WHERE id = ?1",
                         run)
        .value_or("");
  }),
            "completed 250 250");
  EXPECT_EQ(app.db([&](Connection& c) {
    return c.scalar_text("SELECT group_concat(json_extract(summary_json_redacted, '$.processedRecords')) FROM "
                         "audit_events WHERE event_type = 'security.retention.completed' AND entity_id = ?1",
                         run)
        .value_or("");
  }),
            "250");
}

// A retention run whose third batch fails, after two have deleted history for
// good: the run completes with what they deleted, and its audit event says
// so; the job fails, once.
TEST_F(BatchedWrites, RetentionRunFailingPartWayAccountsForTheHistoryItDeleted) {
  const int64_t old = TestApp::kStart - 40 * 86'400'000LL;
  app.db([&](Connection& c) {
    c.execute("INSERT INTO audit_events(id, workspace_id, event_type, entity_type, entity_id, actor_type, "
              "occurred_at) SELECT 'a-' || id, 'local', 'contact.created', 'contact', id, 'local_user', ?1 "
              "FROM contacts",
              old);
    c.exec("CREATE TEMP TRIGGER fail_part_way BEFORE DELETE ON main.audit_events WHEN old.entity_id = '" +
           contact_id(220) + "' BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
  });
  const std::string run = app.ok("start_retention", {{"input",
                                                      {{"target", "audit_history"},
                                                       {"retentionDays", 30},
                                                       {"dryRun", false},
                                                       {"confirmed", true}}}})["runId"];
  jobs::QueueWorker worker(*app.state, "test-worker");
  EXPECT_EQ(worker.run_pass(), jobs::QueueWorker::PassResult::RanJob);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type = 'contact.created'"), 50);
  EXPECT_EQ(app.db([&](Connection& c) {
    return c.scalar_text("SELECT status || ' ' || eligible_records || ' ' || processed_records FROM retention_runs "
                         "WHERE id = ?1",
                         run)
        .value_or("");
  }),
            "completed 250 200");
  EXPECT_EQ(app.db([&](Connection& c) {
    return c.scalar_text("SELECT group_concat(json_extract(summary_json_redacted, '$.processedRecords')) FROM "
                         "audit_events WHERE event_type = 'security.retention.completed' AND entity_id = ?1",
                         run)
        .value_or("");
  }),
            "200");
  EXPECT_EQ(app.count("SELECT count(*) FROM jobs WHERE job_type = 'retention' AND status = 'failed' "
                      "AND last_error_code = 'RETENTION_IO_FAILED'"),
            1);
}

}  // namespace
