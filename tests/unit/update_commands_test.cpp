// The update check and its commands against a fake update service on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "application/updates/update_service.h"
#include "fakes/fake_update_service.h"
#include "fakes/fake_window.h"
#include "fakes/test_app.h"

namespace {

// One hour in milliseconds, the unit of the test clock.
constexpr int64_t kHour = 3'600'000;

class UpdateCommands : public ::testing::Test {
 protected:
  UpdateCommands() {
    // Runs after the fake, app and window members are built, so it takes effect only where the
    // endpoint variable is read later, at check time; the 1 overwrites any earlier value.
    setenv("PARLIVO_UPDATE_URL", fake.endpoint().c_str(), 1);
    app.window = &window;
  }
  // Removes the variable so it cannot reach tests that run later.
  ~UpdateCommands() override { unsetenv("PARLIVO_UPDATE_URL"); }

  ojson check(bool manual) { return app.ok("check_for_updates", {{"manual", manual}}); }
  void prefs(bool notifications, const std::string& locale) {
    app.ok("save_preferences", {{"preferences", {{"notifications", notifications}, {"locale", locale}}}});
  }
  // Returns the raw stored record, or "" when no row exists.
  std::string stored_text() {
    return app.db([](Connection& c) {
      return c.scalar_text(
          "SELECT value_json FROM app_settings WHERE workspace_id = 'local' AND key = 'software_update_state'");
    }).value_or("");
  }
  // Upserts a raw record so tests can plant altered or foreign state.
  void store(const std::string& json) {
    app.db([&](Connection& c) {
      c.execute(
          "INSERT INTO app_settings(workspace_id, key, value_json, updated_at) VALUES "
          "('local', 'software_update_state', ?1, 1) ON CONFLICT(workspace_id, key) DO UPDATE SET value_json = ?1",
          json);
    });
  }

