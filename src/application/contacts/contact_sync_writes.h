#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "infrastructure/database/sqlite.h"

// The contact book's writes on behalf of contact sync: a synced record is
// written as the sibling application published it, without the editing rules
// of the contact form. All run inside the caller's transaction and throw DbError.
namespace contacts {

// Column values of a contact written from a sync entry (empty optional = NULL).
struct SyncedContactRow {
  std::string id;
  std::string first_name, last_name, display_name;
  bool display_name_custom = false;
  std::optional<std::string> company, job_title, email, address, postal_code, country_name, country_iso_code,
      preferred_language, language_code, birthday, source_id, customer_type, tax_number, contact_notes,
      telegram_username, telegram_user_id;
  std::string currency_code, consent_state;
  std::optional<int64_t> archived_at;
  bool is_incomplete = false;
  std::optional<int64_t> payment_terms_days;
};

bool contact_exists(Connection& c, const std::string& id);
// The contact (any workspace or state) with this e-mail (trimmed, ASCII case
// ignored; skipped when empty) or this phone key (skipped when empty); the
// most recently updated one when several match.
std::optional<std::string> find_contact_by_email_or_phone(Connection& c, std::string_view email,
                                                          std::string_view phone_key);
void soft_delete_synced_contact(Connection& c, const std::string& id, int64_t now);
// Inserts the row, or brings every synced column of an existing one to the
// row's values (and clears its deletion); true when the contact existed.
bool write_synced_contact(Connection& c, const SyncedContactRow& row, int64_t now);
// Leaves exactly the given phone (or none) on the contact.
// Gives the rowid of the identifier it inserted, if it inserted one.
std::optional<int64_t> replace_synced_phone(Connection& c, const std::string& contact_id, const std::string& raw,
                          const std::optional<std::string>& normalized, int64_t now);

void clear_custom_values(Connection& c, const std::string& contact_id);
struct DefinitionRef {
  std::string id;
  std::string field_type;
};
std::optional<DefinitionRef> find_local_definition(Connection& c, const std::string& field_key);
void refresh_synced_definition(Connection& c, const std::string& id, const std::string& label,
                               const std::string& options_json);
std::string create_synced_definition(Connection& c, const std::string& field_key, const std::string& label,
                                     const std::string& field_type, const std::string& options_json);
void upsert_custom_value(Connection& c, const std::string& contact_id, const std::string& definition_id,
                         const std::string& value_json, int64_t now);

}  // namespace contacts
