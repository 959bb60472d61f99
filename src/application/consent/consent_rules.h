#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "infrastructure/database/sqlite.h"

// Checks and row writers shared by the consent module's operations. The
// contact book has checks of the same names with other rules; these are the
// consent module's own.

// The three consent states, the four user sources and the three suppression reasons.
bool is_consent_state(std::string_view state);
bool is_suppression_reason(std::string_view reason);
Result<void> validate_source(std::string_view source);

// Trims, drops blanks, parentheses and hyphens; the result must be "+" and 7 to 31 digits.
Result<std::string> validate_destination(std::string_view destination);

// Trimmed optional text: empty becomes absent, longer than `max` characters is refused.
Result<std::optional<std::string>> bounded_optional(const std::optional<std::string>& text, size_t max,
                                                    std::string_view label);

// Inside the caller's transaction (throws): the account must be an active
// account of the workspace, and a given contact must own the destination.
void validate_account_and_contact(Connection& c, const std::string& account_id,
                                  const std::optional<std::string>& contact_id, const std::string& destination);

struct ConsentRow {
  std::string id;
  std::string account_id;
  std::optional<std::string> contact_id;
  std::string destination;
  std::string state;
  std::string source;
  std::optional<std::string> notes;
  std::optional<std::string> provenance;
  int64_t recorded_at = 0;
};
// Appends one consent record (throws).
void insert_consent_record(Connection& c, const ConsentRow& row);

// The consent module's audit row: entity type "consent", summary {} (throws).
void insert_consent_audit(Connection& c, const std::string& event_type, const std::string& entity_id, int64_t at);
