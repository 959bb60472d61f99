/*
 * Computes the next run time of a recurring campaign in UTC milliseconds. Fixed units become a
 * millisecond step with overflow checks. Months and years go through add_months, which converts
 * the base to a civil date, moves a month index, clamps the day and keeps the time of day. Both
 * paths reject bases and results outside years -32767 to 32767.
 */
#include "application/delivery/recurrence.h"

#include <limits>

namespace delivery {

namespace {

// The proleptic Gregorian calendar as days since 1970-01-01 (H. Hinnant's algorithms).
struct Civil {
  int64_t year;
  int64_t month;  // 1..12
  int64_t day;    // 1..31
};

int64_t days_from_civil(Civil d) {
  // Years are counted from March so that the leap day falls last. 146097 is the number of days in
  // a 400-year Gregorian cycle (400·365 + 97).
  int64_t y = d.year - (d.month <= 2 ? 1 : 0);
  // The subtraction makes the division floor for negative years, so dates before year 0 get the
  // right era.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t mp = (d.month + 9) % 12;
  int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// This is the inverse of days_from_civil. For example, 0 traces through to {1970, 1, 1}.
Civil civil_from_days(int64_t z) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool leap(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int64_t days_in_month(int64_t y, int64_t m) {
  static constexpr int64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// The calendar's range: years -32767 to 32767.
constexpr int64_t kMinYear = -32767, kMaxYear = 32767;
constexpr int64_t kDayMs = 86'400'000;

// This rounds toward negative infinity; for example, floor_div(-1, 86400000) is -1. A time before
// 1970 therefore still gets a time of day between 0 and one day minus one millisecond.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

bool in_range(int64_t ms) {
  // Both bounds are computed once: the first millisecond of the minimum year and the last
  // millisecond of the maximum year.
  static const int64_t lo = days_from_civil({kMinYear, 1, 1}) * kDayMs;
  static const int64_t hi = (days_from_civil({kMaxYear, 12, 31}) + 1) * kDayMs - 1;
  return ms >= lo && ms <= hi;
}

AppError unschedulable() { return AppError::validation("campaign recurrence could not be scheduled"); }

Result<int64_t> add_months(int64_t base_ms, int64_t months, std::optional<int64_t> month_day) {
  // Negative counts are refused, and the upper cap keeps the month-index arithmetic far from
  // overflow.
  if (months < 0 || months > static_cast<int64_t>(std::numeric_limits<uint32_t>::max()))
    return AppError::validation("campaign recurrence is too large");
  int64_t days = floor_div(base_ms, kDayMs);
  int64_t time_of_day = base_ms - days * kDayMs;
  Civil c = civil_from_days(days);
  // For example, November 2024 plus 3 gives index 24301, which floor_div splits into year 2025,
  // month 2.
  int64_t index = c.year * 12 + (c.month - 1) + months;
  int64_t year = floor_div(index, 12);
  int64_t month = index - year * 12 + 1;
  if (year < kMinYear || year > kMaxYear) return unschedulable();
  int64_t last = days_in_month(year, month);
  // January 31 plus one month in 2025 gives February 28. When month_day is given it replaces the
  // base day, under the same cap.
  int64_t day = std::min(c.day, last);
  if (month_day) day = std::min(*month_day, last);
  return days_from_civil({year, month, day}) * kDayMs + time_of_day;
}

}  // namespace

Result<int64_t> next_recurrence_at(int64_t base_ms, int64_t interval, const std::string& unit,
                                   std::optional<int64_t> month_day) {
  if (!in_range(base_ms)) return AppError::validation("invalid campaign recurrence time");
  int64_t seconds = 0;
  if (unit == "minute") seconds = 60;
  else if (unit == "hour") seconds = 3'600;
  else if (unit == "day") seconds = 86'400;
  else if (unit == "week") seconds = 604'800;
  else if (unit == "month") return add_months(base_ms, interval, month_day);
  else if (unit == "year") {
    // This is checked before the multiplication by 12, so the month count stays within add_months'
    // cap.
    if (interval > static_cast<int64_t>(std::numeric_limits<uint32_t>::max()) / 12)
      return AppError::validation("campaign recurrence is too large");
    return add_months(base_ms, interval * 12, std::nullopt);
  } else {
    return unschedulable();
  }
  int64_t step = 0, next = 0;
  // seconds·1000 is at most 604800000, so only the multiplication by interval and the addition can
  // overflow. For example, 3 hours from 0 gives 10800000.
  if (__builtin_mul_overflow(interval, seconds * 1000, &step) || __builtin_add_overflow(base_ms, step, &next) ||
      !in_range(next))
    return unschedulable();
  return next;
}

}  // namespace delivery
