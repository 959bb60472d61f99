#pragma once
#include <optional>
#include <string>
#include <vector>

#include "application/contacts/contact_types.h"
#include "infrastructure/database/sqlite.h"

// Validation of the contact create and update inputs and the duplicate rules.
// These run inside a database operation that holds the connection: failures
// are thrown with fail() (or as DbError) and returned by the operation.
namespace contacts {

struct ValidatedContact {
  std::string first_name;
  std::string last_name;
  std::string display_name;
  bool display_name_custom = false;
  std::optional<std::string> company;
  std::optional<std::string> job_title;
  std::optional<std::string> email;
  std::string raw_phone;
  std::string normalized_phone;
  std::optional<std::string> country_calling_code;
  std::string source_id;
  std::optional<std::string> address;
  std::optional<std::string> postal_code;
  std::optional<std::string> country_name;
  std::optional<std::string> country_iso_code;
  std::optional<std::string> preferred_language;
  std::optional<std::string> language_code;
  std::optional<std::string> birthday;
  std::optional<std::string> customer_type;
  int64_t lifetime_value_minor = 0;
  std::string currency_code;
  std::optional<std::string> tax_number;
  std::optional<std::string> notes;
  std::string consent_state;
  std::vector<ContactCustomValueInput> custom_fields;
  bool allow_duplicate = false;
};

// The length message: "{label} is limited to {max} characters".
AppError length_error(const char* label, size_t max);
// Trims; fails when longer than max characters; may return the empty text.
std::string bounded_required_or_empty(std::string_view text, size_t max, const char* label);
// Trims; blank becomes none; fails when longer than max characters.
std::optional<std::string> bounded_optional(const std::optional<std::string>& text, size_t max, const char* label);

// The whole check of a create or update input. `existing_id` is the updated
// contact (none on create); `today` is the UTC day number for the birthday rule.
ValidatedContact validate_contact(Connection& c, const std::optional<std::string>& existing_id,
                                  const ContactInput& in, int64_t today);
std::string validate_source(Connection& c, const std::optional<std::string>& source_id,
                            const std::optional<std::string>& existing_id);
bool is_valid_email(std::string_view email);

void ensure_phone_available(Connection& c, const std::string& phone, const std::optional<std::string>& excluded);
void ensure_email_available(Connection& c, const std::optional<std::string>& email,
                            const std::optional<std::string>& excluded);
void ensure_contact_exists(Connection& c, const std::string& id);

// An id the contact book receives: 1 to 100 characters, untrimmed.
bool is_valid_record_id(std::string_view id);

}  // namespace contacts
