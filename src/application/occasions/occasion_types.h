#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The records of occasion rules, their runs and occurrences as exchanged with
// the interface. Plain values: the module reads them from JSON, the service
// checks them.

struct OccasionScheduleInput {
  int64_t offset_days = 0;
  std::string send_time = "09:00";
  std::string time_zone = "Asia/Kuala_Lumpur";
  std::string missed_run_policy = "catch_up";
  int64_t catch_up_hours = 24;
  std::string feb29_policy = "feb_28";
  std::optional<std::string> starts_on;
  std::optional<std::string> ends_on;
};

struct OccasionAudienceInput {
  std::vector<std::string> tag_ids;
  std::vector<std::string> excluded_tag_ids;
  std::vector<std::string> contact_ids;
  std::vector<std::string> consent_states;
};

struct SaveOccasionInput {
  std::optional<std::string> id;
  std::string account_id;
  std::string name;
  std::string description;
  std::string occasion_type;
  std::string date_field_key;
  std::string default_template_id;
  bool match_preferred_language = true;
  OccasionAudienceInput audience;
  OccasionScheduleInput schedule;
  std::string status;
};

struct OccasionDto {
  std::string id;
  std::string account_id;
  std::string account_name;
  std::string name;
  std::string description;
  std::string occasion_type;
  std::string date_field_key;
  std::string default_template_id;
  std::string template_name;
  std::string template_language;
  bool match_preferred_language = true;
  OccasionAudienceInput audience;
  OccasionScheduleInput schedule;
  std::string status;
  std::optional<int64_t> next_run_at;
  std::optional<int64_t> last_run_at;
  int64_t created_at = 0;
  int64_t updated_at = 0;
  std::optional<int64_t> archived_at;
};

// One approved template of a rule's template family. The configuration stays
// the stored JSON text; the campaign draft reads it (text that does not read
// as a configuration gives the empty one).
struct TemplateRecord {
  std::string id;
  std::string name;
  std::string language_code;
  std::string body;
  std::string config_json;
};

struct OccasionOccurrenceDto {
  std::string rule_id;
  std::string rule_name;
  std::string contact_id;
  std::string contact_name;
  std::string phone;
  std::string event_date;
  int64_t send_at = 0;
  std::string template_name;
  std::string template_language;
  std::string occurrence_key;
  std::string status;  // "eligible" or "excluded"
  std::optional<std::string> exclusion_reason;
};

struct OccasionQuery {
  std::optional<std::string> account_id;
  std::optional<std::string> search;
  std::optional<std::string> status;
  std::optional<std::string> occasion_type;
  bool include_archived = false;
  int64_t page = 1;
  int64_t page_size = 25;
};

struct OccasionSummaryDto {
  int64_t active = 0;
  int64_t upcoming_30_days = 0;
  int64_t attention = 0;
};

struct OccasionPage {
  std::vector<OccasionDto> data;
  int64_t total = 0;
  int64_t page = 1;
  int64_t page_size = 25;
  OccasionSummaryDto summary;
};

struct OccasionRunQuery {
  std::optional<std::string> rule_id;
  std::optional<std::string> account_id;
  int64_t page = 1;
  int64_t page_size = 25;
};

struct OccasionRunDto {
  std::string id;
  std::string rule_id;
  std::string rule_name;
  std::string local_run_date;
  int64_t scheduled_at = 0;
  std::string status;
  int64_t due_count = 0;
  int64_t queued_count = 0;
  int64_t skipped_count = 0;
  int64_t accepted = 0;
  int64_t failed = 0;
  std::optional<std::string> error_code;
  std::optional<int64_t> completed_at;
};

struct OccasionRunPage {
  std::vector<OccasionRunDto> data;
  int64_t total = 0;
  int64_t page = 1;
  int64_t page_size = 25;
};

struct SkipOccasionInput {
  std::string rule_id;
  std::string contact_id;
  std::string occurrence_key;
};

struct OccasionActionInput {
  std::string id;
  std::string action;
  bool confirmed = false;
};

struct OccasionPreviewInput {
  SaveOccasionInput draft;
  int64_t days = 90;
};

struct OccasionPreviewDto {
  int64_t eligible = 0;
  int64_t excluded = 0;
  int64_t missing_date = 0;
  int64_t missing_phone = 0;
  std::vector<OccasionOccurrenceDto> occurrences;
  bool can_activate = false;
  std::vector<std::string> block_reasons;
  // Local dates ("%Y-%m-%d") of the range on which the send time does not
  // exist in the rule's time zone (the clocks skip it): nothing is sent then,
  // so no occurrence of those dates is listed.
  std::vector<std::string> nonexistent_send_dates;
};

struct OccasionUpcomingQuery {
  std::optional<std::string> account_id;
  int64_t days = 30;
  int64_t page = 1;
  int64_t page_size = 25;
};

struct OccasionUpcomingPage {
  std::vector<OccasionOccurrenceDto> data;
  int64_t total = 0;
  int64_t page = 1;
  int64_t page_size = 25;
};

struct TestOccasionInput {
  SaveOccasionInput draft;
  std::string contact_id;
  bool confirmed = false;
};
