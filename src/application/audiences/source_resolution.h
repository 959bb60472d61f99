#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/audiences/recipient_variables.h"
#include "application/campaigns/campaign_records.h"
#include "application/core/app_state.h"
#include "common/result.h"

using campaigns::CampaignFilters;
using campaigns::CampaignSourceInput;
using campaigns::PastedRecipientInput;

// Turns a campaign's recipient source into its candidate recipients. Only
// reads; each step takes a read connection of its own.

enum class ConsentWord { Unknown, OptedIn, OptedOut };
const char* consent_word(ConsentWord c);
// "opted_in" and "opted_out" exactly; every other text is unknown.
ConsentWord parse_consent(std::string_view stored);

// One candidate of a campaign's audience.
struct ResolvedRecipient {
  std::string destination;  // contact: primary phone (or ""); pasted: as typed
  std::string display_name;
  std::optional<std::string> contact_id;
  RecipientVariables variables;
  bool suppressed = false;  // pasted and imported entries only
  ConsentWord consent = ConsentWord::Unknown;
};

// The most recipients one source may yield.
constexpr size_t kMaxCampaignRecipients = 50'000;

// Whether a contact candidate passes every filter (exact comparisons).
bool matches_filters(const ResolvedRecipient& r, const CampaignFilters& f);
// The source's entity id, trimmed; a Validation error when absent or blank.
Result<std::string> required_entity(const CampaignSourceInput& source);

namespace CampaignService {

// Candidates in a fixed order: contact sources by ascending contact id, a paste
// in entry order, an import session by row number. `account_id` serves only
// the suppression lookup of pasted and imported entries. The caller must not
// hold a connection.
Result<std::vector<ResolvedRecipient>> resolve_source(AppState& state, const std::string& account_id,
                                                       const CampaignSourceInput& source);

// The active contacts that satisfy `condition` (appended to the WHERE clause;
// may use ?1 = `param`) and the filters, in ascending id, with their custom
// values. Filters apply while reading, so the bound of 50,000 counts the
// contacts that pass them; the 50,001st passing contact fails the call.
Result<std::vector<ResolvedRecipient>> contact_rows(AppState& state, std::string_view condition,
                                                    const std::optional<std::string>& param,
                                                    const CampaignFilters& filters);

// Candidates of pasted entries (1 to 50,000), in entry order.
Result<std::vector<ResolvedRecipient>> pasted_rows(AppState& state, const std::string& account_id,
                                                   const std::vector<PastedRecipientInput>& entries);

// The usable rows of a completed import session, as pasted entries.
Result<std::vector<PastedRecipientInput>> import_rows(AppState& state, const std::string& session_id);

}  // namespace CampaignService
