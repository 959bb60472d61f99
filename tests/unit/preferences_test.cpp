/*
 * Tests the save_preferences command through TestApp. Each case starts from a full set of default
 * preferences, overrides a few keys, and then checks one of three things: the validation error,
 * the raw JSON stored in app_settings, or the calls recorded by the platform fake. The fake
 * records launch-at-startup switches and notification permission requests, and it can be told to
 * fail either one. That makes it possible to test a save that fails part way through.
 */
#include <gtest/gtest.h>

#include "test_app.h"

namespace {
// Builds the save_preferences argument with all nine keys at their default values, then overwrites
// one key for each pair in changes. An empty list gives plain defaults, which is how the
// unreadable-row test sends a valid request.
ojson prefs(std::initializer_list<std::pair<const char*, ojson>> changes) {
  ojson p = {{"locale", "en"},
             {"theme", "system"},
             {"currency", "MYR"},
             {"notifications", false},
             {"unknownConsentPolicy", "exclude"},
             {"dateFormat", "system"},
             {"attachmentDownloadPolicy", "manual"},
             {"launchAtStartup", false},
             {"closeBehavior", "tray"}};
  // Assignment overwrites, so a key repeated in changes takes its last value.
  for (auto& [k, v] : changes) p[k] = v;
  return {{"preferences", p}};
}
std::string stored(TestApp& app) {
  return app.db([](Connection& c) {
    // value() fails when the row is absent, so every caller relies on TestApp seeding a
    // preferences row.
    return c.scalar_text("SELECT value_json FROM app_settings WHERE key = 'preferences'").value();
  });
}
}  // namespace

TEST(Preferences, RefusedValuesInValidationOrder) {
  TestApp app;
  struct Case {
    ojson args;
    const char* detail;
  };
  // When two keys are bad, the expected detail names the one checked first, so these cases fix the
  // validator's order: locale, theme, unknown consent policy, currency, date format, attachment
  // policy, close behavior. For example, locale "fr" with theme "pink" reports the locale. A
  // lower-case code and a four-letter code are both refused as currency.
  const Case cases[] = {
      {prefs({{"locale", "fr"}}), "unsupported locale"},
      {prefs({{"locale", "fr"}, {"theme", "pink"}}), "unsupported locale"},
      {prefs({{"theme", "Dark"}}), "unsupported theme"},
      {prefs({{"unknownConsentPolicy", "allow"}, {"currency", "x"}}), "unsupported unknown consent policy"},
      {prefs({{"currency", "usd"}}), "currency must be an ISO 4217 code"},
      {prefs({{"currency", "USDT"}}), "currency must be an ISO 4217 code"},
      {prefs({{"dateFormat", "iso"}, {"closeBehavior", "x"}}), "unsupported date format"},
      {prefs({{"attachmentDownloadPolicy", "never"}}), "unsupported attachment download policy"},
      {prefs({{"closeBehavior", "exit"}}), "unsupported close behavior"},
  };
  std::string before = stored(app);
  for (const Case& c : cases) {
    ojson e = app.err("save_preferences", c.args);
    EXPECT_EQ(e["code"], "VALIDATION_ERROR");
    EXPECT_EQ(e["detailSafe"], c.detail);
  }
  // Not one refused call may change the stored row or touch launch-at-startup.
  EXPECT_EQ(stored(app), before);
  EXPECT_TRUE(app.platform->launch_calls.empty());
}

