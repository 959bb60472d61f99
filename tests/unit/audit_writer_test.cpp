/*
 * Tests write_audit by writing an event inside a TestApp database call and reading back the newest
 * stored row. It checks four things: the category derived from the event and entity types, the
 * stored summary, the actor chosen for events tied to the active profile, and that the row belongs
 * to the caller's transaction.
 */
#include <gtest/gtest.h>

#include "application/audit/audit_writer.h"
#include "test_app.h"

namespace {
struct Row {
  std::string category, summary, actor_type;
  std::optional<std::string> actor_id;
};
// Reads by the highest rowid, which is the row just written by the same connection.
Row write_and_read(TestApp& app, AuditEvent e) {
  return app.db([&](Connection& c) {
    write_audit(c, e);
    auto st = c.prepare(
        "SELECT event_category, summary_json_redacted, actor_type, actor_id FROM audit_events ORDER BY rowid DESC "
        "LIMIT 1");
    st.step();
    return Row{st.text(0), st.text(1), st.text(2), st.opt_text(3)};
  });
}
}  // namespace

TEST(AuditWriter, CategoryComesFromTheDatabaseRules) {
  TestApp app;
  struct Case {
    const char* event_type;
    const char* entity_type;
    const char* category;
  };
  // The category depends on the event type regardless of its case, and for note events on the
  // entity type (contact or deal).
  const Case cases[] = {
      {"sending_health.campaigns_paused", "messaging_account", "sending_setting"},
      {"CAMPAIGN.CLONED", "thing", "campaign"},
      {"contact_custom_field.saved", "contact_custom_field", "contact"},
      {"note.created", "contact", "contact"},
      {"note.created", "deal", "business"},
      {"export.queued", "export_job", "security"},
      {"audit.exported", "audit_export", "security"},
      {"job.paused", "job", "business"},
      {"suppression.created", "consent", "consent"},
      {"messaging_account.created", "messaging_account", "transport"},
  };
  for (const Case& c : cases) {
    Row r = write_and_read(app, {c.event_type, c.entity_type, "id-1", 1});
    EXPECT_EQ(r.category, c.category) << c.event_type << " / " << c.entity_type;
  }
}

TEST(AuditWriter, SummaryIsCompactSortedAndRedacted) {
  TestApp app;
  nlohmann::json s = nlohmann::json::object();
  s["truncated"] = false;
  s["format"] = "csv";
  s["rowCount"] = 12;
  // The stored summary is compact with sorted keys, whatever order the keys were set in.
  EXPECT_EQ(write_and_read(app, {"export.queued", "export_job", "e", 1, s}).summary,
            R"({"format":"csv","rowCount":12,"truncated":false})");

  // pin and the nested apiKey are replaced with [redacted]. The newline and quotes are escaped,
  // and é is stored as is.
  nlohmann::json t = {{"label", "line\nbreak \"quoted\" caf\u00e9"}, {"pin", "1234"}, {"nested", {{"apiKey", "sk-x"}}}};
  std::string stored = write_and_read(app, {"x.y", "z", "e", 1, t}).summary;
  EXPECT_EQ(stored, "{\"label\":\"line\\nbreak \\\"quoted\\\" caf\u00e9\",\"nested\":{\"apiKey\":\"[redacted]\"},"
                    "\"pin\":\"[redacted]\"}");
  // An event with no summary stores {}.
  EXPECT_EQ(write_and_read(app, {"x.y", "z", "e", 1}).summary, "{}");
}

TEST(AuditWriter, PrivacyFormRecordsTheActiveProfile) {
  TestApp app;
  AuditEvent e{"security.app_lock.locked", "privacy_settings", "local", 1};
  e.actor_is_active_profile = true;
  // TestApp's active profile is recorded as the actor.
  EXPECT_EQ(write_and_read(app, e).actor_id.value_or(""), "default-owner-profile");
  app.db([](Connection& c) { c.execute("DELETE FROM workspace_profile_context"); });
  // Without a profile context, the writer falls back to local_user with no actor id.
  Row r = write_and_read(app, e);
  EXPECT_EQ(r.actor_type, "local_user");
  EXPECT_FALSE(r.actor_id.has_value());
}

TEST(AuditWriter, RowRollsBackWithItsTransaction) {
  TestApp app;
  app.db([](Connection& c) {
    // The transaction is never committed, so leaving the scope undoes the audit row with it.
    Transaction tx(c);
    write_audit(c, {"contact.created", "contact", "c1", 1});
  });
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events"), 0);
}
