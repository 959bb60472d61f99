/*
 * Drives the note commands through TestApp and checks both their JSON replies and the rows they
 * leave in notes and audit_events. Every test starts from contacts c1 and trashed. The first test
 * is table-driven and covers create_note validation and the order of its checks. A step table then
 * walks one note through pin, update, delete and restore while the clock moves one second per
 * step.
 */
#include <gtest/gtest.h>

#include "fakes/crm_rows.h"
#include "fakes/test_app.h"

namespace {

// Gives an empty string when detailSafe is missing or not a string, which is what the NOT_FOUND
// case expects.
std::string detail_of(const ojson& err) {
  return err["detailSafe"].is_string() ? err["detailSafe"].get<std::string>() : "";
}

// Builds the {"input": {...}} envelope that create_note takes, always with entityType "contact".
// The defaults give a general, unpinned note on c1.
ojson note_input(const std::string& body, const std::string& type = "general", bool pinned = false,
                 const std::string& contact = "c1") {
  return {{"input",
           {{"entityType", "contact"}, {"entityId", contact}, {"noteType", type}, {"body", body}, {"isPinned", pinned}}}};
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The second contact, trashed, is inserted with extra fields set. The create test shows that notes
// can still be attached to it.
struct NotesTest : ::testing::Test {
  TestApp app;
  void SetUp() override {
    app.db([](Connection& c) {
      insert_contact(c, {"c1", "Ann"});
      insert_contact(c, {"trashed", "Gone", std::nullopt, TestApp::kStart, true, true});
    });
  }
  // The type is pasted into the SQL text, so callers pass fixed literals only.
  int64_t audits(const std::string& type) {
    return app.count("SELECT count(*) FROM audit_events WHERE event_type = '" + type + "'");
  }
};

}  // namespace

TEST_F(NotesTest, CreateChecksScopeTypeAndBody) {
  // When stored_body is set, the reply must carry exactly that body. A null value skips the check,
  // which is why the long bodies are not compared.
  struct Case {
    ojson input;
    const char* code;  // nullptr: accepted
    const char* message;
    const char* stored_body = nullptr;
  };
  // 10,000 ASCII characters is the largest accepted body. The next row is 10,000 multi-byte
  // characters and is also accepted, so the limit counts characters, not bytes.
  const std::string max = std::string(10000, 'x');
  const std::string han = repeat("\xE4\xB8\xAD", 10000);  // 10,000 characters, 30,000 bytes
  // " " + max is 10,001 characters and is refused, although trimming would leave 10,000, so length
  // is measured before trimming. Whitespace-only bodies still count as empty. An empty body with
  // type bogus reports the type, and a bad scope with type x reports the scope, so scope is
  // checked before type and type before body. Scope and type are case-sensitive, follow_up is
  // refused here, and a blank contact id is a scope error.
  const Case cases[] = {
      {note_input(" \n Call back on Monday \t\n"), nullptr, nullptr, "Call back on Monday"},
      {note_input(max, "call"), nullptr, nullptr, nullptr},
      {note_input(han, "meeting"), nullptr, nullptr, nullptr},
      {note_input("x", "internal", true, "trashed"), nullptr, nullptr, "x"},
      {note_input(" " + max), "VALIDATION_ERROR", "note body must contain 1 to 10000 characters"},
      {note_input(" \n\t "), "VALIDATION_ERROR", "note body must contain 1 to 10000 characters"},
      {note_input("x", "Call"), "VALIDATION_ERROR", "invalid note type"},
      {note_input("x", "follow_up"), "VALIDATION_ERROR", "invalid note type"},
      {note_input("", "bogus"), "VALIDATION_ERROR", "invalid note type"},
      {{{"input", {{"entityType", "contact "}, {"entityId", "c1"}, {"noteType", "x"}, {"body", ""}, {"isPinned", false}}}},
       "VALIDATION_ERROR", "invalid timeline scope"},
      {{{"input", {{"entityType", "Contact"}, {"entityId", "c1"}, {"noteType", "general"}, {"body", "x"}, {"isPinned", false}}}},
       "VALIDATION_ERROR", "invalid timeline scope"},
      {note_input("x", "general", false, "  "), "VALIDATION_ERROR", "invalid timeline scope"},
      {note_input("x", "general", false, "nobody"), "NOT_FOUND", ""},
  };
  int64_t created = 0;
  for (const Case& c : cases) {
    auto out = app.call("create_note", c.input);
    if (c.code) {
      ASSERT_EQ(out.kind, CommandOutcome::Kind::ServiceError) << c.input.dump().substr(0, 120);
      EXPECT_EQ(out.value["code"], c.code) << c.input.dump().substr(0, 120);
      EXPECT_EQ(detail_of(out.value), c.message);
      continue;
    }
    ASSERT_TRUE(out.is_ok()) << c.input.dump().substr(0, 120) << out.value.dump();
    ++created;
    const ojson& note = out.value;
    if (c.stored_body) {
      EXPECT_EQ(note["body"], c.stored_body);
    }
    EXPECT_EQ(note["entityType"], "contact");
    // The clock never moves in this test, so both timestamps equal the start time.
    EXPECT_EQ(note["isPinned"], c.input["input"]["isPinned"]);
    EXPECT_EQ(note["createdAt"], TestApp::kStart);
    EXPECT_EQ(note["updatedAt"], TestApp::kStart);
    EXPECT_EQ(note["deletedAt"], nullptr);
  }
  // Four rows are accepted, and each adds one note and one note.created event. One of them targets
  // trashed, so only created - 1 events are tied to c1. Each of those has a summary that begins
  // with a noteId key.
  EXPECT_EQ(app.count("SELECT count(*) FROM notes"), created);
  EXPECT_EQ(audits("note.created"), created);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type = 'note.created' AND entity_type = 'contact' "
                      "AND entity_id = 'c1' AND summary_json_redacted LIKE '{\"noteId\":\"%\"}'"),
            created - 1);
}

