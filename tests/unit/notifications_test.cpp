/*
 * Tests campaign notices end to end. record_campaign_notification stores them, list_notifications
 * pages them, and read marks, clearing, desktop delivery and due reminders act on them. Campaigns
 * come from add_campaign, which writes an account, a job and a scheduled campaign directly. The
 * tests check that each event is kept once per campaign run, that archived campaigns drop out, and
 * the page bounds. They also check that desktop delivery depends on the saved notifications
 * preference and locale.
 */
#include <gtest/gtest.h>

#include "application/notifications/notification_service.h"
#include "test_app.h"

namespace {
// An account, and a campaign at run number `run`, scheduled with a pending job.
void add_campaign(TestApp& app, const std::string& id, const std::string& name, int64_t scheduled_at,
                  const std::string& job_status = "pending") {
  // INSERT OR IGNORE lets several campaigns share account acc. Each campaign gets its own
  // campaign_send job, named job-<id>, with the given status.
  app.db([&](Connection& c) {
    c.execute(
        "INSERT OR IGNORE INTO messaging_accounts(id, workspace_id, display_name, transport_type, connection_state, "
        "created_at, updated_at) VALUES ('acc', 'local', 'Shop', 'meta_cloud', 'connected', 1, 1)");
    c.execute(
        "INSERT INTO jobs(id, workspace_id, job_type, status, created_at, updated_at) VALUES (?1, 'local', "
        "'campaign_send', ?2, 1, 1)",
        "job-" + id, job_status);
    c.execute(
        "INSERT INTO campaigns(id, workspace_id, account_id, name, status, scheduled_at, job_id, created_at, "
        "updated_at) VALUES (?1, 'local', 'acc', ?2, 'scheduled', ?3, ?4, 1, 1)",
        id, name, scheduled_at, "job-" + id);
  });
}
// An empty result means nothing was recorded.
std::optional<AppNotificationDto> record(TestApp& app, const std::string& campaign, const char* event, int64_t ok,
                                         int64_t failed, int64_t at) {
  return app.db([&](Connection& c) { return record_campaign_notification(c, campaign, event, ok, failed, at); });
}
}  // namespace

TEST(Notifications, EachEventIsRecordedOncePerRunAndShownOnlyWhenSwitchedOn) {
  TestApp app;
  add_campaign(app, "c1", "Promo", TestApp::kStart + 3'600'000);
  ASSERT_TRUE(record(app, "c1", "campaign_completed", 120, 3, 10).has_value());
  // The same event for the same run is refused. Once the run number moves on, it is recorded
  // again. An unknown campaign records nothing.
  EXPECT_FALSE(record(app, "c1", "campaign_completed", 120, 3, 11).has_value());
  app.db([](Connection& c) { c.execute("UPDATE campaigns SET current_run_number = 2 WHERE id = 'c1'"); });
  EXPECT_TRUE(record(app, "c1", "campaign_completed", 1, 0, 12).has_value());
  EXPECT_FALSE(record(app, "missing", "campaign_started", 0, 0, 12).has_value());

  ojson page = app.ok("list_notifications", {{"query", {{"page", 1}, {"pageSize", 50}}}});
  EXPECT_EQ(page["total"], 2);
  EXPECT_EQ(page["unread"], 2);
  EXPECT_EQ(page["data"][0]["occurredAt"], 12);  // newest first
  EXPECT_EQ(page.begin().key(), "data");

  // A campaign hidden by its deletion records nothing more, and its notices go with it.
  app.db([](Connection& c) { c.execute("UPDATE campaigns SET archived_at = 5 WHERE id = 'c1'"); });
  EXPECT_FALSE(record(app, "c1", "campaign_started", 0, 0, 13).has_value());
  page = app.ok("list_notifications", {{"query", {{"page", 1}, {"pageSize", 50}}}});
  EXPECT_EQ(page["total"], 0);
  EXPECT_EQ(page["unread"], 0);
  EXPECT_EQ(page["data"].size(), 0u);

  // Desktop delivery follows the preference and the locale.
  AppNotificationDto n{"id", "campaign_completed", "c1", "Promo", 120, 3, 1, std::nullopt};
  // With preferences untouched, nothing is delivered. After notifications are switched on with
  // locale ms-MY, one notice arrives in that locale's texts.
  NotificationService::deliver_desktop(*app.state, {n});
  EXPECT_TRUE(app.platform->notifications.empty());
  app.ok("save_preferences", {{"preferences", {{"notifications", true}, {"locale", "ms-MY"}}}});
  NotificationService::deliver_desktop(*app.state, {n});
  ASSERT_EQ(app.platform->notifications.size(), 1u);
  EXPECT_EQ(app.platform->notifications[0].first, "Kempen selesai");
  EXPECT_EQ(app.platform->notifications[0].second, "\u201CPromo\u201D selesai: 120 lengkap, 3 gagal.");
}