  FakeUpdateService fake;
  TestApp app;
  FakeWindow window;
};

TEST_F(UpdateCommands, NothingStoredIsNotChecked) {
  auto s = app.ok("get_update_status");
  EXPECT_EQ(s["state"], "not_checked");
  EXPECT_EQ(s["currentVersion"], "1.1.5");
  EXPECT_EQ(s["updateAvailable"], false);
  EXPECT_TRUE(s["latestVersion"].is_null());
  EXPECT_EQ(s["downloadPageUrl"], "https://parlivo.tolvane.com/download");
  EXPECT_EQ(fake.requests.load(), 0);
}

// "v1.2" is normalized to "1.2.0"; an offer older than the running 1.1.5, an empty version, an
// unknown field or ok=false each yield the error state with no latest version.
TEST_F(UpdateCommands, ReplyOutcomesBecomeTheStoredStatus) {
  struct Case {
    std::string body;
    const char* state;
    ojson latest;
  } cases[] = {
      {update_reply("1.1.6", true), "available", "1.1.6"},
      {update_reply("1.1.5", false), "up_to_date", "1.1.5"},
      {update_reply("v1.2", true), "available", "1.2.0"},
      {update_reply("1.1.4", true), "error", nullptr},
      {update_reply("", true), "error", nullptr},
      {update_reply("1.1.6", true, R"(,"extra":true)"), "error", nullptr},
      {R"({"ok":false,"available":false,"currentVersion":"1.1.5","downloadUrl":"https://parlivo.tolvane.com/d","message":""})",
       "error", nullptr},
  };
  int64_t t = TestApp::kStart;
  for (const auto& c : cases) {
    fake.reply_json(c.body);
    // Each case moves the clock one step so lastCheckedAt shows that this check wrote the status.
    app.clock->set(++t);
    auto s = check(true);
    EXPECT_EQ(s["state"], c.state) << c.body;
    EXPECT_EQ(s["latestVersion"], c.latest) << c.body;
    EXPECT_EQ(s["lastCheckedAt"], t);
    EXPECT_EQ(s["errorCode"], std::string(c.state) == "error" ? ojson("UPDATE_CHECK_FAILED") : ojson(nullptr));
    EXPECT_EQ(app.ok("get_update_status"), s) << "the check's status is what is remembered";
  }
  EXPECT_EQ(fake.last_query, "Parlivo|1.1.5");
}

// Notes are split into lists by their "Added:" and "Fixed:" headings, with lines trimmed and empty
// lines and CR dropped; publishedAt is kept verbatim, surrounding spaces included.
TEST_F(UpdateCommands, NotesAndDatesComeFromTheReply) {
  fake.reply_json(update_reply("1.1.6", true,
                               R"(,"notes":"Added: A\nB\n\nFixed: C\r\n D ","publishedAt":" 2026-01-02 ")"));
  auto s = check(true);
  EXPECT_EQ(s["notes"], ojson::parse(R"({"added":["A","B"],"updated":[],"fixed":["C","D"]})"));
  EXPECT_EQ(s["publishedAt"], " 2026-01-02 ");
  EXPECT_EQ(s["downloadPageUrl"], "https://parlivo.tolvane.com/download/latest");
}

// A good result from 23 hours ago serves an automatic check, while one 24 hours old does not.
TEST_F(UpdateCommands, AutomaticChecksReuseAFreshGoodResult) {
  fake.reply_json(update_reply("1.1.5", false));
  check(false);
  EXPECT_EQ(fake.requests.load(), 1);
  app.clock->advance(23 * kHour);
  EXPECT_EQ(check(false)["state"], "up_to_date");
  EXPECT_EQ(fake.requests.load(), 1);  // served from the record
  check(true);
  EXPECT_EQ(fake.requests.load(), 2);  // a manual check always asks
  app.clock->advance(24 * kHour);
  check(false);
  EXPECT_EQ(fake.requests.load(), 3);

  // After the clock goes back, the stored check time lies in the future and the result still
  // counts as recent.
  app.clock->advance(-10 * kHour);  // a clock set back: the result counts as recent
  check(false);
  EXPECT_EQ(fake.requests.load(), 3);

  fake.reply_json("nope", 500, "text/plain");
  EXPECT_EQ(check(true)["state"], "error");
  fake.reply_json(update_reply("1.1.5", false));
  // The error from the failed manual check is not reused, so the fifth request goes out.
  check(false);  // after an error an automatic check goes out at once
  EXPECT_EQ(fake.requests.load(), 5);
}

// Only an automatic check that fetched a new, un-ignored offer notifies, in the saved locale;
// served, manual and ignored checks, and any check once notifications are off, add none.
TEST_F(UpdateCommands, AutomaticCheckNotifiesInTheChosenLanguage) {
  prefs(true, "ms-MY");
  fake.reply_json(update_reply("1.1.6", true));
  check(false);
  ASSERT_EQ(app.platform->notifications.size(), 1u);
  EXPECT_EQ(app.platform->notifications[0].first, "Kemas kini Parlivo tersedia");
  EXPECT_EQ(app.platform->notifications[0].second, "Versi 1.1.6 sedia untuk dimuat turun.");

  check(false);  // served from the record: no second notification
  check(true);   // manual: none
  app.ok("ignore_update_version", {{"version", "1.1.6"}});
  app.clock->advance(25 * kHour);
  check(false);  // ignored: none
  EXPECT_EQ(app.platform->notifications.size(), 1u);

  prefs(false, "en");
  fake.reply_json(update_reply("1.1.7", true));
  app.clock->advance(25 * kHour);
  check(false);
  EXPECT_EQ(app.platform->notifications.size(), 1u);
}

// The ignored version is trimmed and loses its "v" prefix before it is compared and stored, so "
// v1.1.6 " matches the 1.1.6 offer.
TEST_F(UpdateCommands, IgnoringMatchesTheOfferedVersionInAnySpelling) {
  fake.reply_json(update_reply("1.1.6", true));
  check(true);
  auto s = app.ok("ignore_update_version", {{"version", "  v1.1.6 "}});
  EXPECT_EQ(s["ignored"], true);
  EXPECT_NE(stored_text().find(R"("ignoredVersion":"1.1.6")"), std::string::npos);
  EXPECT_EQ(app.ok("get_update_status")["ignored"], true);
  EXPECT_EQ(check(true)["ignored"], true);  // the same release again stays ignored

  fake.reply_json(update_reply("1.1.7", true));
  EXPECT_EQ(check(true)["ignored"], false);  // a newer release is not

  auto c1 = app.ok("clear_ignored_update");
  // Clearing twice gives the same answer, leaving ignoredVersion null.
  EXPECT_EQ(app.ok("clear_ignored_update"), c1);
  EXPECT_NE(stored_text().find(R"("ignoredVersion":null)"), std::string::npos);
}

// Both the offered and the ignored spelling are normalized before comparison, so "v1.2" and
// "1.2.0" match.
TEST_F(UpdateCommands, IgnoringVPrefixedOfferIsEffective) {
  // The service spells its release "v1.2" and the user ignores "1.2.0".
  fake.reply_json(update_reply("v1.2", true));
  check(true);
  EXPECT_EQ(app.ok("ignore_update_version", {{"version", "1.2.0"}})["ignored"], true);
  EXPECT_EQ(check(true)["ignored"], true);
}

// An empty version is invalid; ignoring with no offer on record, when up to date, or for a version
// other than the one offered is refused, and nothing is stored.
TEST_F(UpdateCommands, IgnoreRefusals) {
  EXPECT_EQ(app.err("ignore_update_version", {{"version", ""}})["detailSafe"], "the update version is invalid");
  EXPECT_EQ(app.err("ignore_update_version", {{"version", "1.1.6"}})["detailSafe"],
            "only the currently offered update can be ignored");
  fake.reply_json(update_reply("1.1.5", false));
  check(true);
  auto e = app.err("ignore_update_version", {{"version", "1.1.5"}});
  EXPECT_EQ(e["code"], "CONFLICT");
  fake.reply_json(update_reply("1.1.6", true));
  check(true);
  EXPECT_EQ(app.err("ignore_update_version", {{"version", "1.1.7"}})["code"], "CONFLICT");
  EXPECT_EQ(stored_text().find("\"ignoredVersion\":\"1.1.7\""), std::string::npos);
}

TEST_F(UpdateCommands, UnreadableOrForeignRecordsAreDisregarded) {
  fake.reply_json(update_reply("1.1.6", true));
  check(true);
  std::string good = stored_text();
  auto with = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // A different formatVersion, an extra field, another endpoint, another current version, or a
  // record that is not an object makes the stored state count as not_checked.
  for (const std::string& bad : {with("\"formatVersion\":1", "\"formatVersion\":2"),
                                 with("\"formatVersion\":1", "\"formatVersion\":1,\"extra\":0"),
                                 with(fake.endpoint(), "https://updates.tolvane.com/api/update/check"),
                                 with("\"currentVersion\":\"1.1.5\"", "\"currentVersion\":\"1.1.4\""),
                                 std::string("[]")}) {
    store(bad);
    EXPECT_EQ(app.ok("get_update_status")["state"], "not_checked") << bad;
  }
}

// A remembered download URL on another host or over plain http is replaced by the built-in page; a
// failed open becomes an error.
TEST_F(UpdateCommands, DownloadPageFallsBackToTheBuiltInOne) {
  fake.reply_json(update_reply("1.1.6", true));
  check(true);
  EXPECT_TRUE(app.ok("open_update_download").is_null());
  EXPECT_EQ(window.opened.back(), "https://parlivo.tolvane.com/download/latest");

  std::string s = stored_text();
  for (const char* remembered : {"https://evil.example/download", "http://parlivo.tolvane.com/download/latest"}) {
    std::string changed = s;
    std::string from = "https://parlivo.tolvane.com/download/latest";
    changed.replace(changed.find(from), from.size(), remembered);
    store(changed);
    app.ok("open_update_download");
    EXPECT_EQ(window.opened.back(), "https://parlivo.tolvane.com/download") << remembered;
  }
  window.open_succeeds = false;
  EXPECT_EQ(app.err("open_update_download")["detailSafe"], "the official download page could not be opened");
}

TEST_F(UpdateCommands, OneCheckAtATime) {
  std::promise<void> release;
  auto gate = release.get_future().share();
  // The handler blocks until release is set, keeping the first check in flight.
  fake.handler = [gate](const httplib::Request&, httplib::Response& res) {
    gate.wait();
    res.set_content(update_reply("1.1.6", true), "application/json");
  };
  auto first = std::async(std::launch::async, [&] { return UpdateService{*app.state}.check(true); });
  while (!UPDATE_CHECK_ACTIVE.load()) std::this_thread::yield();
  auto e = app.err("check_for_updates", {{"manual", true}});
  EXPECT_EQ(e["code"], "CONFLICT");
  EXPECT_EQ(e["detailSafe"], "an update check is already in progress");
  release.set_value();
  auto r = first.get();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->state, "available");
  // The flag is cleared once the first check completes.
  EXPECT_FALSE(UPDATE_CHECK_ACTIVE.load());
}

}  // namespace
