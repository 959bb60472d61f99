/*
 * Plain records that carry contacts between the command surface and the contact services, plus the
 * JSON conversion of the records that go back out. A create and an update take the same
 * ContactInput, with the update adding the contact's id. validate_contact checks that input and
 * turns it into a ValidatedContact. ContactDto is richer than the input: it adds fields derived
 * from stored data, such as the calling code inferred from the phone, tags, lifecycle state and
 * the assigned profile. ContactQuery, ContactPage and the export input describe listing. The
 * custom field records give both each contact's values and the workspace's field definitions.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/strict_json.h"

// The records of the contact book as the command surface reads and writes them.
namespace contacts {

// Points at a definition by id; validate_contact checks the whole list with validate_custom_values
// and then keeps it unchanged.
struct ContactCustomValueInput {
  std::string field_definition_id;
  ojson value;  // any JSON value; null clears the field
};

// Repeats the definition's key, label and type next to the value, so a reader of a contact needs
// no second lookup.
struct ContactCustomValueDto {
  std::string field_definition_id;
  std::string field_key;
  std::string label;
  std::string field_type;
  ojson value;
};

// The fields shared by the create and the update input.
struct ContactInput {
  std::string first_name;
  std::string last_name;
  std::string display_name;
  // When this is false, or display_name is blank after trimming, the stored display name becomes
  // "first last". The flag itself is kept as given.
  bool display_name_custom = false;
  std::optional<std::string> company;
  std::optional<std::string> job_title;
  // A plain string here, but validation trims it and treats a blank value as no e-mail.
  std::string email;
  // Optional in the type, yet validation fails with "phone is required" when it is absent or
  // blank.
  std::optional<std::string> phone;
  std::optional<std::string> address;
  std::optional<std::string> postal_code;
  std::optional<std::string> country_name;
  // Must come together with country_name. It is uppercased before the two-letter check, so "de" is
  // stored as "DE".
  std::optional<std::string> country_code;
  std::optional<std::string> source_id;
  std::optional<std::string> preferred_language;
  // Paired with preferred_language in the same way, but lowercased.
  std::optional<std::string> language_code;
  // Must parse as YYYY-MM-DD and must not fall after the caller's today.
  std::optional<std::string> birthday;
  std::optional<std::string> customer_type;
  // Rejected when negative; zero is accepted.
  int64_t lifetime_value_minor = 0;
  // Trimmed and uppercased, then it must be exactly three letters A to Z.
  std::string currency_code;
  std::optional<std::string> tax_number;
  std::optional<std::string> notes;
  // Compared exactly, with no trimming: only "opted_in", "opted_out" and "unknown" pass.
  std::string consent_state;
  bool allow_duplicate = false;
  std::vector<ContactCustomValueInput> custom_fields;
};

using CreateContactInput = ContactInput;

// The id goes to validate_contact as existing_id, which lets the contact keep a lead source it
// already holds even when that source is archived.
struct UpdateContactInput {
  std::string id;
  ContactInput fields;
};

struct ContactDto {
  std::string id;
  std::string first_name;
  std::string last_name;
  std::string display_name;
  bool display_name_custom = false;
  std::optional<std::string> company;
  std::optional<std::string> job_title;
  std::optional<std::string> email;
  std::optional<std::string> address;
  std::optional<std::string> postal_code;
  std::optional<std::string> country_name;
  std::optional<std::string> country_code;  // two letters
  std::optional<std::string> phone;
  // Inferred from the normalized phone, not entered directly.
  std::optional<std::string> country_calling_code;
  std::optional<std::string> preferred_language;
  std::optional<std::string> language_code;
  std::optional<std::string> birthday;
  std::optional<std::string> customer_type;
  int64_t lifetime_value_minor = 0;
  std::string currency_code;
  std::optional<std::string> tax_number;
  std::optional<std::string> notes;
  bool is_incomplete = false;
  std::optional<std::string> telegram_username;
  std::optional<std::string> telegram_user_id;
  std::optional<int64_t> payment_terms_days;
  std::string consent_state;
  std::optional<int64_t> last_contacted_at;
  std::vector<std::string> tags;
  std::optional<std::string> source_id;
  std::optional<std::string> source_name;
  std::optional<std::string> assigned_profile_id;
  std::optional<std::string> assigned_profile_name;
  std::string lifecycle_state;
  std::vector<ContactCustomValueDto> custom_fields;
  int64_t created_at = 0;
  int64_t updated_at = 0;
};

struct ContactQuery {
  std::optional<std::string> search;
  std::optional<std::string> lifecycle_state;
  std::optional<std::string> consent_state;
  std::optional<std::string> country_calling_code;
  std::optional<std::string> source_id;
  std::optional<std::string> filter_field;
  std::optional<std::string> filter_value;
  std::optional<std::string> sort;
  // Only contacts that do not carry this tag (the tag dialog's list of contacts to add).
  std::optional<std::string> without_tag_id;
  // Only contacts that carry at least one of these tags (a campaign's audience picker).
  std::vector<std::string> tag_ids;
  // Only contacts in one of these consent states; when given, consent_state is not consulted.
  std::vector<std::string> consent_states;
  uint32_t page = 1;
  uint32_t page_size = 25;
};

struct ContactPage {
  std::vector<ContactDto> data;
  uint32_t page = 1;
  uint32_t page_size = 1;
  int64_t total = 0;
};

// The custom field operations reuse this record. There, contact_id holds a field definition's id,
// and deactivation and permanent deletion need confirmed to be true.
struct ContactActionInput {
  std::string contact_id;
  bool confirmed = false;
};

struct BulkContactActionInput {
  std::vector<std::string> contact_ids;
  std::string action;
  bool confirmed = false;
};

struct BulkActionResult {
  uint64_t affected = 0;
};

struct CustomFieldDefinitionDto {
  std::string id;
  std::string field_key;
  std::string label;
  std::string field_type;
  std::vector<std::string> options;
  int64_t sort_order = 0;
  bool is_active = true;
};

// With no id the definition is created; with an id it is updated. check_definition normalizes the
// key, label and type in place before anything is written.
struct SaveCustomFieldDefinitionInput {
  std::optional<std::string> id;
  std::string field_key;
  std::string label;
  std::string field_type;
  std::vector<std::string> options;
  int64_t sort_order = 0;
};

struct ExportContactsInput {
  ContactQuery query;
  std::vector<std::string> contact_ids;
  std::string format = "csv";
};

struct ContactExportResult {
  std::string file_name;
  uint64_t rows = 0;
  bool cancelled = false;
};

ojson to_json(const ContactCustomValueDto& v);
ojson to_json(const ContactDto& c);
ojson to_json(const ContactPage& p);
ojson to_json(const CustomFieldDefinitionDto& d);
ojson to_json(const BulkActionResult& r);
ojson to_json(const ContactExportResult& r);

}  // namespace contacts
