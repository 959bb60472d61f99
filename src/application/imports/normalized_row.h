#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/result.h"
#include "common/strict_json.h"

namespace imports {

// One staged row turned into a contact-shaped record (the stored form of
// import_rows.normalized_json). See normalize_import_row for how each field is made.
struct NormalizedImportRow {
  std::string first_name;
  std::string last_name;
  std::string display_name;
  bool display_name_custom = false;
  std::string phone;             // "+" and 8 to 15 digits, or empty when the row has none
  std::string normalized_phone;  // the same text as phone
  std::optional<std::string> country_calling_code;
  std::optional<std::string> email;
  std::optional<std::string> company;
  std::optional<std::string> job_title;
  std::vector<std::string> tags;
  std::optional<std::string> note;
  std::optional<std::string> address;
  std::optional<std::string> postcode;
  std::optional<std::string> country_name;
  std::optional<std::string> country_code;
  std::optional<std::string> birthday;
  std::optional<std::string> language_name;
  std::optional<std::string> language_code;
  // None when the row holds no value: a new contact then takes the default
  // ("MYR", "unknown"), an existing one keeps its own.
  std::optional<std::string> currency_code;
  std::optional<std::string> tax_number;
  std::optional<std::string> lead_source;
  std::optional<std::string> consent_state;
  std::optional<std::string> contact_type;
  std::optional<std::string> telegram_username;
  std::optional<std::string> telegram_user_id;
  std::optional<int64_t> payment_terms_days;
  bool is_incomplete = false;
  std::string lifecycle_state = "active";
  std::optional<std::string> required_error;  // "PHONE_REQUIRED" or none
  std::map<std::string, std::string> custom_fields;
};

// Header name -> cell text of one staged row.
using RawRow = std::map<std::string, std::string, std::less<>>;
// Import field key -> header name.
using ImportMapping = std::map<std::string, std::string>;

// A mapping looked up once for many rows: the header name of each mapped
// field (none for a field mapped to the empty text) and the custom fields.
class MappedColumns {
 public:
  static constexpr size_t kFields = 27;
  explicit MappedColumns(const ImportMapping& mapping);
  const std::optional<std::string>& header(size_t field) const { return headers_[field]; }
  // Custom field key (without "custom:") and header name, in mapping order.
  const std::vector<std::pair<std::string, std::string>>& custom() const { return custom_; }

 private:
  std::optional<std::string> headers_[kFields];
  std::vector<std::pair<std::string, std::string>> custom_;
};

// The record of one row, or the upper-case code of the first check it fails.
// `today` is the UTC day number (days since 1970-01-01) for the birthday rule.
std::variant<NormalizedImportRow, std::string> normalize_import_row(const RawRow& raw, const ImportMapping& mapping,
                                                                    int64_t today);
std::variant<NormalizedImportRow, std::string> normalize_import_row(const RawRow& raw, const MappedColumns& columns,
                                                                    int64_t today);

// The compact JSON form (31 keys in a fixed order) and its reading back.
ojson to_json(const NormalizedImportRow& row);
std::string to_json_text(const NormalizedImportRow& row);
// Fails with INTERNAL_ERROR carrying the reader's description.
Result<NormalizedImportRow> parse_normalized_row(const std::string& text);
Result<NormalizedImportRow> normalized_from_json(const ojson& value);

// Reads a raw_json text: an object whose members are all strings.
Result<RawRow> parse_raw_row(std::string_view text);

// Value helpers of normalisation.
enum class Bounded { Absent, TooLong, Present };
Bounded optional_bounded(std::string_view trimmed, size_t max_chars, std::optional<std::string>& out);
// Empty -> none; 1/true/yes and 0/false/no (any ASCII case) -> the flag; else the code "INVALID_BOOLEAN".
std::variant<std::monostate, bool, std::string> parse_optional_bool(std::string_view text);

}  // namespace imports
