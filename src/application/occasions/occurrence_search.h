#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "application/core/app_state.h"
#include "application/occasions/occasion_types.h"
#include "common/result.h"

// The occurrence search behind occurrences_for_draft, in a form that the
// look-ahead operations can repeat over many days and rules cheaply: the
// contacts of one date are read once per call and shared, and each day's
// verdicts are kept as reasons beside those rows until a record is needed.
namespace occasions {

struct Candidate {
  std::string id;
  std::string name;
  std::string phone;
  std::string language;
  std::string consent;
  std::vector<std::string> tags;
};

// The contacts of one date condition and event date, with their tags once a
// rule asked for them.
struct CandidateRows {
  std::vector<Candidate> rows;
  bool tags_loaded = false;
};

// Candidate rows by (date key, event key, alternative key), for one call.
class CandidateCache {
 public:
  Result<std::shared_ptr<CandidateRows>> find(AppState& state, const std::string& date_field_key,
                                              const std::string& event_key, const std::string& alt_key,
                                              bool need_tags);
  // The account's active suppressions, read once per call.
  Result<std::shared_ptr<const std::unordered_set<std::string>>> suppressed(AppState& state,
                                                                           const std::string& account_id);

 private:
  std::map<std::string, std::shared_ptr<CandidateRows>> rows_;
  std::map<std::string, std::shared_ptr<const std::unordered_set<std::string>>> suppressed_;
};

// The occurrences of one rule on one run date.
struct DayOccurrences {
  std::shared_ptr<const CandidateRows> candidates;
  std::vector<const char*> reasons;  // per candidate; nullptr when eligible
  std::string event_date;
  std::string occurrence_key;
  int64_t send_at = 0;
};

class OccurrenceFinder {
 public:
  // `cache` may be shared by several finders within one call.
  OccurrenceFinder(AppState& state, const SaveOccasionInput& rule, std::optional<std::string> rule_id,
                   CandidateCache& cache);

  Result<DayOccurrences> day(int64_t run_day, int64_t send_at);
  OccasionOccurrenceDto record(const DayOccurrences& d, size_t index) const;

 private:
  AppState& state_;
  const SaveOccasionInput& rule_;
  std::optional<std::string> rule_id_;
  CandidateCache& cache_;
  std::unordered_set<std::string> contact_ids_, tag_ids_, excluded_tag_ids_, consent_states_;
  bool need_tags_ = false;
  // The template family, read with the first day; the chosen template's name
  // and language go into every record.
  bool templates_read_ = false;
  std::string template_name_;
  std::string template_language_;
};

// Why one contact would be left out of the rule's campaign whatever the date:
// "missing_phone", "consent_not_matched", "suppressed", "opted_out" or
// "unknown_consent"; none when it would be messaged or is not in the book.
Result<const char*> campaign_exclusion(AppState& state, const SaveOccasionInput& rule, const std::string& contact_id);

}  // namespace occasions
