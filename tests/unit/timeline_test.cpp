/*
 * Tests the list_timeline command over one contact's events from tasks, tag membership, deal stage
 * history, notes, consent records, campaign recipients and audit rows. The fixture seeds most rows
 * with direct SQL and the rest through commands, so each test starts with seven visible events for
 * c1 and none for c2. The tests cover ordering and cursor paging, the filter groups, argument
 * checks, how note edits move or hide the note's event, and scoping to one contact. The query and
 * ids helpers build the command arguments and read back event ids in page order.
 */
#include <gtest/gtest.h>

#include "fakes/crm_rows.h"
#include "fakes/test_app.h"

namespace {

// Seeded rows carry this time, so the visible events tie on time and their order falls to the id
// tie-break.
constexpr int64_t T = TestApp::kStart;

// Yields an empty string when detailSafe is absent or not a string, which is what the NOT_FOUND
// case expects.
std::string detail_of(const ojson& err) {
  return err["detailSafe"].is_string() ? err["detailSafe"].get<std::string>() : "";
}

// Each cursor half is added only when non-null, so a test can send one half alone to provoke the
// incomplete-cursor error.
ojson query(const std::string& filter, int64_t limit, const ojson& cursor_at = nullptr, const ojson& cursor_id = nullptr,
            const std::string& contact = "c1") {
  ojson q = {{"entityType", "contact"}, {"entityId", contact}, {"filter", filter}, {"limit", limit}};
  if (!cursor_at.is_null()) q["beforeOccurredAt"] = cursor_at;
  if (!cursor_id.is_null()) q["beforeId"] = cursor_id;
  return {{"query", q}};
}

std::vector<std::string> ids(const ojson& page) {
  std::vector<std::string> out;
  for (const auto& e : page["data"]) out.push_back(e["id"]);
  return out;
}

// One event of every source for contact c1, all at time T.
struct TimelineTest : ::testing::Test {
  TestApp app;
  std::string note_id, tag_id;

  // c2 gets no events and serves as the outside contact; task t2 carries deleted_at and does not
  // appear among the expected events.
  void SetUp() override {
    app.db([](Connection& c) {
      insert_contact(c, {"c1", "Ann"});
      insert_contact(c, {"c2", "Ben"});
      insert_account(c, "acc", T);
      c.execute("INSERT INTO campaigns(id, workspace_id, account_id, name, status, created_at, updated_at) "
                "VALUES('camp', 'local', 'acc', 'Raya promo', 'completed', 1, ?1)",
                T);
      c.execute("INSERT INTO campaign_recipients(id, campaign_id, contact_id, destination_normalized, "
                "consent_snapshot, status) VALUES('rcp', 'camp', 'c1', '+60111', 'opted_in', 'pending')");
      c.execute("INSERT INTO pipelines(id, workspace_id, name, created_at) VALUES('pl', 'local', 'Sales', 1)");
      c.execute("INSERT INTO pipeline_stages(id, pipeline_id, name, color, sort_order) VALUES('st', 'pl', 'Won', "
                "'#000', 1)");
      c.execute("INSERT INTO deals(id, pipeline_id, stage_id, contact_id, title, created_at, updated_at) "
                "VALUES('deal', 'pl', 'st', 'c1', 'Fleet order', 1, 1)");
      c.execute("INSERT INTO deal_stage_history(id, deal_id, to_stage_id, changed_at) VALUES('h1', 'deal', 'st', ?1)", T);
      c.execute("INSERT INTO tasks(id, workspace_id, title, contact_id, due_at, due_timezone, status, created_at, "
                "updated_at) VALUES('t1', 'local', 'Call back', 'c1', 1, 'UTC', 'open', 1, ?1)",
                T);
      c.execute("INSERT INTO tasks(id, workspace_id, title, contact_id, due_at, due_timezone, created_at, updated_at, "
                "deleted_at) VALUES('t2', 'local', 'Retired', 'c1', 1, 'UTC', 1, ?1, 5)",
                T);
      c.execute("INSERT INTO consent_records(id, contact_id, account_id, normalized_destination, state, source, "
                "recorded_at) VALUES('cr1', 'c1', 'acc', '+60111', 'opted_in', 'web_form', ?1)",
                T);
    });
    // The tag and note ids are generated by the commands, so they are kept to build expected event
    // ids such as "tag:c1:<tag_id>" and "note:<note_id>".
    tag_id = app.ok("save_tag", {{"input", {{"name", "VIP"}, {"color", "#16a34a"}}}})["id"];
    app.ok("change_tag_membership", {{"input", {{"collectionId", tag_id}, {"contactIds", {"c1"}}, {"action", "add"},
                                                {"confirmed", true}}}});
    note_id = app.ok("create_note", {{"input", {{"entityType", "contact"}, {"entityId", "c1"}, {"noteType", "call"},
                                                {"body", "Asked for a quote"}, {"isPinned", true}}}})["id"];
  }
  // Dereferences the result unchecked, so it relies on an audit row for c1 having been written
  // during SetUp.
  std::string audit_id() {
    return app.db([](Connection& c) {
      return *c.scalar_text("SELECT id FROM audit_events WHERE entity_type = 'contact' AND entity_id = 'c1'");
    });
  }
};

}  // namespace

