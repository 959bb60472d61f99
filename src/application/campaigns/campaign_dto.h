/*
 * Declares the campaign summary record that campaign operations return, its paged form, and their
 * JSON writers.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/campaigns/campaign_records.h"
#include "common/strict_json.h"

namespace campaigns {

// The summary of one campaign, computed at read time: the result of listing,
// saving, finalising and controlling a campaign.
struct CampaignDto {
  std::string id;
  std::string account_id;
  std::string account_name;
  std::optional<std::string> last_error_code;
  std::string name;
  std::string status;
  std::string message_body;
  std::optional<std::string> source_type;
  std::optional<int64_t> scheduled_at;
  int64_t total_recipients = 0;
  int64_t accepted = 0;
  int64_t failed = 0;
  int64_t excluded = 0;
  std::string variant_mode;
  int64_t variant_count = 0;
  std::optional<std::string> job_id;
  int64_t created_at = 0;
  int64_t updated_at = 0;
  // Serialised as a nested object by the records' to_json.
  CampaignRecurrenceInput recurrence;
  std::optional<int64_t> next_restart_at;
  // Defaults to 1, not 0.
  int64_t current_run_number = 1;
};

// The defaults describe the first page, with 25 campaigns per page.
struct CampaignPage {
  std::vector<CampaignDto> data;
  int64_t total = 0;
  int64_t page = 1;
  int64_t page_size = 25;
};

ojson to_json(const CampaignDto& c);
ojson to_json(const CampaignPage& p);

}  // namespace campaigns
