// The end of a campaign run: its report, its notification, the final status,
// and the next run of a recurring campaign.
#include "application/delivery/recurrence.h"
#include "delivery_fixture.h"

using namespace delivery_test;

namespace {

// Fixture that puts recipients straight into finished states. It reads back a run's report and its
// notifications as single strings for comparison.
class DeliveryCompletion : public DeliveryTest {
 protected:
  // A campaign whose recipients already hold these outcomes ("status" or "status:code").
  std::string settled(const std::vector<std::string>& outcomes) {
    // One recipient number is made for each outcome given.
    std::string id = campaign(numbers(static_cast<int>(outcomes.size())));
    app.db([&](Connection& c) {
      std::vector<std::string> ids;
      // Ordered by id, so outcome i goes to the i-th recipient id.
      auto st = c.prepare("SELECT id FROM campaign_recipients WHERE campaign_id=?1 ORDER BY id");
      st.bind(1, id);
      while (st.step()) ids.push_back(st.text(0));
      for (size_t i = 0; i < ids.size(); ++i) {
        // Text after the first colon becomes last_error_code. With no colon the code stays unset.
        auto colon = outcomes[i].find(':');
        std::string status = outcomes[i].substr(0, colon);
        std::optional<std::string> code;
        if (colon != std::string::npos) code = outcomes[i].substr(colon + 1);
        c.execute("UPDATE campaign_recipients SET status=?1,last_error_code=?2 WHERE id=?3", status, code, ids[i]);
      }
    });
    return id;
  }
  std::string report(const std::string& id, int64_t run = 1) {
    return app.db([&](Connection& c) {
      return c
          .scalar_text("SELECT status||' '||total_recipients||'/'||acknowledged||'/'||failed||'/'||ambiguous||'/'||"
                       "excluded||' '||error_counts_json FROM campaign_run_reports WHERE campaign_id=?1 AND run_number=?2",
                       id, run)
          .value_or("<none>");
    });
  }
  std::vector<std::string> notifications(const std::string& id) {
    return app.db([&](Connection& c) {
      std::vector<std::string> out;
      // Each notification becomes "type run N success/failed". Sorting by run and then type puts
      // campaign_completed before campaign_started within a run.
      auto st = c.prepare(
          "SELECT event_type||' run '||campaign_run_number||' '||successful_count||'/'||failed_count "
          "FROM app_notifications WHERE campaign_id=?1 ORDER BY campaign_run_number,event_type");
      st.bind(1, id);
      while (st.step()) out.push_back(st.text(0));
      return out;
    });
  }
};

std::vector<std::string> repeat(const std::string& s, int n) { return std::vector<std::string>(n, s); }
// a is taken by value so it can be extended and returned without touching the caller's vector.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST_F(DeliveryCompletion, TheRunStatusFollowsItsAcknowledgedAndFailedCounts) {
  struct Row {
    std::vector<std::string> outcomes;
    const char* report;
    const char* notification;
  };
  // In these rows a run is failed only when nothing was acknowledged and something failed. Row 1
  // (0 acknowledged, 2 failed, 8 excluded) fails, while row 3 (all excluded) completes. Error
  // codes sort by count, highest first. The notification's failed figure includes ambiguous
  // recipients: row 4 gives 1/2.
  const std::vector<Row> rows = {
      {join(repeat("failed:X", 2), repeat("excluded:opted_out", 8)),
       R"(failed 10/0/2/0/8 [{"code":"opted_out","count":8},{"code":"X","count":2}])", "campaign_failed run 1 0/2"},
      {join({"acknowledged"}, repeat("failed:X", 9)), R"(completed 10/1/9/0/0 [{"code":"X","count":9}])",
       "campaign_completed run 1 1/9"},
      {repeat("excluded:suppressed", 10), R"(completed 10/0/0/0/10 [{"code":"suppressed","count":10}])",
       "campaign_completed run 1 0/0"},
      {join(repeat("ambiguous:TRANSPORT_AMBIGUOUS", 2), repeat("acknowledged", 1)),
       R"(completed 3/1/0/2/0 [{"code":"TRANSPORT_AMBIGUOUS","count":2}])", "campaign_completed run 1 1/2"},
      // Equal counts are ordered by code.
      {join(join(repeat("failed:A", 2), repeat("failed:B", 2)), repeat("failed:C", 5)),
       R"(failed 9/0/9/0/0 [{"code":"C","count":5},{"code":"A","count":2},{"code":"B","count":2}])",
       "campaign_failed run 1 0/9"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.report);
    std::string id = settled(row.outcomes);
    // Every recipient is already settled, so this single pass only finishes the run, with no
    // sends.
    ASSERT_EQ(pass(), jobs::QueueWorker::PassResult::RanJob);
    EXPECT_EQ(report(id), row.report);
    // The expected campaign status is the first word of the expected report.
    std::string status = std::string(row.report).substr(0, std::string(row.report).find(' '));
    EXPECT_EQ(campaign_status(id), status);
    // The clock never moves, so completed_at equals the fixture's start time.
    EXPECT_EQ(num("SELECT completed_at FROM campaigns WHERE id=?1", id), TestApp::kStart);
    EXPECT_EQ(job_status(id), "completed");
    EXPECT_EQ(notifications(id), (std::vector<std::string>{row.notification, "campaign_started run 1 0/0"}));
  }
  // No recipient was pending in any row, so the fake API saw no request at all.
  EXPECT_EQ(api.request_count(), 0u);
}

