/*
 * Finds WhatsApp placeholders by scanning left to right. At each "{", match_at tries to read a
 * whole placeholder; otherwise the character is copied into the remainder. valid_token separates
 * names from numbers. The start and end checks use the same rules, and extract_variables treats
 * any "{{" or "}}" left in the remainder as a formatting error.
 */
#include "application/meta_template_sync/placeholders.h"

#include <algorithm>
#include <array>

namespace meta_template_sync {

namespace {

bool name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// Whether a token between the braces is a placeholder name or number.
bool valid_token(std::string_view t, bool allow_numbers) {
  if (t.empty()) return false;
  // Later characters are already limited to name characters, so only the 80-character cap is
  // checked here.
  if (t[0] >= 'a' && t[0] <= 'z') return t.size() <= 80;
  // Numbers allow at most three digits and no leading zero: "07" is rejected, "100" is accepted. A
  // token starting with a digit or "_" fails when numbers are not allowed.
  if (!allow_numbers || t.size() > 3 || t[0] < '1' || t[0] > '9') return false;
  return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The length of the placeholder starting at s[i], or 0. The token is the run
// of name characters after "{{"; no shorter token can be followed by "}}",
// since "}" is not a name character.
size_t match_at(std::string_view s, size_t i, bool allow_numbers) {
  if (i + 1 >= s.size() || s[i] != '{' || s[i + 1] != '{') return 0;
  size_t j = i + 2;
  while (j < s.size() && name_char(s[j])) ++j;
  if (j + 1 >= s.size() || s[j] != '}' || s[j + 1] != '}') return 0;
  if (!valid_token(s.substr(i + 2, j - i - 2), allow_numbers)) return 0;
  return j + 2 - i;
}

}  // namespace

PlaceholderScan scan_placeholders(std::string_view text, bool allow_numbers) {
  PlaceholderScan out;
  out.rest.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t n = text[i] == '{' ? match_at(text, i, allow_numbers) : 0;
    if (n) {
      // The names are views into the text, so they stay valid only while the caller's text lives.
      // n - 4 strips the braces: "{{ab}}" gives n = 6 and the name "ab".
      out.names.push_back(text.substr(i + 2, n - 4));
      i += n;
    } else {
      out.rest.push_back(text[i++]);
    }
  }
  return out;
}

bool starts_with_placeholder(std::string_view text) { return match_at(text, 0, true) != 0; }

bool ends_with_placeholder(std::string_view text) {
  if (text.size() < 5 || text.substr(text.size() - 2) != "}}") return false;
  size_t j = text.size() - 2;
  size_t i = j;
  while (i > 0 && name_char(text[i - 1])) --i;
  if (i < 2 || text[i - 1] != '{' || text[i - 2] != '{') return false;
  return valid_token(text.substr(i, j - i), true);
}

Result<std::vector<std::string>> extract_variables(std::string_view text) {
  PlaceholderScan scan = scan_placeholders(text, true);
  // Example: "{{Name}}" does not match because "N" is not a name character, so "{{" stays in the
  // remainder and the text is refused.
  if (scan.rest.find("{{") != std::string::npos || scan.rest.find("}}") != std::string::npos)
    return AppError::validation("template variables use {{name}} or {{1}} formatting");
  std::vector<std::string> out;
  for (auto n : scan.names)
    if (std::find(out.begin(), out.end(), n) == out.end()) out.emplace_back(n);
  return out;
}

bool is_known_crm_key(std::string_view name) {
  static constexpr std::array<std::string_view, 18> kKeys = {
      "first_name",  "last_name",    "display_name",       "email",    "phone",         "address",
      "company",     "job_title",    "postal_code",        "country_name", "preferred_language", "birthday",
      "customer_type", "currency_code", "tax_number",     "consent_state", "notes",      "source_name"};
  return std::find(kKeys.begin(), kKeys.end(), name) != kKeys.end();
}

}  // namespace meta_template_sync
