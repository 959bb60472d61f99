// Schedule arithmetic of occasion rules: send instants in IANA zones across
// clock changes, date bounds and the 370-day scan.
#include <gtest/gtest.h>

#include "application/occasions/occasion_schedule.h"

using namespace occasions;

namespace {

// Milliseconds of a UTC date and time.
int64_t utc(const char* day, int hour = 0, int minute = 0) {
  // Turns a YYYY-MM-DD day into epoch milliseconds: the day number from parse_day times 86,400
  // seconds, plus the hour and minute, all times 1000. The optional is dereferenced unchecked, so
  // callers pass only well-formed dates. For example, utc("1970-01-02", 1) gives (86,400 + 3,600)
  // * 1000 = 90,000,000.
  return (*parse_day(day) * 86'400 + hour * 3'600 + minute * 60) * 1000;
}

// Builds a schedule input from the four fields these tests vary, and every other field keeps its
// default. A bound left as nullopt leaves that side of the date range open.
OccasionScheduleInput schedule(const char* zone, const char* send_time,
                               std::optional<std::string> starts_on = std::nullopt,
                               std::optional<std::string> ends_on = std::nullopt) {
  OccasionScheduleInput s;
  s.time_zone = zone;
  s.send_time = send_time;
  s.starts_on = std::move(starts_on);
  s.ends_on = std::move(ends_on);
  return s;
}

// Shifts a day by n through its day number and formats it back, so startsOn can sit exactly 369 or
// 370 days past the reference day.
std::string day_after(const char* day, int64_t n) { return format_day(*parse_day(day) + n); }

}  // namespace

// Each case traces next_schedule to one instant. Kuala Lumpur is UTC+8, so 09:00 local is 01:00
// UTC. From midnight UTC the answer is 01:00 that day, but from 01:00 itself it is 01:00 the next
// day, because the result must lie strictly after the reference. In New York on 2026-03-08 the
// clocks jump from 02:00 to 03:00, so 02:30 that day is passed over and the run falls on 03-09 at
// 02:30 EDT, which is 06:30 UTC.
TEST(OccasionSchedule, NextSendInstant) {
  struct Case {
    const char* what;
    OccasionScheduleInput s;
    int64_t reference;
    int64_t expected;  // 0 when `error` is expected
    // Exact detail text of the expected validation failure, or nullptr when the case must succeed.
    const char* error;
  } cases[] = {
      {"later the same local day", schedule("Asia/Kuala_Lumpur", "09:00"), utc("2026-03-14"), utc("2026-03-14", 1),
       nullptr},
      {"strictly after the reference", schedule("Asia/Kuala_Lumpur", "09:00"), utc("2026-03-14", 1),
       utc("2026-03-15", 1), nullptr},
      {"UTC is a zone", schedule("UTC", "23:59"), utc("2026-03-14", 12), utc("2026-03-14", 23, 59), nullptr},
      {"a day whose send time falls in the spring gap is passed over", schedule("America/New_York", "02:30"),
       utc("2026-03-08", 5), utc("2026-03-09", 6, 30), nullptr},
      {"a repeated hour resolves to its first occurrence", schedule("America/New_York", "01:30"),
       utc("2026-11-01", 4), utc("2026-11-01", 5, 30), nullptr},
      {"in summer the offset is daylight time", schedule("Europe/London", "09:00"), utc("2026-07-01"),
       utc("2026-07-01", 8), nullptr},
      {"the local date, not the UTC date, is the first day", schedule("Pacific/Auckland", "08:00"),
       utc("2026-06-30", 12), utc("2026-06-30", 20), nullptr},
      {"startsOn in the future moves the first run", schedule("UTC", "09:00", "2026-04-01"), utc("2026-03-14"),
       utc("2026-04-01", 9), nullptr},
      {"endsOn is the last run date, inclusive", schedule("UTC", "09:00", std::nullopt, "2026-03-14"),
       utc("2026-03-14"), utc("2026-03-14", 9), nullptr},
      {"endsOn passed leaves no next run", schedule("UTC", "09:00", std::nullopt, "2026-03-14"),
       utc("2026-03-14", 9), 0, "occasion schedule has no next run"},
      {"endsOn before the reference day", schedule("UTC", "09:00", std::nullopt, "2026-03-13"), utc("2026-03-14"),
       0, "occasion schedule has no next run"},
      {"startsOn 369 days ahead is still reached", schedule("UTC", "09:00", day_after("2026-03-14", 369)),
       utc("2026-03-14"), utc("2026-03-14") + (369 * 86'400LL + 9 * 3'600) * 1000, nullptr},
      {"startsOn 370 days ahead is beyond the scan", schedule("UTC", "09:00", day_after("2026-03-14", 370)),
       utc("2026-03-14"), 0, "occasion schedule has no next run"},
      {"a bound that is no date bounds nothing", schedule("UTC", "09:00", "2026-02-30", "soon"), utc("2026-03-14"),
       utc("2026-03-14", 9), nullptr},
      {"zone names keep their case", schedule("asia/kuala_lumpur", "09:00"), utc("2026-03-14"), 0,
       "occasion time zone must be a valid IANA zone"},
      {"zone names are not trimmed or folded", schedule("Asia/Kuala Lumpur", "09:00"), utc("2026-03-14"), 0,
       "occasion time zone must be a valid IANA zone"},
      {"the zoneinfo copies are not zone names", schedule("posix/Asia/Kuala_Lumpur", "09:00"), utc("2026-03-14"), 0,
       "occasion time zone must be a valid IANA zone"},
      {"24:00 is no time", schedule("UTC", "24:00"), utc("2026-03-14"), 0, "occasion send time must use HH:MM"},
      {"seconds are not read", schedule("UTC", "09:00:00"), utc("2026-03-14"), 0,
       "occasion send time must use HH:MM"},
      {"a dot is no colon", schedule("UTC", "9.00"), utc("2026-03-14"), 0, "occasion send time must use HH:MM"},
      {"the send time is checked before the zone", schedule("Nowhere/City", "25:00"), utc("2026-03-14"), 0,
       "occasion send time must use HH:MM"},
      {"a reference outside the calendar", schedule("UTC", "09:00"), INT64_MAX, 0,
       "invalid occasion schedule timestamp"},
  };
  for (const Case& c : cases) {
    // The startsOn cases show the 370-day scan: startsOn 369 days after the reference still yields
    // reference + 369 days + 9 hours, while 370 days yields no run. A startsOn of 2026-02-30 and
    // an endsOn of "soon" do not parse and are treated as absent.
    Result<int64_t> got = next_schedule(c.s, c.reference);
    if (c.error) {
      ASSERT_FALSE(got.ok()) << c.what;
      // Every failure expected here is a Validation error, including the unusable INT64_MAX
      // reference.
      EXPECT_EQ(got.error().kind, ErrorKind::Validation) << c.what;
      EXPECT_EQ(got.error().detail, c.error) << c.what;
    } else {
      // gtest streams the message only when the assertion fails, so got.error() is read only when
      // got actually holds an error.
      ASSERT_TRUE(got.ok()) << c.what << ": " << got.error().detail;
      EXPECT_EQ(got.value(), c.expected) << c.what;
    }
  }
}