TEST_F(DeliveryCompletion, ARunWithoutRecipientRowsCompletesWithZeroCounts) {
  // A campaign built from an empty number list has no recipient rows.
  std::string id = campaign({});
  ASSERT_EQ(pass(), jobs::QueueWorker::PassResult::RanJob);
  EXPECT_EQ(report(id), "completed 0/0/0/0/0 []");
  EXPECT_EQ(campaign_status(id), "completed");
  EXPECT_EQ(job_status(id), "completed");
}

TEST_F(DeliveryCompletion, CompletionNotificationsAreShownOnTheDesktopInTheUsersLanguage) {
  // Notifications are turned on and the locale set to zh-CN, so both desktop notices come out in
  // Chinese.
  app.ok("save_preferences", {{"preferences", {{"notifications", true}, {"locale", "zh-CN"}}}});
  std::string id = campaign(numbers(2));
  drain();
  ASSERT_EQ(app.platform->notifications.size(), 2u);
  EXPECT_EQ(app.platform->notifications[0].first, "营销活动已开始发送");
  EXPECT_EQ(app.platform->notifications[1].first, "营销活动已完成");
  // The body quotes the campaign name and gives 2 completed and 0 failed.
  EXPECT_EQ(app.platform->notifications[1].second, "\u201CPromo\u201D已完成：2 条完成，0 条失败。");
  // The list shows them too.
  ojson page = app.ok("list_notifications", {{"query", {{"page", 1}, {"pageSize", 10}}}});
  EXPECT_EQ(page["total"], 2);
  EXPECT_EQ(page["data"][0]["campaignId"], id);
}

