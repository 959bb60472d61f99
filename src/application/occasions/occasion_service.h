#pragma once
#include <optional>
#include <string>
#include <vector>

#include "application/core/app_state.h"
#include "application/occasions/occasion_types.h"
#include "common/result.h"

// Occasion rules: storage and checks, the occurrences of a day, the run
// engine on the queue worker, browsing and actions, and the look-ahead
// operations. Every operation takes the connection itself, one step at a
// time, and never holds it across another service's call.
namespace OccasionService {

// ---- rules ---------------------------------------------------------------
// The checks that read the database: the account, the default template and,
// for a "custom:" date key, its date field.
Result<void> validate_relations(AppState& state, const SaveOccasionInput& input);
Result<OccasionDto> save(AppState& state, SaveOccasionInput input);
Result<OccasionDto> get(AppState& state, const std::string& id);
Result<SaveOccasionInput> get_input(AppState& state, const std::string& id);
// The rule's template family: every approved template of its account with the
// default template's name, the default first, the others by language code.
Result<std::vector<TemplateRecord>> load_templates(AppState& state, const SaveOccasionInput& input);

// ---- occurrences -----------------------------------------------------------
// The contacts whose date falls on the event date that `run_day` (a local
// date as days since 1970-01-01) serves, each eligible or excluded.
Result<std::vector<OccasionOccurrenceDto>> occurrences_for_draft(AppState& state, const SaveOccasionInput& rule,
                                                                 int64_t run_day, int64_t send_at,
                                                                 const std::optional<std::string>& rule_id);

// The refusals of a rule whose default template can no longer be sent.
inline constexpr const char* kTemplateNotApproved = "choose an approved Meta template for this account";
inline constexpr const char* kTemplateUnavailable = "approved Meta template is unavailable";

// ---- run engine -------------------------------------------------------------
inline constexpr int kDueRulesPerPass = 10;
// The error code a failed run keeps, naming why its preparation failed:
// "OCCASION_TEMPLATE_UNAVAILABLE", "OCCASION_ACCOUNT_UNAVAILABLE",
// "OCCASION_NO_ELIGIBLE_RECIPIENTS", or "OCCASION_PREPARE_FAILED" for any
// other cause.
const char* run_failure_code(const AppError& error);
// Prepares the runs of at most ten due rules; the number of due rules found.
Result<int64_t> enqueue_due_runs(AppState& state, int64_t now);
Result<void> enqueue_rule(AppState& state, const std::string& rule_id, int64_t now);
// Saves and finalises one template campaign of the rule for the contacts
// under the given campaign id; returns that id.
Result<std::string> queue_campaign_with_id(AppState& state, const SaveOccasionInput& rule,
                                           const TemplateRecord& templ, const std::vector<std::string>& contact_ids,
                                           int64_t scheduled_at, const std::string& label,
                                           const std::string& campaign_id);

// ---- browsing and actions ----------------------------------------------------
Result<OccasionPage> list(AppState& state, const OccasionQuery& query);
Result<OccasionRunPage> runs(AppState& state, const OccasionRunQuery& query);
Result<void> skip(AppState& state, const SkipOccasionInput& input);
Result<std::optional<OccasionDto>> action(AppState& state, const OccasionActionInput& input);

// ---- look-ahead ----------------------------------------------------------------
Result<OccasionPreviewDto> preview(AppState& state, const OccasionPreviewInput& input);
Result<OccasionUpcomingPage> upcoming(AppState& state, const OccasionUpcomingQuery& query);
Result<std::string> test_send(AppState& state, const TestOccasionInput& input);

}  // namespace OccasionService

// The checks of a rule that read no data, and the small text rules they share.
namespace occasions {
Result<void> validate(const SaveOccasionInput& input);
// The trimmed text, or none when that is empty.
std::optional<std::string> nullable(std::string_view text);
// A JSON array of strings; anything else reads as the empty list.
std::vector<std::string> parse_json(const std::string& text);
}  // namespace occasions