TEST(Notifications, TextsFallBackToEnglishForOtherLocales) {
  // The name contains {ok} and is inserted as is, not filled like a placeholder. zh-TW falls back
  // to English, while zh-CN has texts of its own.
  AppNotificationDto n{"id", "campaign_started", "c", "A {ok} name", 0, 0, 1, std::nullopt};
  EXPECT_EQ(notification_texts(n, "zh-TW").first, "Campaign sending started");
  EXPECT_EQ(notification_texts(n, "en").second, "\u201C" "A {ok} name" "\u201D is now sending.");
  EXPECT_EQ(notification_texts(n, "zh-CN").second, "\u201C" "A {ok} name" "\u201D正在发送。");
}

// Pending campaigns are reminded one per call here, and a repeat at the same instant finds nothing
// new. at-limit ends with exactly one notice, and the campaign whose job is paused is never
// counted.
TEST(Notifications, RemindersCoverExactlyTheNextMinuteOfPendingJobs) {
  TestApp app;
  const int64_t now = TestApp::kStart;
  add_campaign(app, "at-limit", "A", now + 60'000);
  add_campaign(app, "too-late", "B", now + 60'001);
  add_campaign(app, "now", "C", now);
  add_campaign(app, "paused-job", "D", now + 1'000, "paused");
  auto n = NotificationService::emit_due_campaign_reminders(*app.state, now);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(n.value(), 1);
  EXPECT_EQ(NotificationService::emit_due_campaign_reminders(*app.state, now).value(), 0);  // once per run
  EXPECT_EQ(NotificationService::emit_due_campaign_reminders(*app.state, now + 1).value(), 1);  // "too-late" now due
  EXPECT_EQ(app.count("SELECT count(*) FROM app_notifications WHERE campaign_id = 'at-limit'"), 1);
}

TEST(Notifications, ListBoundsReadMarksAndClearing) {
  TestApp app;
  add_campaign(app, "c1", "Promo", 0);
  auto a = record(app, "c1", "campaign_started", 0, 0, 100);
  auto b = record(app, "c1", "campaign_completed", 5, 0, 200);
  ASSERT_TRUE(a && b);

  // Page size must be 1 to 50, and page at least 1.
  for (ojson q : {ojson{{"page", 1}, {"pageSize", 51}}, ojson{{"page", 1}, {"pageSize", 0}}, ojson{{"page", 0}, {"pageSize", 5}}}) {
    ojson e = app.err("list_notifications", {{"query", q}});
    EXPECT_EQ(e["detailSafe"], "invalid notification page bounds");
  }
  // Page 9 of size 20 lies past both notices: no rows come back, but the total still counts them.
  ojson beyond = app.ok("list_notifications", {{"query", ojson::array({9, 20})}});  // the array form
  EXPECT_TRUE(beyond["data"].empty());
  EXPECT_EQ(beyond["total"], 2);

  app.clock->set(1000);
  app.ok("mark_notification_read", {{"input", {{"notificationId", "  " + a->id + " "}}}});
  // The second mark, at 2000, keeps the first read time. The padded id is trimmed, and the array
  // form is accepted.
  app.clock->set(2000);
  app.ok("mark_notification_read", {{"input", ojson::array({a->id})}});
  EXPECT_EQ(app.count("SELECT read_at FROM app_notifications WHERE id = '" + a->id + "'"), 1000);
  EXPECT_EQ(app.err("mark_notification_read", {{"input", {{"notificationId", "   "}}}})["detailSafe"],
            "invalid notification id");

  // Clearing dismisses both notices at the current time and also marks the unread one as read.
  // Dismissed notices leave the list and are NOT_FOUND to mark.
  app.ok("clear_notifications");
  ojson after = app.ok("list_notifications", {{"query", {{"page", 1}, {"pageSize", 20}}}});
  EXPECT_EQ(after["total"], 0);
  EXPECT_EQ(after["unread"], 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM app_notifications WHERE dismissed_at = 2000 AND read_at IS NOT NULL"), 2);
  EXPECT_EQ(app.err("mark_notification_read", {{"input", {{"notificationId", b->id}}}})["code"], "NOT_FOUND");
}
