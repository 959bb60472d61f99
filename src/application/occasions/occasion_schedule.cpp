// The library is built over the system's zoneinfo files; its headers must see
// the same configuration as the compiled library.
#ifndef USE_OS_TZDB
#define USE_OS_TZDB 1
#endif
#ifndef HAS_STRING_VIEW
#define HAS_STRING_VIEW 1
#endif
#ifndef ONLY_C_LOCALE
#define ONLY_C_LOCALE 1
#endif
#include "application/occasions/occasion_schedule.h"

#include <date/tz.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "common/text_rules.h"

namespace occasions {
namespace {

constexpr int64_t kSecPerDay = 86'400;
// The most local days next_schedule examines from the reference date, a little more than any
// calendar year.
constexpr int kScanDays = 370;

// Rounds toward negative infinity: floor_div(-1, 1000) is -1 where plain division gives 0, so
// instants before the epoch fall in the previous second and day.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Counts days since 1970-01-01 with the year taken as starting in March, so the leap day is the
// last day of its year; (1970,1,1) gives 0 and (2000,3,1) gives 11017.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The calendar this module writes and reads: years 1 to 9999, so that every
// date keeps its four-digit "%Y-%m-%d" form.
const int64_t kFirstDay = days_from_civil(1, 1, 1);
const int64_t kLastDay = days_from_civil(9999, 12, 31);

// Null for the excluded names and for any name the library cannot locate, whose lookup throw is
// caught here.
const date::time_zone* find_zone(const std::string& name) {
  // The zoneinfo tree also holds the "posix/" and "right/" copies and a few
  // files that are no zone names; those are not offered.
  if (name.rfind("posix/", 0) == 0 || name.rfind("right/", 0) == 0 || name == "posixrules" ||
      name == "localtime" || name == "Factory")
    return nullptr;
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The local date of an instant; none outside the calendar.
std::optional<int64_t> local_day_of(int64_t instant_ms, const date::time_zone* zone) {
  const int64_t secs = floor_div(instant_ms, 1000);
  const int64_t utc_day = floor_div(secs, kSecPerDay);
  // Zone offsets stay under a day, so one UTC day either side of the calendar may still give a
  // local date inside it; anything further is refused before the zone is asked.
  if (utc_day < kFirstDay - 1 || utc_day > kLastDay + 1) return std::nullopt;
  const auto info = zone->get_info(date::sys_seconds{std::chrono::seconds{secs}});
  const int64_t day = floor_div(secs + info.offset.count(), kSecPerDay);
  // The local date is checked again because the offset can carry a boundary UTC day outside years
  // 1 to 9999.
  if (day < kFirstDay || day > kLastDay) return std::nullopt;
  return day;
}

// The send instant of a local date: the wall-clock time resolved in the zone;
// of two instants (clocks turned back) the earlier; none in a gap.
std::optional<int64_t> send_instant(const ParsedSchedule& p, int64_t day) {
  // The wall-clock time is built as seconds of the local day: a 09:30 send on day 0 is 34,200
  // local seconds.
  const date::local_seconds local{std::chrono::seconds{day * kSecPerDay + p.hour * 3600 + p.minute * 60}};
  const auto info = p.zone->get_info(local);
  switch (info.result) {
    case date::local_info::unique:
      return (local.time_since_epoch() - info.first.offset).count() * 1000;
    // When clocks turn back, 01:30 happens twice; the minimum picks the first of the two, the one
    // under the larger offset.
    case date::local_info::ambiguous: {
      const int64_t a = (local.time_since_epoch() - info.first.offset).count();
      const int64_t b = (local.time_since_epoch() - info.second.offset).count();
      return std::min(a, b) * 1000;
    }
    // A nonexistent local time (clocks turned forward past it) gives none, which schedule_for_day
    // reports as kSendTimeMissing.
    default:
      return std::nullopt;
  }
}

// Reads s[at] and s[at+1] without a length check; parse_schedule checks the size first. `out` is
// written even when it exceeds `max`.
bool two_digits(std::string_view s, size_t at, int max, int& out) {
  if (s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return false;
  out = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return out <= max;
}

}  // namespace

Result<ParsedSchedule> parse_schedule(const OccasionScheduleInput& schedule) {
  ParsedSchedule p;
  const std::string& t = schedule.send_time;
  // "23:59" passes; "9:05" fails the length check and "24:00" fails the hour limit.
  if (t.size() != 5 || t[2] != ':' || !two_digits(t, 0, 23, p.hour) || !two_digits(t, 3, 59, p.minute))
    return AppError::validation("occasion send time must use HH:MM");
  p.zone = find_zone(schedule.time_zone);
  if (!p.zone) return AppError::validation("occasion time zone must be a valid IANA zone");
  return p;
}

Result<int64_t> local_date(int64_t instant_ms, const std::string& zone_name) {
  const date::time_zone* zone = find_zone(zone_name);
  if (!zone) return AppError::validation("invalid time zone");
  auto day = local_day_of(instant_ms, zone);
  if (!day) return AppError::validation("invalid timestamp");
  return *day;
}

// The day is counted from the local date of `now_ms` in the rule's zone, and no comparison with
// `now_ms` is made: index 0 gives today's send instant even when it has already passed.
Result<int64_t> schedule_for_day(const OccasionScheduleInput& schedule, int64_t now_ms, int64_t day_index) {
  ParsedSchedule p = PV_TRY(parse_schedule(schedule));
  auto today = local_day_of(now_ms, p.zone);
  if (!today) return AppError::validation("invalid timestamp");
  const int64_t day = *today + day_index;
  if (day < kFirstDay || day > kLastDay) return AppError::validation("invalid timestamp");
  auto at = send_instant(p, day);
  if (!at) return AppError::validation(kSendTimeMissing);
  return *at;
}

Result<int64_t> next_schedule(const OccasionScheduleInput& schedule, int64_t reference_ms) {
  ParsedSchedule p = PV_TRY(parse_schedule(schedule));
  auto first = local_day_of(reference_ms, p.zone);
  if (!first) return AppError::validation("invalid occasion schedule timestamp");
  int64_t day = *first;
  // Starts on the reference's own local date, so today's send counts only if it is strictly later
  // than the reference; days outside the bounds are passed over without resolving a send instant.
  for (int i = 0; i < kScanDays; ++i) {
    if (day_within_bounds(schedule, day)) {
      auto at = send_instant(p, day);
      if (at && *at > reference_ms) return *at;
    }
    // The day advances only while another iteration remains, and a scan that would go past
    // 9999-12-31 fails instead of leaving the calendar.
    if (i + 1 < kScanDays) {
      if (day >= kLastDay) return AppError::validation("occasion schedule exceeds supported range");
      ++day;
    }
  }
  return AppError::validation(kNoNextRun);
}

// The inverse of days_from_civil: 0 gives 1970-01-01 and 11017 gives 2000-03-01.
CivilDate civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  CivilDate c;
  c.day = doy - (153 * mp + 2) / 5 + 1;
  c.month = mp < 10 ? mp + 3 : mp - 9;
  c.year = static_cast<int64_t>(yoe) + era * 400 + (c.month <= 2 ? 1 : 0);
  return c;
}

bool is_leap_year(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::string format_day(int64_t days) {
  CivilDate c = civil_from_days(days);
  char buf[32];
  // Within years 1 to 9999 the year keeps exactly four digits; day 0 gives "1970-01-01".
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(c.year), c.month, c.day);
  return buf;
}

std::optional<int64_t> parse_day(std::string_view text) { return text::parse_calendar_date(text); }

// Both bounds are inclusive: a day equal to starts_on or ends_on is within them.
bool day_within_bounds(const OccasionScheduleInput& schedule, int64_t day) {
  if (schedule.starts_on) {
    if (auto s = parse_day(*schedule.starts_on); s && day < *s) return false;
  }
  if (schedule.ends_on) {
    if (auto e = parse_day(*schedule.ends_on); e && day > *e) return false;
  }
  return true;
}

}  // namespace occasions