TEST_F(DeliveryCompletion, ARecurringCampaignIsArmedForItsNextRunFromTheCompletionTime) {
  struct Row {
    const char* unit;
    int64_t interval;
    std::optional<int64_t> month_day;
    int64_t completed_at;
    int64_t next;
  };
  // 2026-01-31T10:17:00Z and friends.
  const int64_t jan31 = 1'769'854'620'000;
  // Each expected next time is the completion time plus the interval. For the monthly row with
  // month_day 31, stepping from the 31st into a 28-day February gives exactly 28 days, landing on
  // its last day.
  const std::vector<Row> rows = {
      {"day", 1, std::nullopt, jan31, jan31 + 86'400'000},
      {"week", 2, std::nullopt, jan31, jan31 + 14 * 86'400'000LL},
      {"month", 1, 31, jan31, jan31 + 28 * 86'400'000LL},  // 28 February, same time of day
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.unit);
    // The clock is set first, so the run completes at row.completed_at.
    app.clock->set(row.completed_at);
    std::string id = campaign(numbers(2));
    app.db([&](Connection& c) {
      // The campaign is made recurring before its first run is passed.
      c.execute("UPDATE campaigns SET recurrence_enabled=1,recurrence_interval=?1,recurrence_unit=?2,"
                "recurrence_month_day=?3 WHERE id=?4",
                row.interval, std::string(row.unit), row.month_day, id);
    });
    ASSERT_EQ(pass(), jobs::QueueWorker::PassResult::RanJob);
    // Once its run completes, a recurring campaign returns to scheduled for run 2 at the next
    // time. Its started and completed times are cleared.
    EXPECT_EQ(campaign_status(id), "scheduled");
    EXPECT_EQ(text("SELECT scheduled_at||' '||next_restart_at||' '||current_run_number||' '||"
                   "coalesce(started_at,'-')||' '||coalesce(completed_at,'-') FROM campaigns WHERE id=?1",
                   id),
              std::to_string(row.next) + " " + std::to_string(row.next) + " 2 - -");
    // The job is pending again at the same time, with progress reset to 0/2 and 5 attempts left
    // (max_attempts - attempt_count).
    EXPECT_EQ(text("SELECT status||' '||scheduled_at||' '||progress_current||'/'||progress_total||' '||"
                   "(max_attempts-attempt_count) FROM jobs WHERE id=?1",
                   job_of(id)),
              "pending " + std::to_string(row.next) + " 0/2 5");
    EXPECT_EQ(recipients(id), (std::vector<std::string>{"pending:-", "pending:-"}));
    // Run 1's report stays after the campaign is armed again.
    EXPECT_EQ(report(id), "completed 2/2/0/0/0 []");
    app.db([&](Connection& c) { c.execute("UPDATE campaigns SET archived_at=1 WHERE id=?1", id); });
  }
}

TEST_F(DeliveryCompletion, EachRunOfARecurringCampaignHasItsOwnReportNotificationsAndAttemptNumbers) {
  std::string id = campaign(numbers(2));
  // With recurrence on and a NULL unit, the next run falls one day after completion.
  app.db([&](Connection& c) { c.execute("UPDATE campaigns SET recurrence_enabled=1,recurrence_unit=NULL WHERE id=?1", id); });
  ASSERT_EQ(pass(), jobs::QueueWorker::PassResult::RanJob);
  EXPECT_EQ(pass(), jobs::QueueWorker::PassResult::Idle);  // not due before tomorrow (a NULL unit is "day")
  app.clock->advance(86'400'000);
  // The scripted 400 reply makes one send of run 2 fail, and the report counts it under
  // META_MESSAGE_UNDELIVERABLE.
  script_messages(400, envelope(131026));
  ASSERT_EQ(pass(), jobs::QueueWorker::PassResult::RanJob);
  EXPECT_EQ(report(id, 1), "completed 2/2/0/0/0 []");
  EXPECT_EQ(report(id, 2), R"(completed 2/1/1/0/0 [{"code":"META_MESSAGE_UNDELIVERABLE","count":1}])");
  EXPECT_EQ(notifications(id), (std::vector<std::string>{"campaign_completed run 1 2/0", "campaign_started run 1 0/0",
                                                          "campaign_completed run 2 1/1", "campaign_started run 2 0/0"}));
  // The second run's attempts carry number 2: their idempotency keys never repeat.
  EXPECT_EQ(num("SELECT count(*) FROM campaign_attempts a JOIN campaign_recipients r ON r.id=a.recipient_id "
                "WHERE r.campaign_id=?1 AND a.attempt_number=2 AND a.idempotency_key='campaign:'||r.id||':2'",
                id),
            2);
  // Each of the two numbers received one post per run: 2 runs × 2 numbers = 4.
  EXPECT_EQ(posts_to("+60120001001") + posts_to("+60120001002"), 4);
}

