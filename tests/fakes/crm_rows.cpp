/*
 * Writes contact-book rows straight into the database, with a fixed 'local' workspace and fixed
 * account values, bypassing the contact services.
 */
#include "crm_rows.h"

void insert_contact(Connection& c, const ContactRow& r) {
  // created_at and updated_at both take r.at. archived_at and deleted_at take r.at only when their
  // flags are set, and are NULL otherwise.
  c.execute(
      "INSERT INTO contacts(id, workspace_id, display_name, company, consent_state, created_at, updated_at, "
      "archived_at, deleted_at) VALUES(?1, 'local', ?2, ?3, ?4, ?5, ?5, ?6, ?7)",
      r.id, r.display_name, r.company, r.consent_state, r.at, r.archived ? std::optional<int64_t>(r.at) : std::nullopt,
      r.trashed ? std::optional<int64_t>(r.at) : std::nullopt);
}

void insert_phone(Connection& c, const std::string& id, const std::string& contact_id, const std::string& raw,
                  bool primary, int64_t created_at) {
  // normalized_value is "+" followed by the row id and is not derived from raw; for example, id
  // "601" stores "+601".
  c.execute(
      "INSERT INTO contact_identifiers(id, contact_id, identifier_type, raw_value, normalized_value, is_primary, "
      "created_at) VALUES(?1, ?2, 'phone', ?3, ?4, ?5, ?6)",
      id, contact_id, raw, "+" + id, primary, created_at);
}

void insert_account(Connection& c, const std::string& id, int64_t at) {
  c.execute(
      "INSERT INTO messaging_accounts(id, workspace_id, display_name, transport_type, connection_state, created_at, "
      "updated_at) VALUES(?1, 'local', 'Main line', 'meta_cloud', 'connected', ?2, ?2)",
      id, at);
}
