#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "application/core/app_state.h"
#include "common/result.h"

// The one step through which occasions reach the campaigns: a template
// campaign for a list of contacts, saved as a draft under an id the caller
// chose, then finalised into its send job.
namespace occasions {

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