// With equal times, ids sort descending: "task:" > "tag:" because 's' > 'g' in the third letter,
// then "stage:", "note:", "consent:", "campaign:", "audit:".
TEST_F(TimelineTest, EqualTimesOrderByIdAcrossTwoPages) {
  const std::vector<std::string> expected = {
      "task:t1", "tag:c1:" + tag_id, "stage:h1", "note:" + note_id, "consent:cr1", "campaign:rcp", "audit:" + audit_id()};

  auto first = app.ok("list_timeline", query("all", 4));
  EXPECT_EQ(ids(first), std::vector<std::string>(expected.begin(), expected.begin() + 4));
  EXPECT_EQ(first["hasMore"], true);
  // The cursor is the last returned event's time and id; the next page begins strictly after that
  // pair.
  EXPECT_EQ(first["nextBeforeOccurredAt"], T);
  EXPECT_EQ(first["nextBeforeId"], "note:" + note_id);

  auto second = app.ok("list_timeline", query("all", 4, first["nextBeforeOccurredAt"], first["nextBeforeId"]));
  EXPECT_EQ(ids(second), std::vector<std::string>(expected.begin() + 4, expected.end()));
  EXPECT_EQ(second["hasMore"], false);
  EXPECT_EQ(second["nextBeforeOccurredAt"], nullptr);
  EXPECT_EQ(second["nextBeforeId"], nullptr);

  // Exactly `limit` events: no further page.
  auto exact = app.ok("list_timeline", query("all", 7));
  EXPECT_EQ(ids(exact), expected);
  EXPECT_EQ(exact["hasMore"], false);

  const ojson events = exact["data"];
  // Events that are not notes carry a null note; the task's eventType is built from its status.
  EXPECT_EQ(events[0], ojson({{"id", "task:t1"}, {"eventType", "task.open"}, {"group", "task"}, {"summary", "Call back"},
                              {"occurredAt", T}, {"note", nullptr}}));
  EXPECT_EQ(events[1]["eventType"], "tag.added");
  EXPECT_EQ(events[1]["summary"], "VIP");
  EXPECT_EQ(events[2]["summary"], "Fleet order \xC2\xB7 Won");
  EXPECT_EQ(events[3]["eventType"], "note.call");
  EXPECT_EQ(events[3]["note"]["isPinned"], true);
  EXPECT_EQ(events[3]["note"]["deletedAt"], nullptr);
  EXPECT_EQ(events[4]["eventType"], "consent.opted_in");
  EXPECT_EQ(events[4]["summary"], "web_form");
  // Not yet sent: the campaign's update time stands in.
  EXPECT_EQ(events[5]["eventType"], "campaign.pending");
  EXPECT_EQ(events[5]["summary"], "Raya promo");
  // The audit event for the note's creation has a type but no summary.
  EXPECT_EQ(events[6]["eventType"], "note.created");
  EXPECT_EQ(events[6]["summary"], nullptr);
}

// Each filter must return only its own group's events; "crm" covers both tag and stage events, in
// the same descending id order.
TEST_F(TimelineTest, FiltersSelectOneGroup) {
  struct Case {
    const char* filter;
    std::vector<std::string> prefixes;
  };
  const Case cases[] = {
      {"note", {"note:"}},          {"crm", {"tag:", "stage:"}}, {"task", {"task:"}},
      {"consent", {"consent:"}},    {"campaign", {"campaign:"}}, {"audit", {"audit:"}},
  };
  for (const Case& c : cases) {
    auto page = app.ok("list_timeline", query(c.filter, 100));
    std::vector<std::string> got;
    // Keeps each id up to and including its first colon, so "tag:c1:x" becomes "tag:".
    for (const std::string& id : ids(page)) got.push_back(id.substr(0, id.find(':') + 1));
    EXPECT_EQ(got, c.prefixes) << c.filter;
  }
}