TEST(Preferences, SaveStoresAllNineKeysAndCopiesPolicyToConsentSettings) {
  TestApp app;
  app.clock->set(TestApp::kStart + 5000);
  // Only three keys are sent; the other six must be filled from defaults in both the reply and the
  // stored row.
  ojson r = app.ok("save_preferences", {{"preferences",
                                         {{"locale", "ms-MY"}, {"currency", "USD"}, {"unknownConsentPolicy", "warn"}}}});
  EXPECT_EQ(r["dateFormat"], "system");  // an omitted key takes its default
  // The stored text is compared whole, so it also fixes the key order, which differs from the
  // order the keys were sent in.
  EXPECT_EQ(stored(app),
            R"({"locale":"ms-MY","theme":"system","currency":"USD","notifications":false,"unknownConsentPolicy":"warn",)"
            R"("dateFormat":"system","attachmentDownloadPolicy":"manual","launchAtStartup":false,"closeBehavior":"tray"})");
  // The consent policy is copied into consent_settings with the same timestamp the preferences row
  // gets.
  EXPECT_EQ(app.count("SELECT count(*) FROM consent_settings WHERE unknown_consent_policy = 'warn' AND updated_at = " +
                      std::to_string(TestApp::kStart + 5000)),
            1);
  // Here count reads the single integer the query returns, which is a timestamp rather than a row
  // count.
  EXPECT_EQ(app.count("SELECT updated_at FROM app_settings WHERE key = 'preferences'"), TestApp::kStart + 5000);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events"), 0);  // preference changes are not audited
}

TEST(Preferences, LaunchAtStartupIsSwitchedOnlyWhenItChanges) {
  TestApp app;
  // launchAtStartup stays false, so saving another key makes no platform call.
  app.ok("save_preferences", prefs({{"theme", "dark"}}));
  EXPECT_TRUE(app.platform->launch_calls.empty());
  app.ok("save_preferences", prefs({{"launchAtStartup", true}}));
  ASSERT_EQ(app.platform->launch_calls.size(), 1u);
  EXPECT_TRUE(app.platform->launch_calls[0]);

  // The platform now refuses, and the save asks to switch back off.
  app.platform->fail_launch = "login items are managed by your administrator";
  ojson e = app.err("save_preferences", prefs({{"launchAtStartup", false}}));
  EXPECT_EQ(e["code"], "INTERNAL_ERROR");
  EXPECT_EQ(e["detailSafe"], "login items are managed by your administrator");
  // The failed switch leaves the stored value at true, so nothing from that save is kept.
  EXPECT_NE(stored(app).find("\"launchAtStartup\":true"), std::string::npos);
}

TEST(Preferences, RefusedNotificationPermissionStoresNothingAndRestoresLaunchAtLogin) {
  TestApp app;
  app.platform->fail_permission = "notifications are blocked";
  std::string before = stored(app);
  // The launch switch happens before the permission request, so the refused permission has to undo
  // a switch already made.
  ojson e = app.err("save_preferences", prefs({{"notifications", true}, {"launchAtStartup", true}}));
  EXPECT_EQ(e["code"], "CONFLICT");
  EXPECT_EQ(e["detailSafe"], "notifications are blocked");
  EXPECT_EQ(stored(app), before);
  ASSERT_EQ(app.platform->launch_calls.size(), 2u);  // switched on, then back off
  EXPECT_TRUE(app.platform->launch_calls[0]);
  EXPECT_FALSE(app.platform->launch_calls[1]);
  // Turning notifications on when they already are asks nothing.
  app.platform->fail_permission.clear();
  app.ok("save_preferences", prefs({{"notifications", true}}));
  app.ok("save_preferences", prefs({{"notifications", true}, {"theme", "light"}}));
  // The two calls are the refused request and the first save after the fail flag was cleared; the
  // repeat save adds none.
  EXPECT_EQ(app.platform->permission_calls, 2);
}

TEST(Preferences, UnreadableStoredRowFailsAsInternal) {
  TestApp app;
  // A numeric locale makes the stored row unreadable as preferences.
  app.db([](Connection& c) { c.execute("UPDATE app_settings SET value_json = '{\"locale\":1}' WHERE key = 'preferences'"); });
  ojson e = app.err("save_preferences", prefs({}));
  EXPECT_EQ(e["code"], "INTERNAL_ERROR");
  // rfind at position 0 tests a prefix: the detail must start with this text, whatever follows it.
  EXPECT_EQ(e["detailSafe"].get<std::string>().rfind("invalid stored preferences: ", 0), 0u);
}
