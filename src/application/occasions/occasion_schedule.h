#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "application/occasions/occasion_types.h"
#include "common/result.h"

namespace date {
class time_zone;
}

// The schedule arithmetic of occasion rules: local run dates and send instants
// in the rule's IANA time zone. Pure functions over the time-zone database;
// no state, no database. Local calendar dates are counted as days since
// 1970-01-01 (proleptic Gregorian); instants are milliseconds since the epoch.
namespace occasions {

struct ParsedSchedule {
  int hour = 0;
  int minute = 0;
  const date::time_zone* zone = nullptr;
};

// The send time ("HH:MM") and the zone, looked up by its exact name.
Result<ParsedSchedule> parse_schedule(const OccasionScheduleInput& schedule);
// The local date of an instant in the named zone.
Result<int64_t> local_date(int64_t instant_ms, const std::string& zone_name);
// The send instant of the local day `day_index` days after today (the local
// date of `now_ms`); fails when the send time does not exist on that day.
Result<int64_t> schedule_for_day(const OccasionScheduleInput& schedule, int64_t now_ms, int64_t day_index);
// The first send instant strictly after `reference_ms` within the rule's date
// bounds, scanning at most 370 local days.
Result<int64_t> next_schedule(const OccasionScheduleInput& schedule, int64_t reference_ms);

// The text that next_schedule fails with when the bounds leave no later day.
inline constexpr const char* kNoNextRun = "occasion schedule has no next run";
// The text that schedule_for_day fails with on a day the clocks skip the send time.
inline constexpr const char* kSendTimeMissing = "send time does not exist in the selected time zone";

struct CivilDate {
  int64_t year = 1970;
  unsigned month = 1;
  unsigned day = 1;
};
CivilDate civil_from_days(int64_t days);
bool is_leap_year(int64_t year);
// "%Y-%m-%d" of a day.
std::string format_day(int64_t days);
// A date written "%Y-%m-%d" as days, or none when it does not parse.
std::optional<int64_t> parse_day(std::string_view text);
// False when the day lies before `startsOn` or after `endsOn` (bounds that do
// not parse impose nothing).
bool day_within_bounds(const OccasionScheduleInput& schedule, int64_t day);

}  // namespace occasions