TEST_F(NotesTest, PinDeleteRestoreFollowTheNoteLifecycle) {
  ojson note = app.ok("create_note", note_input("Quote sent", "general", true));
  const std::string id = note["id"];
  // Each command runs one second after the previous one, so every accepted step gets its own
  // updatedAt and audit time.
  auto action = [&](const char* name, ojson input) {
    app.clock->advance(1000);
    input["id"] = id;
    return app.call(name, ojson{{"input", input}});
  };
  // pinned and deleted are the stored state expected after the step, whether or not it was
  // accepted. audit is the event type that an accepted step must record.
  struct Step {
    const char* command;
    ojson input;
    const char* code;  // nullptr: accepted
    bool pinned;
    bool deleted;
    const char* audit;
  };
  // Deleting also unpins, and restore leaves the note unpinned. Once deleted, the note is
  // NOT_FOUND to delete, update and pin. Restore needs no confirmation. A second restore is
  // NOT_FOUND because the note is live again.
  const Step steps[] = {
      {"set_note_pinned", {{"isPinned", true}}, nullptr, true, false, "note.pinned"},  // pinning again still counts
      {"update_note", {{"noteType", "call"}, {"body", " edited "}}, nullptr, true, false, "note.updated"},
      {"delete_note", {{"confirmed", false}}, "VALIDATION_ERROR", true, false, nullptr},
      {"delete_note", {{"confirmed", true}}, nullptr, false, true, "note.deleted"},
      {"delete_note", {{"confirmed", true}}, "NOT_FOUND", false, true, nullptr},
      {"update_note", {{"noteType", "call"}, {"body", "late"}}, "NOT_FOUND", false, true, nullptr},
      {"set_note_pinned", {{"isPinned", true}}, "NOT_FOUND", false, true, nullptr},
      {"restore_note", {{"confirmed", false}}, nullptr, false, false, "note.restored"},
      {"restore_note", {{"confirmed", false}}, "NOT_FOUND", false, false, nullptr},
      {"set_note_pinned", {{"isPinned", false}}, nullptr, false, false, "note.unpinned"},
  };
  for (const Step& s : steps) {
    auto out = action(s.command, s.input);
    std::string label = std::string(s.command) + s.input.dump();
    // The row is read after every step, rejected ones too, so a refused command is shown to leave
    // the stored state unchanged.
    auto stored = app.db([&](Connection& c) {
      auto st = c.prepare("SELECT is_pinned, deleted_at, body, note_type, created_at FROM notes WHERE id = ?1");
      st.bind_all(id);
      st.step();
      return std::make_tuple(st.boolean(0), st.opt_i64(1), st.text(2), st.text(3), st.i64(4));
    });
    EXPECT_EQ(std::get<0>(stored), s.pinned) << label;
    EXPECT_EQ(std::get<1>(stored).has_value(), s.deleted) << label;
    EXPECT_EQ(std::get<4>(stored), TestApp::kStart) << label;
    if (s.code) {
      ASSERT_EQ(out.kind, CommandOutcome::Kind::ServiceError) << label;
      EXPECT_EQ(out.value["code"], s.code) << label;
      continue;
    }
    ASSERT_TRUE(out.is_ok()) << label << out.value.dump();
    EXPECT_EQ(out.value["isPinned"], s.pinned) << label;
    EXPECT_EQ(out.value["updatedAt"], app.state->now_ms()) << label;
    EXPECT_EQ(out.value["deletedAt"].is_null(), !s.deleted) << label;
    // Exactly one event of the step's type at this instant, recorded against the note's contact.
    EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type = '" + std::string(s.audit) +
                        "' AND entity_id = 'c1' AND occurred_at = " + std::to_string(app.state->now_ms())),
              1)
        << label;
  }
  // Creating the note pinned records no note.pinned, so the only one is the re-pin in the first
  // step.
  EXPECT_EQ(audits("note.pinned"), 1);
  EXPECT_EQ(app.db([&](Connection& c) { return *c.scalar_text("SELECT body FROM notes WHERE id = ?1", id); }), "edited");
}

