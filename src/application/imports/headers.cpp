/*
 * Turns a file's raw header row into distinct column names, checks the size and content of each
 * data row, and proposes which column fills each import field. One alias table drives both the
 * list of field keys and the suggested mapping, so a field added to it becomes importable and
 * suggestible at once. Header cleaning and cell checks share the limits from the header and refuse
 * a NUL with the same error, so a bad header and a bad cell fail alike.
 */
#include "application/imports/headers.h"

#include <map>
#include <set>

#include "common/text_rules.h"
#include "common/unicode_text.h"

namespace imports {

namespace {

// One import field: its key and the header texts that suggest a column for it. Headers are trimmed
// and lower-cased before the comparison, so an alias holding an upper-case letter could never
// match.
struct FieldAliases {
  const char* key;
  std::vector<const char*> aliases;
};

const std::vector<FieldAliases>& alias_table() {
  // Built once on the first call; its order fixes both the order of the field keys and the order
  // of the suggested pairs.
  static const std::vector<FieldAliases> table = {
      {"first_name", {"first name", "firstname", "given name"}},
      {"last_name", {"last name", "lastname", "surname", "family name"}},
      {"display_name", {"name", "full name", "display name"}},
      {"display_name_custom", {"display name custom", "display_name_custom"}},
      {"phone", {"phone", "mobile", "telephone", "whatsapp"}},
      {"email", {"email", "email address"}},
      {"company", {"company", "organization", "organisation"}},
      {"job_title", {"job title", "title", "position"}},
      {"tags", {"tags", "labels"}},
      {"note", {"note", "notes", "remark", "remarks"}},
      {"address", {"address", "street address"}},
      {"postcode", {"postcode", "postal code", "zip", "zip code"}},
      {"country_name", {"country", "country name"}},
      {"country_code", {"country code", "country_code"}},
      {"birthday", {"birthday", "date of birth", "dob"}},
      {"language_name", {"language", "language name"}},
      {"language_code", {"language code", "language_code"}},
      {"currency_code", {"currency", "currency code"}},
      {"tax_number", {"tax number", "tax id"}},
      {"lead_source", {"lead source", "source"}},
      {"consent_state", {"consent", "consent state"}},
      {"contact_type", {"contact type", "customer type", "contact_type"}},
      {"telegram_username", {"telegram username", "telegram_username"}},
      {"telegram_user_id", {"telegram user id", "telegram_user_id"}},
      {"payment_terms_days", {"payment terms", "payment terms days", "payment_terms_days"}},
      {"is_incomplete", {"incomplete", "is incomplete", "is_incomplete"}},
      {"lifecycle_state", {"lifecycle", "lifecycle state", "lifecycle_state"}},
  };
  return table;
}

// One error covers both an oversized cell and a NUL, whether in a header or in a data cell.
AppError invalid_cell() { return AppError::import("an import cell is too large or contains invalid text"); }

// Strips every leading byte-order mark, not just one, so two marks in a row leave nothing in front
// of the name.
std::string_view strip_boms(std::string_view s) {
  while (s.size() >= 3 && s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
  return s;
}

}  // namespace

const std::vector<std::string>& import_field_keys() {
  // Copies the keys out of the alias table once, as owned strings, into a function-local static.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (const auto& f : alias_table()) k.emplace_back(f.key);
    return k;
  }();
  return keys;
}

Result<std::vector<std::string>> normalize_headers(const std::vector<std::string>& fields) {
  if (fields.empty() || fields.size() > kMaxColumns) return AppError::import("imports require 1 to 100 columns");
  std::vector<std::string> out;
  out.reserve(fields.size());
  // seen counts occurrences per case-folded name as read, while used holds the exact names already
  // given out; the second set catches a clash with a name that was already numbered.
  std::map<std::string, int> seen;  // lower-cased name as read -> occurrences
  std::set<std::string> used;
  for (size_t i = 0; i < fields.size(); ++i) {
    // A NUL would be staged and could then never be named by a mapping: the
    // header is refused as a data cell holding one is.
    if (fields[i].find('\0') != std::string::npos) return invalid_cell();
    std::string name = trim_unicode(strip_boms(fields[i]));
    if (count_chars(name) > kMaxHeaderChars) return AppError::import("an import header is too long");
    // Blank names are numbered by their 1-based position, so a blank third column becomes "Column
    // 3", and they then pass through the same de-duplication.
    if (name.empty()) name = "Column " + std::to_string(i + 1);
    int& n = seen[text::unicode_lower(name)];
    ++n;
    // n is a reference into seen, so any bump below is stored too. For example, "Name", "Name
    // (2)", "Name" gives "Name", then "Name (2)"; the third column counts 2, meets the name
    // already used and becomes "Name (3)", and a later "Name" starts from 4.
    std::string result = n == 1 ? name : name + " (" + std::to_string(n) + ")";
    // Rows and mappings address columns by name, so two columns never share one.
    while (used.count(result)) result = name + " (" + std::to_string(++n) + ")";
    used.insert(result);
    out.push_back(std::move(result));
  }
  return out;
}

Result<void> validate_cells(const std::vector<std::string>& cells) {
  if (cells.size() > kMaxColumns) return AppError::import("an import row has too many columns");
  for (const auto& c : cells) {
    // Fast path: a cell of at most 20,000 bytes has at most 20,000 characters.
    if ((c.size() > kMaxCellChars && count_chars(c) > kMaxCellChars) || c.find('\0') != std::string::npos)
      return invalid_cell();
  }
  return {};
}

// Comparison texts are built once per header rather than once per field.
std::vector<std::pair<std::string, std::string>> suggest_mapping(const std::vector<std::string>& headers) {
  std::vector<std::string> compare;
  compare.reserve(headers.size());
  // A numbered name such as "Phone (2)" matches no alias, so only the first of several same-named
  // columns is ever suggested.
  for (const auto& h : headers) compare.push_back(text::unicode_lower(trim_unicode_view(h)));
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& f : alias_table()) {
    for (size_t i = 0; i < headers.size(); ++i) {
      bool hit = false;
      for (const char* a : f.aliases)
        if (compare[i] == a) hit = true;
      if (hit) {
        out.emplace_back(f.key, headers[i]);
        // Stops at the leftmost matching header; a field that matches no header gets no pair.
        break;
      }
    }
  }
  return out;
}

}  // namespace imports
