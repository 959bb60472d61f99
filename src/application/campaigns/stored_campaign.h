#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/campaigns/campaign_dto.h"
#include "application/campaigns/campaign_records.h"
#include "common/result.h"
#include "infrastructure/database/sqlite.h"

// How the campaign operations read stored campaigns. All work on a connection
// the caller holds.
namespace campaigns::stored {

// The select list shared by the list and the single read, so both give the
// same record. The counts come from the counters the snapshot triggers keep.
extern const char* const kSummarySelect;
// One row of kSummarySelect as a CampaignDto (a value that does not fit its
// field fails as a database error).
CampaignDto map_campaign(const Statement& row);

struct StoredVariant {
  std::string id;
  std::string name;
  std::string body;
  int64_t allocation = 0;
  std::optional<std::string> segment_id;
};

// A campaign's draft columns and its latest source row, as stored.
struct StoredDraft {
  std::string account_id;
  std::string name;
  std::string message_body;
  std::string delivery_mode;
  std::optional<std::string> meta_template_name;
  std::optional<std::string> meta_template_language;
  std::string meta_template_config_json;
  std::string unknown_consent_policy;
  std::string missing_value_behavior;
  std::optional<std::string> attachment_id;
  std::string variant_mode;
  bool recurrence_enabled = false;
  int64_t recurrence_interval = 1;
  std::optional<std::string> recurrence_unit;
  std::optional<int64_t> recurrence_month_day;
  std::string source_type;
  std::string source_definition_json;
  std::vector<StoredVariant> variants;  // in sort order, then id
};

// The campaign of workspace "local", not archived, with a source row; none
// otherwise.
std::optional<StoredDraft> load_draft_columns(Connection& c, const std::string& campaign_id);

// The recurrence as the interface sees it: unit "day" where none is stored.
Result<CampaignRecurrenceInput> recurrence_of(bool enabled, int64_t interval, const std::optional<std::string>& unit,
                                              const std::optional<int64_t>& month_day);

}  // namespace campaigns::stored