// Validation and confirmation errors come before the lookup, so an unknown id still gets them.
// Restore has no confirmation check, so it reaches the lookup and reports NOT_FOUND.
TEST_F(NotesTest, UpdateValidatesBeforeLookingTheNoteUp) {
  EXPECT_EQ(detail_of(app.err("update_note", {{"input", {{"id", "nope"}, {"noteType", "follow_up"}, {"body", "x"}}}})),
            "invalid note type");
  EXPECT_EQ(detail_of(app.err("delete_note", {{"input", {{"id", "nope"}, {"confirmed", false}}}})),
            "note deletion requires confirmation");
  EXPECT_EQ(app.err("restore_note", {{"input", {{"id", "nope"}, {"confirmed", false}}}})["code"], "NOT_FOUND");
}

TEST_F(NotesTest, NotesOfEarlierVersionsCanStillBeChanged) {
  // The row is inserted directly, with an entity type and a note type that create_note refuses.
  app.db([](Connection& c) {
    c.execute(
        "INSERT INTO notes(id, workspace_id, entity_type, entity_id, note_type, body, is_pinned, created_at, "
        "updated_at) VALUES('old', 'local', 'conversation', 'conv-1', 'follow_up', 'ring', 0, 1, 1)");
  });
  EXPECT_EQ(app.ok("set_note_pinned", {{"input", {{"id", "old"}, {"isPinned", true}}}})["isPinned"], true);
  auto edited = app.ok("update_note", {{"input", {{"id", "old"}, {"noteType", "call"}, {"body", "rang"}}}});
  EXPECT_EQ(edited["noteType"], "call");
  EXPECT_EQ(edited["entityType"], "conversation");
  // The input here is a positional array: id, then confirmed.
  app.ok("delete_note", {{"input", {"old", true}}});
  app.ok("restore_note", {{"input", {"old", false}}});
  // Pin, update, delete and restore each recorded one event against the conversation.
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE entity_type = 'conversation' AND entity_id = 'conv-1'"), 4);
}