TEST_F(TimelineTest, NoteChangesMoveOrHideItsEvent) {
  // The edit happens 5000 ms after T, so the note's event moves to the top and a one-event page is
  // enough to see it.
  app.clock->advance(5000);
  auto note = app.ok("update_note", {{"input", {{"id", note_id}, {"noteType", "meeting"}, {"body", std::string(200, 'b')}}}});
  auto first = app.ok("list_timeline", query("all", 1));
  EXPECT_EQ(first["data"][0]["id"], "note:" + note_id);
  EXPECT_EQ(first["data"][0]["occurredAt"], T + 5000);
  // The summary is cut to 180 characters of the 200-character body, while the note payload keeps
  // the full body.
  EXPECT_EQ(first["data"][0]["summary"], std::string(180, 'b'));
  EXPECT_EQ(first["data"][0]["note"]["body"], std::string(200, 'b'));

  app.ok("delete_note", {{"input", {{"id", note_id}, {"confirmed", true}}}});
  EXPECT_TRUE(app.ok("list_timeline", query("note", 10))["data"].empty());

  app.clock->advance(5000);
  // Restoring brings the event back at the restore time, T + 10000, and the note comes back
  // unpinned.
  app.ok("restore_note", {{"input", {{"id", note_id}, {"confirmed", false}}}});
  auto restored = app.ok("list_timeline", query("note", 10));
  ASSERT_EQ(restored["data"].size(), 1u);
  EXPECT_EQ(restored["data"][0]["occurredAt"], T + 10000);
  EXPECT_EQ(restored["data"][0]["note"]["isPinned"], false);
  // Every change shows in the audit group beside the note.
  EXPECT_EQ(app.ok("list_timeline", query("audit", 10))["data"].size(), 4u);
}

// Each bad query must fail with its code and detail; scope, filter and page-size values are
// matched exactly, so "Contact" and "Note" are refused for case.
TEST_F(TimelineTest, RefusesBadQueriesBeforeReading) {
  struct Case {
    ojson args;
    const char* code;
    const char* message;
  };
  ojson wrong_type = query("all", 10);
  wrong_type["query"]["entityType"] = "Contact";
  ojson blank_id = query("all", 10, nullptr, nullptr, " \t");
  const Case cases[] = {
      {wrong_type, "VALIDATION_ERROR", "invalid timeline scope"},
      {blank_id, "VALIDATION_ERROR", "invalid timeline scope"},
      {query("tag", 10), "VALIDATION_ERROR", "invalid timeline filter"},
      {query("Note", 10), "VALIDATION_ERROR", "invalid timeline filter"},
      {query("all", 0), "VALIDATION_ERROR", "invalid timeline page size"},
      {query("all", 101), "VALIDATION_ERROR", "invalid timeline page size"},
      {query("all", 10, T), "VALIDATION_ERROR", "timeline cursor is incomplete"},
      {query("all", 10, nullptr, "note:x"), "VALIDATION_ERROR", "timeline cursor is incomplete"},
      {query("all", 10, nullptr, nullptr, "nobody"), "NOT_FOUND", ""},
  };
  for (const Case& c : cases) {
    auto e = app.err("list_timeline", c.args);
    EXPECT_EQ(e["code"], c.code) << c.args.dump();
    EXPECT_EQ(detail_of(e), c.message) << c.args.dump();
  }
  // Page sizes 100 and 1 are the accepted bounds beside the refused 0 and 101.
  EXPECT_EQ(app.ok("list_timeline", query("all", 100))["data"].size(), 7u);
  EXPECT_EQ(app.ok("list_timeline", query("all", 1))["data"].size(), 1u);
  // Explicit null cursor values ask for the first page.
  ojson nulls = query("all", 2);
  nulls["query"]["beforeOccurredAt"] = nullptr;
  nulls["query"]["beforeId"] = nullptr;
  EXPECT_EQ(app.ok("list_timeline", nulls)["data"][0]["id"], "task:t1");
  ojson negative = query("all", -1);
  // A negative or fractional limit is refused while the arguments are read as an unsigned integer,
  // as a plain error rather than a coded one.
  EXPECT_EQ(app.plain("list_timeline", negative),
            "invalid args `query` for command `list_timeline`: invalid value for field `limit`: integer `-1`, expected u32");
  ojson fractional = query("all", 1);
  fractional["query"]["limit"] = 1.5;
  EXPECT_EQ(app.call("list_timeline", fractional).kind, CommandOutcome::Kind::PlainError);
}

// A contact with deleted_at and archived_at set still lists all seven of its events, and another
// contact's timeline shows none of them.
TEST_F(TimelineTest, TrashedContactsKeepTheirTimelineAndOthersSeeNothingOfIt) {
  app.db([](Connection& c) { c.execute("UPDATE contacts SET deleted_at = 1, archived_at = 1 WHERE id = 'c1'"); });
  EXPECT_EQ(app.ok("list_timeline", query("all", 100))["data"].size(), 7u);
  EXPECT_TRUE(app.ok("list_timeline", query("all", 100, nullptr, nullptr, "c2"))["data"].empty());
}