TEST(DeliveryRecurrence, CalendarArithmeticKeepsTheTimeOfDayAndTheMonthsEnd) {
  // at turns a civil date and time into epoch milliseconds by the days-from-civil method. Years
  // begin in March, so a leap day falls last, and each 400-year era holds 146097 days.
  auto at = [](int y, int m, int d, int hh, int mm) {
    // days from civil for the test's own expectations
    int64_t yy = y - (m <= 2);
    // Negative years round down to the earlier era rather than toward zero.
    int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
    int64_t yoe = yy - era * 400;
    // Day of the year counted from March 1, built from the month's position in a March-based year.
    int64_t doy = (153 * ((m + 9) % 12) + 2) / 5 + d - 1;
    int64_t days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
    return (days * 86400 + hh * 3600 + mm * 60) * 1000;
  };
  struct Row {
    int64_t base;
    int64_t interval;
    const char* unit;
    std::optional<int64_t> month_day;
    int64_t next;
  };
  // Month steps keep the time of day and clamp to a shorter month's last day. With month_day 31, a
  // step from the 28th of February goes to the 31st of March, because month_day picks the target
  // day, not the base day. Three months from the 30th of November reach the 28th of February.
  const std::vector<Row> rows = {
      {at(2026, 1, 31, 10, 17), 1, "day", std::nullopt, at(2026, 2, 1, 10, 17)},
      {at(2026, 1, 31, 10, 17), 90, "minute", std::nullopt, at(2026, 1, 31, 11, 47)},
      {at(2026, 1, 31, 10, 17), 1, "month", 31, at(2026, 2, 28, 10, 17)},
      {at(2028, 1, 31, 10, 17), 1, "month", 31, at(2028, 2, 29, 10, 17)},
      {at(2026, 2, 28, 8, 0), 1, "month", 31, at(2026, 3, 31, 8, 0)},
      {at(2026, 1, 3, 8, 0), 1, "month", 15, at(2026, 2, 15, 8, 0)},
      {at(2026, 1, 3, 8, 0), 1, "month", std::nullopt, at(2026, 2, 3, 8, 0)},
      {at(2026, 1, 31, 8, 0), 1, "month", std::nullopt, at(2026, 2, 28, 8, 0)},
      {at(2026, 11, 30, 8, 0), 3, "month", std::nullopt, at(2027, 2, 28, 8, 0)},
      {at(2028, 2, 29, 8, 0), 1, "year", 31, at(2029, 2, 28, 8, 0)},
      {at(2026, 5, 1, 0, 0), 2, "week", std::nullopt, at(2026, 5, 15, 0, 0)},
  };
  for (const auto& r : rows) {
    auto next = delivery::next_recurrence_at(r.base, r.interval, r.unit, r.month_day);
    ASSERT_TRUE(next.ok()) << r.unit << " " << next.error().detail;
    EXPECT_EQ(next.value(), r.next) << r.unit << " " << r.interval;
  }
  // Turns a Result into "ok" or its error detail, so each failing case can be compared as text.
  auto message = [](Result<int64_t> r) { return r.ok() ? std::string("ok") : r.error().detail; };
  EXPECT_EQ(message(delivery::next_recurrence_at(0, 1, "fortnight", std::nullopt)),
            "campaign recurrence could not be scheduled");
  // Unit names are matched case-sensitively, so "Day" is rejected like an unknown unit.
  EXPECT_EQ(message(delivery::next_recurrence_at(0, 1, "Day", std::nullopt)), "campaign recurrence could not be scheduled");
  // 5,000,000,000 is rejected as too large. 400,000,000 below passes that limit but still cannot
  // be scheduled.
  EXPECT_EQ(message(delivery::next_recurrence_at(0, 5'000'000'000LL, "month", std::nullopt)),
            "campaign recurrence is too large");
  // Adding a day to INT64_MAX cannot be represented, so the base time itself is refused.
  EXPECT_EQ(message(delivery::next_recurrence_at(INT64_MAX, 1, "day", std::nullopt)), "invalid campaign recurrence time");
  EXPECT_EQ(message(delivery::next_recurrence_at(at(2026, 1, 1, 0, 0), 400'000'000LL, "month", std::nullopt)),
            "campaign recurrence could not be scheduled");
}
