/*
 * Tests get_dashboard_analytics through TestApp, with the clock fixed and data seeded by the
 * jobs_test helpers. The reply holds a per-local-day trend, attention counts and items, active
 * campaigns with their progress, and recent activity. query builds the request body every call
 * here uses, with the range in days and the offset in minutes.
 */
#include "application/analytics/analytics_service.h"
#include "jobs_fixture.h"

using namespace jobs_test;

namespace {
constexpr int64_t kHour = 3'600'000;
constexpr int64_t kJan1 = 1'704'067'200'000;  // 2024-01-01T00:00Z
ojson query(int64_t range, int64_t offset) {
  return {{"query", {{"rangeDays", range}, {"timezoneOffsetMinutes", offset}}}};
}
}  // namespace

TEST(Dashboard, ValidatesRangeBeforeOffset) {
  TestApp app;
  struct Case {
    int64_t range, offset;
    const char* detail;
  } cases[] = {{14, 841, "analytics range must be 7, 30, or 90 days"},
               {7, 841, "timezone offset must be between -840 and 840 minutes"},
               {7, -841, "timezone offset must be between -840 and 840 minutes"}};
  for (auto c : cases) EXPECT_EQ(app.err("get_dashboard_analytics", query(c.range, c.offset))["detailSafe"], c.detail);
  for (int64_t ok : {-840, 840}) app.ok("get_dashboard_analytics", query(30, ok));
  EXPECT_NE(app.plain("get_dashboard_analytics", {{"query", {{"rangeDays", 7.5}, {"timezoneOffsetMinutes", 0}}}}), "");
}

TEST(Dashboard, BucketsByLocalDayAtANonZeroOffset) {
  TestApp app;
  // 20:00 UTC on January 1 is 04:00 on January 2 at UTC+8, and that local day began at 16:00 UTC
  // on January 1.
  const int64_t now = kJan1 + 20 * kHour;  // 2024-01-02 04:00 at UTC+8
  app.clock->set(now);
  const int64_t today = kJan1 + 16 * kHour;
  // local_day_start takes its offset in milliseconds: 480 minutes is 28,800,000.
  EXPECT_EQ(analytics::local_day_start(now, 480 * 60'000), today);
  // At UTC-5, 03:00 UTC is 22:00 on December 31 locally, a day that began at 05:00 UTC on December
  // 31.
  EXPECT_EQ(analytics::local_day_start(kJan1 + 3 * kHour, -300 * 60'000), kJan1 - 24 * kHour + 5 * kHour);
  // A time just before the epoch rounds down to the previous day, not toward zero.
  EXPECT_EQ(analytics::local_day_start(-1, 0), -86'400'000);

  add_contact(app, today - 1);             // 15:59:59.999Z: the previous local day
  add_contact(app, today);                 // today
  add_contact(app, now + kHour);           // later today (clock skew): trend only
  add_contact(app, today - 7 * 86'400'000);  // outside the window
  std::string account = add_account(app);
  std::string campaign = add_campaign(app, account, "running");
  add_recipient(app, campaign, "acknowledged", today + 1);
  add_recipient(app, campaign, "failed", today, std::nullopt);
  add_recipient(app, campaign, "failed", today, now - kHour);

  auto d = app.ok("get_dashboard_analytics", query(7, 480));
  EXPECT_EQ(d["generatedAt"], now);
  ASSERT_EQ(d["trend"].size(), 7u);
  EXPECT_EQ(d["trend"][0]["dayStart"], today - 6 * 86'400'000);
  // Today's bucket holds two contacts, the one at today and the one dated an hour after now, plus
  // the acknowledged recipient. The contact at today - 1 falls on day 5, and the one seven days
  // back is outside the window.
  EXPECT_EQ(d["trend"][6].dump(),
            ojson({{"dayStart", today}, {"newContacts", 2}, {"outboundAcknowledged", 1}}).dump());
  EXPECT_EQ(d["trend"][5]["newContacts"], 1);
  EXPECT_EQ(d["attention"].dump(), R"({"newContacts":2,"activeCampaigns":1,"recentFailures":1})");
  ASSERT_EQ(d["activeCampaigns"].size(), 1u);
  // All three recipients are in final states, so progress is 100.
  EXPECT_EQ(d["activeCampaigns"][0]["recipientCount"], 3);
  EXPECT_EQ(d["activeCampaigns"][0]["processedCount"], 3);
  EXPECT_EQ(d["activeCampaigns"][0]["progressPercent"], 100);
  EXPECT_EQ(d["recentActivity"].size(), 4u);
  EXPECT_EQ(d["recentActivity"][0]["kind"], "contact_created");
}

TEST(Dashboard, CampaignsAttentionAndActivity) {
  TestApp app;
  // With no data every counter is zero and every list is empty.
  auto empty = app.ok("get_dashboard_analytics", query(7, 0));
  EXPECT_EQ(empty["attention"].dump(), R"({"newContacts":0,"activeCampaigns":0,"recentFailures":0})");
  EXPECT_EQ(empty["attentionItems"].dump(), "[]");
  EXPECT_EQ(empty["recentActivity"].dump(), "[]");

  std::string account = add_account(app);
  std::string scheduled = add_campaign(app, account, "scheduled");
  std::string running = add_campaign(app, account, "running", std::nullopt, app.clock->now_ms() + 5);
  add_recipient(app, running, "acknowledged");
  add_recipient(app, running, "pending");
  // One of three recipients is acknowledged, which gives 33 percent; the pending and sending ones
  // are not processed.
  add_recipient(app, running, "sending");
  std::string failed = add_campaign(app, account, "failed");
  std::string archived_failed = add_campaign(app, account, "failed");
  app.db([&](Connection& c) {
    // Setting archived_at hides this campaign from attention items and activity, though its event
    // is the newest.
    c.execute("UPDATE campaigns SET archived_at=1 WHERE id=?1", archived_failed);
    // The hidden campaign's event is the newest, but a campaign being deleted shows nowhere.
    c.execute("INSERT INTO campaign_events(id,campaign_id,event_type,occurred_at) VALUES('e1',?1,'campaign.failed',?2)",
              archived_failed, app.clock->now_ms() + 10);
    c.execute("INSERT INTO campaign_events(id,campaign_id,event_type,occurred_at) VALUES('e2',?1,'campaign.failed',?2)",
              failed, app.clock->now_ms() + 9);
  });
  auto d = app.ok("get_dashboard_analytics", query(7, 0));
  // Only the running and scheduled campaigns are active, and the scheduled one has no recipients,
  // so it shows 0 percent.
  ASSERT_EQ(d["activeCampaigns"].size(), 2u);
  EXPECT_EQ(d["activeCampaigns"][0]["id"], running);
  EXPECT_EQ(d["activeCampaigns"][0]["progressPercent"], 33);
  EXPECT_EQ(d["activeCampaigns"][1]["id"], scheduled);
  EXPECT_EQ(d["activeCampaigns"][1]["recipientCount"], 0);
  EXPECT_EQ(d["activeCampaigns"][1]["progressPercent"], 0);
  // Only the unarchived failed campaign raises an item, with high urgency.
  ASSERT_EQ(d["attentionItems"].size(), 1u);
  EXPECT_EQ(d["attentionItems"][0]["entityId"], failed);
  EXPECT_EQ(d["attentionItems"][0]["urgency"], "high");
  // Activity lists only e2, with its event type as the detail.
  ASSERT_EQ(d["recentActivity"].size(), 1u);
  EXPECT_EQ(d["recentActivity"][0]["entityId"], "e2");
  EXPECT_EQ(d["recentActivity"][0]["detail"], "campaign.failed");
}
