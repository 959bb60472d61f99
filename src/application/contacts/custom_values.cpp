/*
 * Checks, stores and reads the values contacts hold for custom fields, each against its definition
 * row. validate_custom_values looks up every given definition and checks the value's JSON shape
 * with value_suits. replace_custom_values then deletes the contact's active-field values and
 * inserts the non-null ones as JSON text made by encode_value. CustomValueReader reads them back
 * joined to their definitions and parses each stored text, while parse_options_json gives the
 * option list that select types are checked against.
 */
#include "application/contacts/custom_values.h"

#include <unordered_set>

#include "application/contacts/contact_validation.h"
#include "application/contacts/text_rules.h"

namespace contacts {

namespace {

constexpr const char* kMismatch = "custom field value does not match its field type";

bool is_option(const std::vector<std::string>& options, const std::string& s) {
  for (const auto& o : options)
    if (o == s) return true;
  return false;
}

// Each field type takes one JSON shape. An unknown type matches nothing, so any value given for it
// is a mismatch. Text length is counted with char_count, not in bytes.
bool value_suits(const std::string& type, const std::vector<std::string>& options, const ojson& value) {
  if (type == "text") return value.is_string() && char_count(value.get_ref<const std::string&>()) <= 2000;
  if (type == "date") return value.is_string() && parse_calendar_date(value.get_ref<const std::string&>());
  if (type == "number") return value.is_number();
  if (type == "boolean") return value.is_boolean();
  if (type == "single_select") return value.is_string() && is_option(options, value.get_ref<const std::string&>());
  if (type == "multi_select") {
    // An array longer than the options list is rejected before any element is looked at.
    if (!value.is_array() || value.size() > options.size()) return false;
    for (const auto& el : value)
      if (!el.is_string() || !is_option(options, el.get_ref<const std::string&>())) return false;
    return true;
  }
  return false;
}

std::string encode_value(const ojson& value) {
  try {
    // Output is compact, and strict error handling makes dump throw on a string that is not valid
    // UTF-8. That becomes an internal error instead of a stored value.
    return value.dump(-1, ' ', false, ojson::error_handler_t::strict);
  } catch (const std::exception& e) {
    fail(AppError::internal(e.what()));
  }
}

}  // namespace

std::vector<std::string> parse_options_json(const std::string& text) {
  ojson parsed;
  try {
    parsed = ojson::parse(text);
  } catch (const std::exception& e) {
    fail(AppError::internal(e.what()));
  }
  // Stored options that are not an array of strings mean a broken definition, not bad input, hence
  // internal rather than validation errors.
  if (!parsed.is_array()) fail(AppError::internal("custom field options are not a JSON array"));
  std::vector<std::string> out;
  for (const auto& el : parsed) {
    if (!el.is_string()) fail(AppError::internal("custom field options are not all strings"));
    out.push_back(el.get<std::string>());
  }
  return out;
}

void validate_custom_values(Connection& c, const std::vector<ContactCustomValueInput>& values) {
  if (values.size() > 100) fail(AppError::validation("too many custom field values"));
  if (values.empty()) return;
  std::unordered_set<std::string> seen;
  Statement def = c.prepare(
      "SELECT field_type, options_json FROM contact_custom_field_definitions "
      "WHERE id = ?1 AND workspace_id = 'local' AND is_active = 1");
  for (const auto& item : values) {
    if (!is_valid_record_id(item.field_definition_id)) fail(AppError::validation("invalid contact identifier"));
    // Duplicates are caught before the lookup, so the second of two equal ids fails here even when
    // its definition does not exist.
    if (!seen.insert(item.field_definition_id).second)
      fail(AppError::validation("a custom field was provided more than once"));
    def.reset();
    def.bind(1, item.field_definition_id);
    // A null value still needs an existing active definition with readable options, because the
    // lookup and option parsing both run before the null check.
    if (!def.step()) fail(AppError::validation("custom field definition is unavailable"));
    std::string type = def.text(0);
    std::vector<std::string> options = parse_options_json(def.text(1));
    if (item.value.is_null()) continue;
    if (!value_suits(type, options, item.value)) fail(AppError::validation(kMismatch));
  }
}

void replace_custom_values(Connection& c, const std::string& contact_id,
                           const std::vector<ContactCustomValueInput>& values, int64_t now) {
  // Only values of active definitions are deleted, so values of deactivated ones survive every
  // replacement.
  c.execute(
      "DELETE FROM contact_custom_field_values WHERE contact_id = ?1 AND field_definition_id IN "
      "(SELECT id FROM contact_custom_field_definitions WHERE is_active = 1)",
      contact_id);
  if (values.empty()) return;
  Statement ins = c.prepare(
      "INSERT INTO contact_custom_field_values(contact_id, field_definition_id, value_json, updated_at) "
      "VALUES (?1, ?2, ?3, ?4)");
  for (const auto& item : values) {
    // Skipping nulls after the delete is what removes a value given as null.
    if (item.value.is_null()) continue;
    ins.reset();
    ins.bind_all(contact_id, item.field_definition_id, encode_value(item.value), now);
    ins.run();
  }
}

// The trailing id in the ORDER BY breaks ties between equal sort order and label, so every read
// returns the same order.
CustomValueReader::CustomValueReader(Connection& c)
    : st_(c.cached("SELECT d.id, d.field_key, d.label, d.field_type, v.value_json FROM contact_custom_field_values v "
                    "JOIN contact_custom_field_definitions d ON d.id = v.field_definition_id "
                    "WHERE v.contact_id = ?1 AND d.is_active = 1 ORDER BY d.sort_order, d.label COLLATE NOCASE, d.id")) {}

std::vector<ContactCustomValueDto> CustomValueReader::load(const std::string& contact_id) {
  // Resetting and rebinding on every call lets one reader serve many contacts in turn.
  st_.reset();
  st_.bind(1, contact_id);
  std::vector<ContactCustomValueDto> out;
  while (st_.step()) {
    ContactCustomValueDto v{st_.text(0), st_.text(1), st_.text(2), st_.text(3), nullptr};
    try {
      // A stored value that no longer parses fails the whole read as an internal error.
      v.value = ojson::parse(st_.text(4));
    } catch (const std::exception& e) {
      fail(AppError::internal(e.what()));
    }
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<ContactCustomValueDto> load_contact_custom_values(Connection& c, const std::string& contact_id) {
  return CustomValueReader(c).load(contact_id);
}

}  // namespace contacts
