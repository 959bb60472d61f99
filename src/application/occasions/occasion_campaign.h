#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "application/core/app_state.h"
#include "application/occasions/occasion_types.h"
#include "common/result.h"

// The one step through which occasions reach the campaigns: a template
// campaign for a list of contacts, saved as a draft under an id the caller
// chose, then finalised into its send job.
namespace occasions {

// An occasion sends with no one watching, so its campaigns never message a
// contact whose consent is unknown, whatever the workspace allows for
// campaigns a person starts. The occurrence search applies the same rule, so
// that what a preview calls eligible is what a run sends.
inline constexpr const char* kUnknownConsentPolicy = "exclude";

// The consent states a rule's campaigns admit: the audience's own, or, when it
// names none, opted-in contacts only.
std::vector<std::string> campaign_consent_states(const OccasionAudienceInput& audience);

struct OccasionCampaignDraft {
  std::string campaign_id;
  std::string account_id;
  std::string name;
  std::string message_body;
  std::string template_name;
  std::string template_language;
  // The template's stored configuration; text that does not read as one
  // gives the empty configuration.
  std::string template_config_json;
  std::vector<std::string> contact_ids;
  // The consent states the campaign's audience admits.
  std::vector<std::string> consent_states;
};

// Saves the draft as a new "draft" campaign under its id. On failure no
// campaign exists.
Result<void> save_campaign_draft(AppState& state, const OccasionCampaignDraft& draft);
// Finalises the saved draft for `scheduled_at` with the safety acknowledgement
// given. On failure the campaign stays a draft.
Result<void> finalize_campaign_draft(AppState& state, const OccasionCampaignDraft& draft, int64_t scheduled_at);

}  // namespace occasions
