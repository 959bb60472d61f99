/*
 * A gtest fixture for occasion tests that owns a TestApp and, in SetUp, creates a connected
 * account and an approved birthday template. Its helpers write contacts, phone identifiers,
 * suppressions, tags and custom date fields straight into the tables through app.db. The helpers
 * that need an account read the account and templ members, so they rely on SetUp having run, which
 * gtest does before each test body. rule() builds a full save_occasion input bound to those two
 * rows. save, save_err and preview_day send commands through the app, while control only builds an
 * input. Each inserted row gets a fresh UUID v7 id.
 */
#pragma once
// Rows and rule inputs for the occasion tests: accounts, templates, contacts
// with their dates, phones, tags and custom dates written straight into the
// tables, and a rule input with every key set.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "application/occasions/occasion_schedule.h"
#include "common/uuid.h"
#include "fakes/test_app.h"

namespace occasion_test {

// Milliseconds of a UTC date and time.
inline int64_t utc(const char* day, int hour = 0, int minute = 0) {
  // This is the same conversion as in the schedule tests: the day number times 86,400, plus hours
  // and minutes, in milliseconds. The day must parse.
  return (*occasions::parse_day(day) * 86'400 + hour * 3'600 + minute * 60) * 1000;
}

// The defaults describe an opted-in contact with a phone that is neither archived nor trashed.
// Unset optionals become NULL columns.
struct ContactSpec {
  std::string name = "Aisha";
  std::optional<std::string> birthday;
  bool phone = true;
  std::string consent = "opted_in";
  std::optional<std::string> language;
  std::optional<std::string> preferred;
  // When unset, add_contact takes the clock's current time.
  std::optional<int64_t> created_at;
  bool archived = false;
  bool trashed = false;
};

class OccasionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The account is created first because the template row stores its id.
    account = add_account();
    templ = add_template(account, "birthday_wishes", "en_US");
  }

  std::string add_account(const std::string& name = "Shop", const std::string& state = "connected") {
    std::string id = new_uuid_v7();
    app.db([&](Connection& c) {
      // ?4 binds the clock's time to both created_at and updated_at.
      c.execute(
          "INSERT INTO messaging_accounts(id,workspace_id,display_name,transport_type,connection_state,created_at,"
          "updated_at) VALUES(?1,'local',?2,'meta_cloud',?3,?4,?4)",
          id, name, state, app.clock->now_ms());
    });
    return id;
  }

  // The defaults give a reviewed template with Meta status APPROVED, and passing nullopt as
  // meta_status stores NULL. The body embeds the language, so each language's template has its own
  // text.
  std::string add_template(const std::string& account_id, const std::string& name, const std::string& language,
                           const std::string& review = "reviewed",
                           const std::optional<std::string>& meta_status = std::string("APPROVED")) {
    std::string id = new_uuid_v7();
    app.db([&](Connection& c) {
      c.execute(
          "INSERT INTO message_templates(id,workspace_id,name,category,body,created_at,updated_at,review_status,"
          "language_code,account_id,meta_status) VALUES(?1,'local',?2,'greeting',?3,?4,?4,?5,?6,?7,?8)",
          id, name, "Happy birthday " + language, app.clock->now_ms(), review, language, account_id, meta_status);
    });
    return id;
  }

  std::string add_contact(const ContactSpec& s) {
    std::string id = new_uuid_v7();
    const int64_t at = s.created_at.value_or(app.clock->now_ms());
    // Archived and trashed contacts get archived_at or deleted_at equal to their creation time.
    app.db([&](Connection& c) {
      c.execute(
          "INSERT INTO contacts(id,workspace_id,display_name,birthday,consent_state,language_code,preferred_language,"
          "created_at,updated_at,archived_at,deleted_at) VALUES(?1,'local',?2,?3,?4,?5,?6,?7,?7,?8,?9)",
          id, s.name, s.birthday, s.consent, s.language, s.preferred, at,
          s.archived ? std::optional<int64_t>(at) : std::nullopt, s.trashed ? std::optional<int64_t>(at) : std::nullopt);
      if (s.phone)
        c.execute(
            "INSERT INTO contact_identifiers(id,contact_id,identifier_type,raw_value,normalized_value,is_primary,"
            "created_at) VALUES(?1,?2,'phone',?3,?3,1,?4)",
            new_uuid_v7(), id, "+6012" + std::to_string(next_phone_++), at);
    });
    return id;
  }

  // Suppresses the contact's phone for the fixture's account.
  void suppress(const std::string& contact) {
    app.db([&](Connection& c) {
      // One suppression row is copied for each identifier of the contact, under its normalized
      // value. A contact added without a phone gets none.
      c.execute(
          "INSERT INTO suppression_entries(id,account_id,normalized_destination,reason,source,created_at) "
          "SELECT ?1,?2,normalized_value,'manual','manual',1 FROM contact_identifiers WHERE contact_id=?3",
          new_uuid_v7(), account, contact);
    });
  }

  std::string add_tag(const std::string& name) {
    std::string id = new_uuid_v7();
    app.db([&](Connection& c) {
      c.execute("INSERT INTO tags(id,workspace_id,name,created_at) VALUES(?1,'local',?2,1)", id, name);
    });
    return id;
  }
  void tag(const std::string& contact, const std::string& tag_id) {
    app.db([&](Connection& c) {
      c.execute("INSERT INTO contact_tags(contact_id,tag_id,created_at) VALUES(?1,?2,1)", contact, tag_id);
    });
  }

  std::string add_date_field(const std::string& type = "date", bool active = true) {
    std::string id = new_uuid_v7();
    app.db([&](Connection& c) {
      c.execute(
          "INSERT INTO contact_custom_field_definitions(id,workspace_id,field_key,label,field_type,is_active) "
          "VALUES(?1,'local',?2,'Joined',?3,?4)",
          id, "joined_" + id.substr(24), type, active);
    });
    return id;
  }
  // value_json is stored exactly as given, so the caller writes it as JSON text.
  void set_custom(const std::string& contact, const std::string& field, const std::string& value_json) {
    app.db([&](Connection& c) {
      c.execute(
          "INSERT INTO contact_custom_field_values(contact_id,field_definition_id,value_json,updated_at) "
          "VALUES(?1,?2,?3,1)",
          contact, field, value_json);
    });
  }

  // A birthday rule of the fixture's account and template, every key given.
  ojson rule(const std::string& name = "Birthday wishes") {
    // The rule has draft status, empty audience lists, offset 0, and a 09:00 UTC send time with
    // open start and end. Tests change single keys from here.
    return ojson{{"accountId", account},
                 {"name", name},
                 {"description", ""},
                 {"occasionType", "birthday"},
                 {"dateFieldKey", "birthday"},
                 {"defaultTemplateId", templ},
                 {"matchPreferredLanguage", true},
                 {"audience", {{"tagIds", ojson::array()}, {"excludedTagIds", ojson::array()},
                               {"contactIds", ojson::array()}, {"consentStates", ojson::array()}}},
                 {"schedule", {{"offsetDays", 0}, {"sendTime", "09:00"}, {"timeZone", "UTC"},
                               {"missedRunPolicy", "catch_up"}, {"catchUpHours", 24}, {"feb29Policy", "feb_28"},
                               {"startsOn", nullptr}, {"endsOn", nullptr}}},
                 {"status", "draft"}};
  }

  ojson save(const ojson& input) { return app.ok("save_occasion", {{"input", input}}); }
  ojson save_err(const ojson& input) { return app.err("save_occasion", {{"input", input}}); }

  // The preview of one day: the clock is put at midnight UTC of `day`.
  ojson preview_day(const ojson& draft, const char* day) {
    // With the clock at 00:00 UTC, that day is the first previewed day for the default UTC rule,
    // and days 1 asks for that day alone.
    app.clock->set(utc(day));
    return app.ok("preview_occasion", {{"input", {{"draft", draft}, {"days", 1}}}});
  }

  ojson control(const std::string& id, const std::string& action, std::optional<bool> confirmed = std::nullopt) {
    ojson in{{"id", id}, {"action", action}};
    // The confirmed key is present only when a value is given, so a missing confirmation can be
    // tested.
    if (confirmed) in["confirmed"] = *confirmed;
    return ojson{{"input", in}};
  }

  int64_t scalar(const std::string& sql, const std::string& arg) {
    return app.db([&](Connection& c) { return c.scalar(sql, arg); });
  }
  std::string text(const std::string& sql, const std::string& arg) {
    // A NULL result reads as the text "<null>", so it can be compared like any other string.
    return app.db([&](Connection& c) { return c.scalar_text(sql, arg).value_or("<null>"); });
  }

  TestApp app;
  std::string account;
  std::string templ;

 private:
  // Starts at 1000000 so every generated number has the same length.
  int next_phone_ = 1000000;
};

}  // namespace occasion_test
