// The checks of an occasion rule that read no data.
#include <nlohmann/json.hpp>

#include "application/occasions/occasion_schedule.h"
#include "application/occasions/occasion_service.h"
#include "common/text_rules.h"

namespace occasions {
namespace {

// Compares exactly and case-sensitively, so "Birthday" does not match "birthday"; an empty word
// list matches nothing.
bool one_of(const std::string& v, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (v == w) return true;
  return false;
}

}  // namespace

// Returns the first failed check only, in a fixed order: account and name, lengths, type and
// status, schedule policies and ranges, then send time and zone, then consent states. An empty
// consent list passes, since the loop has nothing to reject.
Result<void> validate(const SaveOccasionInput& in) {
  if (text::trim_unicode(in.account_id).empty()) return AppError::validation("occasion account is required");
  if (text::trim_unicode(in.name).empty()) return AppError::validation("occasion name is required");
  // Counted before trimming: what the user typed is what is limited.
  if (text::char_count(in.name) > 120 || text::char_count(in.description) > 500)
    return AppError::validation("occasion name or description is too long");
  if (!one_of(in.occasion_type, {"birthday", "anniversary", "custom_date"}) ||
      !one_of(in.status, {"draft", "active", "paused"}))
    return AppError::validation("invalid occasion type or status");
  const OccasionScheduleInput& s = in.schedule;
  if (!one_of(s.missed_run_policy, {"catch_up", "skip"}) || !one_of(s.feb29_policy, {"feb_28", "mar_1"}) ||
      s.offset_days < -365 || s.offset_days > 365 || s.catch_up_hours < 1 || s.catch_up_hours > 168)
    return AppError::validation("invalid occasion schedule");
  // Only the failure matters here; the parsed hour, minute and zone are discarded.
  PV_TRY_VOID(parse_schedule(s));
  for (const std::string& c : in.audience.consent_states)
    if (!one_of(c, {"opted_in", "opted_out", "unknown"})) return AppError::validation("invalid occasion consent filter");
  return {};
}

// For example "  Gift  " gives "Gift", and "   " or "" gives none.
std::optional<std::string> nullable(std::string_view value) {
  std::string_view t = text::trim_unicode(value);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Parsing is done without exceptions, and any bad element empties the whole result rather than
// leaving a partial list: ["a",1] reads as {}, and so does malformed text or a JSON object.
std::vector<std::string> parse_json(const std::string& value) {
  std::vector<std::string> out;
  nlohmann::json j = nlohmann::json::parse(value, nullptr, false);
  if (j.is_discarded() || !j.is_array()) return {};
  for (const auto& e : j) {
    if (!e.is_string()) return {};
    out.push_back(e.get<std::string>());
  }
  return out;
}

}  // namespace occasions
