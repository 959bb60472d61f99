/*
 * Plain records that go into and come out of consent operations, and the to_json overloads for the
 * results. The input structs carry raw text, which the consent rules check and normalise before
 * anything is stored. The result structs mirror the rows the query readers return, with optional
 * members wherever the database column can be NULL. The dashboard bundles the settings, the
 * summary counts and one page each of records and suppressions.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/strict_json.h"

// Inputs and results of the consent service.

struct RecordConsentInput {
  std::string account_id;
  std::optional<std::string> contact_id;
  // Raw text. validate_destination removes spaces, tabs, newlines, parentheses and dashes, then
  // needs a '+' followed by digits only, 8 to 32 characters in all; "+1 (555) 010-9999" becomes
  // "+15550109999".
  std::string destination;
  // Must be one of "unknown", "opted_in" or "opted_out".
  std::string state;
  // Must be one of "manual", "import", "contact_form" or "customer_request".
  std::string source;
  // Trimmed and limited to 500 characters; a blank value is stored as absent.
  std::optional<std::string> notes;
  // Limited to 160 characters and stored under the "detail" key of provenance_json.
  std::optional<std::string> provenance;
};

struct SuppressDestinationInput {
  std::string account_id;
  std::optional<std::string> contact_id;
  std::string destination;
  std::string reason;
  std::string source;
};

struct ReverseSuppressionInput {
  std::string suppression_id;
  std::string note;
  bool confirmed = false;
};

struct SaveConsentSettingsInput {
  std::string unknown_consent_policy;
};

struct ConsentDashboardQuery {
  uint32_t page = 1;
  uint32_t page_size = 50;
  bool include_removed = false;
};

struct ConsentRecordDto {
  std::string id;
  std::optional<std::string> contact_id;
  std::optional<std::string> contact_name;
  std::string account_id;
  std::string account_name;
  // The cleaned destination, with the separators already removed.
  std::string normalized_destination;
  std::string state;
  std::string source;
  int64_t recorded_at = 0;
  std::optional<std::string> notes;
  std::optional<std::string> provenance;
  // Records inserted by insert_consent_record always carry "local_user".
  std::string actor_type;
};

struct SuppressionEntryDto {
  std::string id;
  std::optional<std::string> contact_id;
  std::optional<std::string> contact_name;
  std::string account_id;
  std::string account_name;
  std::string normalized_destination;
  std::string reason;
  std::string source;
  int64_t created_at = 0;
  // Set to created_at when the column is NULL.
  int64_t updated_at = 0;
  std::optional<int64_t> removed_at;
  int64_t reversal_count = 0;
};

struct ConsentSettingsDto {
  std::string unknown_consent_policy;
  int64_t updated_at = 0;
};

struct ConsentSummaryDto {
  int64_t unknown = 0;
  int64_t opted_in = 0;
  int64_t opted_out = 0;
  int64_t active_suppressions = 0;
  int64_t opt_out_suppressions = 0;
  int64_t do_not_contact_suppressions = 0;
  int64_t hard_failure_suppressions = 0;
};

struct ConsentDashboardDto {
  ConsentSettingsDto settings;
  ConsentSummaryDto summary;
  std::vector<ConsentRecordDto> consent_records;
  std::vector<SuppressionEntryDto> suppressions;
  int64_t total_consent_records = 0;
  int64_t total_suppressions = 0;
  uint32_t page = 1;
  uint32_t page_size = 50;
};

ojson to_json(const ConsentRecordDto& d);
ojson to_json(const SuppressionEntryDto& d);
ojson to_json(const ConsentSettingsDto& d);
ojson to_json(const ConsentSummaryDto& d);
ojson to_json(const ConsentDashboardDto& d);