// schedule_for_day counts index days from the zone's local date of now and returns that day's send
// instant, even when it has already passed. At 2026-03-13 16:30 UTC it is 00:30 on 03-14 in Kuala
// Lumpur, so index 1 is 03-15 at 09:00 local, which is 01:00 UTC. Unlike next_schedule, a day in
// the gap is an error rather than being skipped. After the November change New York is UTC-5, so
// 09:00 on 11-02 is 14:00 UTC.
TEST(OccasionSchedule, SendInstantOfADayIndex) {
  struct Case {
    const char* what;
    OccasionScheduleInput s;
    int64_t now;
    int64_t index;
    int64_t expected;
    const char* error;
  } cases[] = {
      {"today's send time even when it has passed", schedule("Asia/Kuala_Lumpur", "09:00"), utc("2026-03-14", 12), 0,
       utc("2026-03-14", 1), nullptr},
      {"days count in the zone's calendar", schedule("Asia/Kuala_Lumpur", "09:00"), utc("2026-03-13", 16, 30), 1,
       utc("2026-03-15", 1), nullptr},
      {"a day in the spring gap has no send instant", schedule("America/New_York", "02:30"), utc("2026-03-07", 12), 1,
       0, "send time does not exist in the selected time zone"},
      {"the day after the gap", schedule("America/New_York", "02:30"), utc("2026-03-07", 12), 2, utc("2026-03-09", 6, 30),
       nullptr},
      {"a repeated hour gives its earlier instant", schedule("America/New_York", "01:30"), utc("2026-10-31", 12), 1,
       utc("2026-11-01", 5, 30), nullptr},
      {"across the autumn change the offset follows", schedule("America/New_York", "09:00"), utc("2026-10-31", 12), 2,
       utc("2026-11-02", 14), nullptr},
  };
  for (const Case& c : cases) {
    Result<int64_t> got = schedule_for_day(c.s, c.now, c.index);
    if (c.error) {
      ASSERT_FALSE(got.ok()) << c.what;
      EXPECT_EQ(got.error().detail, c.error) << c.what;
    } else {
      ASSERT_TRUE(got.ok()) << c.what << ": " << got.error().detail;
      EXPECT_EQ(got.value(), c.expected) << c.what;
    }
  }
}

// local_date maps epoch milliseconds to a day number in the zone's calendar. 2026-03-14 03:00 UTC
// is 20:00 on 03-13 in Los Angeles, which is already on daylight time (UTC-7).
TEST(OccasionSchedule, LocalDateOfAnInstant) {
  EXPECT_EQ(format_day(local_date(utc("2026-03-13", 16, 30), "Asia/Kuala_Lumpur").value()), "2026-03-14");
  EXPECT_EQ(format_day(local_date(utc("2026-03-13", 16, 30), "UTC").value()), "2026-03-13");
  EXPECT_EQ(format_day(local_date(utc("2026-03-14", 3), "America/Los_Angeles").value()), "2026-03-13");
  // Before the epoch the day is the floor, not the truncation.
  EXPECT_EQ(format_day(local_date(-1, "UTC").value()), "1969-12-31");
  // These errors carry their own texts, without the "occasion" wording that next_schedule uses.
  EXPECT_EQ(local_date(0, "Mars/Olympus").error().detail, "invalid time zone");
  EXPECT_EQ(local_date(INT64_MIN, "UTC").error().detail, "invalid timestamp");
}
