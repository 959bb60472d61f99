#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"

namespace delivery {

// The next run of a recurring campaign, counted on the UTC calendar from
// `base` (the completion time, so the time of day carries over). Months keep
// the day where it exists and fall back to the month's last day; `month_day`
// (monthly only) picks the day, capped at the month's length. Errors are
// VALIDATION_ERROR.
Result<int64_t> next_recurrence_at(int64_t base_ms, int64_t interval, const std::string& unit,
                                   std::optional<int64_t> month_day);

}  // namespace delivery
