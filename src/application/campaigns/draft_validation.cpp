/*
 * Checks a campaign draft in a fixed order and returns the first failure as a Validation error:
 * recurrence, the required texts, the two policies, the recipient filters, then the delivery mode.
 * A session_text draft is accepted once its filters pass. A meta_template draft must also be
 * single-message, must have missing values blocked and must pass the template rules.
 */
#include "application/campaigns/draft_validation.h"

#include "application/campaigns/template_config_rules.h"
#include "common/text_rules.h"

namespace campaigns {

namespace {
bool blank(std::string_view s) { return text::trim_unicode(s).empty(); }
bool is_unit(const std::string& u) {
  return u == "day" || u == "hour" || u == "week" || u == "year" || u == "month" || u == "minute";
}
}  // namespace

std::optional<std::string> trim_optional(const std::optional<std::string>& t) {
  if (!t) return std::nullopt;
  std::string_view v = text::trim_unicode(*t);
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

Result<void> validate_draft(const CampaignDraftInput& d) {
  const auto& r = d.recurrence;
  // The recurrence fields are checked only when it is enabled, and the month day only for unit
  // month when one is given, so unit day with month_day 40 passes.
  if (r.enabled) {
    if (r.interval < 1 || r.interval > 10000 || !is_unit(r.unit))
      return AppError::validation("choose a valid campaign restart interval");
    if (r.unit == "month" && r.month_day && (*r.month_day < 1 || *r.month_day > 31))
      return AppError::validation("monthly campaign restart day must be between 1 and 31");
  }
  if (blank(d.account_id) || blank(d.name) || text::char_count(d.name) > 120 || blank(d.message_body) ||
      text::char_count(d.message_body) > 4096)
    return AppError::validation("campaign account, name, and a message up to 4,096 characters are required");
  const auto& p = d.unknown_consent_policy;
  if (p != "warn" && p != "block" && p != "exclude") return AppError::validation("invalid unknown consent policy");
  if (d.missing_value_behavior != "empty" && d.missing_value_behavior != "block")
    return AppError::validation("invalid missing-value behavior");

  const auto& f = d.source.filters;
  // Duplicates are not refused: consent_states of ["unknown", "unknown"] passes, while four
  // entries fail even when each is allowed.
  bool filters_ok = f.tag_ids.size() <= 100 && f.lead_source_ids.size() <= 100 && f.consent_states.size() <= 3;
  // Each && keeps an earlier failure, so one blank id anywhere fails the filters even though the
  // loops run to the end.
  for (const auto& id : f.tag_ids) filters_ok = filters_ok && !blank(id);
  for (const auto& id : f.lead_source_ids) filters_ok = filters_ok && !blank(id);
  for (const auto& s : f.consent_states) filters_ok = filters_ok && (s == "opted_in" || s == "opted_out" || s == "unknown");
  if (!filters_ok) return AppError::validation("invalid campaign recipient filters");

  // Session-text drafts stop here, so their variant mode and template fields are not looked at.
  if (d.delivery_mode == "session_text") return {};
  if (d.delivery_mode != "meta_template") return AppError::validation("invalid campaign delivery mode");
  if (d.variant_mode != "single")
    return AppError::validation("Meta template campaigns currently require a single message");
  if (d.missing_value_behavior != "block")
    return AppError::validation("Meta template campaigns must exclude recipients with missing parameters");
  PV_TRY_VOID(validate_campaign_template_name(d.meta_template_name.value_or("")));
  PV_TRY_VOID(validate_campaign_template_language(d.meta_template_language.value_or("")));
  return validate_meta_template_config(d);
}

}  // namespace campaigns
