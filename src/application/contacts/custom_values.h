#pragma once
#include <string>
#include <vector>

#include "application/contacts/contact_types.h"
#include "infrastructure/database/sqlite.h"

// The values contacts hold for custom fields. All three run on a connection
// the caller holds (inside its transaction for the replacement) and throw.
namespace contacts {

// Checks the values of a contact write: at most 100, each for a distinct
// active definition, each of the form its field type takes.
void validate_custom_values(Connection& c, const std::vector<ContactCustomValueInput>& values);

// Makes the given list the contact's values of active fields: values of
// active definitions not in the list (or given as null) are removed; values of
// deactivated definitions are kept, since deactivation promises to keep them.
void replace_custom_values(Connection& c, const std::string& contact_id,
                           const std::vector<ContactCustomValueInput>& values, int64_t now);

// The contact's values of active definitions, in the definitions' order.
std::vector<ContactCustomValueDto> load_contact_custom_values(Connection& c, const std::string& contact_id);

// The same read for many contacts in a row, with one prepared statement.
class CustomValueReader {
 public:
  explicit CustomValueReader(Connection& c);
  std::vector<ContactCustomValueDto> load(const std::string& contact_id);

 private:
  Statement st_;
};

// Reads the options of a definition: a JSON array of strings, or fails.
std::vector<std::string> parse_options_json(const std::string& text);

}  // namespace contacts
