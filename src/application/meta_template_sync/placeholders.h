#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

// The WhatsApp placeholder forms: "{{" + name + "}}" with a name of a
// lower-case letter and up to 79 more of a-z, 0-9 and "_", or (where numbers
// are allowed) "{{" + 1 to 999 without a leading zero + "}}". Matches are
// found leftmost first without overlap, as a regular expression search would.
namespace meta_template_sync {

struct PlaceholderScan {
  std::vector<std::string_view> names;  // every match in order (repeats kept)
  std::string rest;                     // the text with every match removed
};
PlaceholderScan scan_placeholders(std::string_view text, bool allow_numbers);

// True when the text starts (or ends) with a placeholder of either form.
bool starts_with_placeholder(std::string_view text);
bool ends_with_placeholder(std::string_view text);

// The placeholder names of a text in order of first appearance; doubled
// braces outside a placeholder fail with "template variables use {{name}} or
// {{1}} formatting".
Result<std::vector<std::string>> extract_variables(std::string_view text);

// The eighteen contact fields a named placeholder maps to by itself.
bool is_known_crm_key(std::string_view name);

}  // namespace meta_template_sync
