// An occasion run all the way to WhatsApp: the worker's pass prepares the
// day's run, queues one template campaign per language group, and the send
// jobs those campaigns created post each birthday message once to the fake
// Graph API.
#include <gtest/gtest.h>

#include "delivery_fixture.h"

namespace {

using delivery_test::DeliveryTest;

// Adds helpers that insert rows directly for the fixture's messaging account.
class OccasionDelivery : public DeliveryTest {
 protected:
  // Inserts an approved, reviewed greeting template in one language, owned by account, and returns
  // its new id.
  std::string add_template(const std::string& name, const std::string& language) {
    std::string id = new_uuid_v7();
    app.db([&](Connection& c) {
      c.execute(
          "INSERT INTO message_templates(id,workspace_id,name,category,body,created_at,updated_at,review_status,"
          "language_code,account_id,meta_status) VALUES(?1,'local',?2,'greeting',?3,?4,?4,'reviewed',?5,?6,"
          "'APPROVED')",
          id, name, "Happy birthday", app.clock->now_ms(), language, account);
    });
    return id;
  }
  // Inserts an opted-in contact whose birthday matches the clock's day in this test, with one
  // primary phone identifier whose raw and normalized values are equal.
  std::string add_contact(const std::string& name, const std::string& phone, const std::string& language) {
    std::string id = new_uuid_v7();
    app.db([&](Connection& c) {
      int64_t now = app.clock->now_ms();
      c.execute(
          "INSERT INTO contacts(id,workspace_id,display_name,birthday,consent_state,language_code,created_at,"
          "updated_at) VALUES(?1,'local',?2,'1990-03-14','opted_in',?3,?4,?4)",
          id, name, language, now);
      c.execute(
          "INSERT INTO contact_identifiers(id,contact_id,identifier_type,raw_value,normalized_value,is_primary,"
          "created_at) VALUES(?1,?2,'phone',?3,?3,1,?4)",
          new_uuid_v7(), id, phone, now);
    });
    return id;
  }
};

TEST_F(OccasionDelivery, ARunQueuesOneCampaignPerLanguageAndEachContactIsMessagedOnce) {
  app.clock->set(1'773'446'400'000);  // 2026-03-14 00:00 UTC
  const std::string english = add_template("birthday_wishes", "en_US");
  add_template("birthday_wishes", "ms");
  add_contact("Aisha", "+60121110001", "ms");
  add_contact("Ben", "+60121110002", "en");
  add_contact("Chen", "+60121110003", "ms");

  // The English template is the default. With matchPreferredLanguage on and empty audience lists,
  // the run groups contacts by language. Offset 0 at 09:00 UTC makes the day's run due at the send
  // time.
  nlohmann::ordered_json rule{
      {"accountId", account},
      {"name", "Birthday"},
      {"description", ""},
      {"occasionType", "birthday"},
      {"dateFieldKey", "birthday"},
      {"defaultTemplateId", english},
      {"matchPreferredLanguage", true},
      {"audience",
       {{"tagIds", nlohmann::json::array()}, {"excludedTagIds", nlohmann::json::array()},
        {"contactIds", nlohmann::json::array()}, {"consentStates", nlohmann::json::array()}}},
      {"schedule",
       {{"offsetDays", 0}, {"sendTime", "09:00"}, {"timeZone", "UTC"}, {"missedRunPolicy", "catch_up"},
        {"catchUpHours", 24}, {"feb29Policy", "feb_28"}, {"startsOn", nullptr}, {"endsOn", nullptr}}},
      {"status", "active"}};
  const std::string rule_id = app.ok("save_occasion", {{"input", rule}})["id"];

  // Nine hours past midnight is the send time, so the rule is due when drained.
  app.clock->set(1'773'446'400'000 + 9 * 3'600'000);  // 09:00, the send time
  drain();

  EXPECT_EQ(app.count("SELECT count(*) FROM occasion_runs WHERE rule_id='" + rule_id + "' AND status='queued'"), 1);
  // There are two groups: the two ms contacts under the ms template, and the remaining contact in
  // the other. Both campaigns complete within this drain.
  EXPECT_EQ(app.count("SELECT count(*) FROM occasion_run_campaigns WHERE status='queued'"), 2);
  EXPECT_EQ(app.count("SELECT count(*) FROM campaigns WHERE status='completed' AND delivery_mode='meta_template'"), 2);
  EXPECT_EQ(app.count("SELECT sum(recipient_count) FROM occasion_run_campaigns WHERE language_code='ms'"), 2);
  for (const char* phone : {"+60121110001", "+60121110002", "+60121110003"}) EXPECT_EQ(posts_to(phone), 1) << phone;

  // The run history settles the run once its campaigns have finished.
  auto runs = app.ok("list_occasion_runs", {{"query", {{"ruleId", rule_id}, {"accountId", nullptr}, {"page", 1}, {"pageSize", 25}}}});
  std::string dump = runs.dump();
  // Only the presence of a completed status somewhere in the reply is checked.
  EXPECT_NE(dump.find("\"status\":\"completed\""), std::string::npos) << dump;

  // A later pass the same day queues nothing again.
  drain();
  for (const char* phone : {"+60121110001", "+60121110002", "+60121110003"}) EXPECT_EQ(posts_to(phone), 1) << phone;
}

}  // namespace
