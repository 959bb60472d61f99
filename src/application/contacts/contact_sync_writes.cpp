#include "application/contacts/contact_sync_writes.h"

#include "common/uuid.h"

namespace contacts {

bool contact_exists(Connection& c, const std::string& id) {
  return c.scalar("SELECT EXISTS(SELECT 1 FROM contacts WHERE id=?1)", id) != 0;
}

std::optional<std::string> find_contact_by_email_or_phone(Connection& c, std::string_view email,
                                                          std::string_view phone_key) {
  // Each branch is served by an index: the e-mail one per workspace (a NULL
  // e-mail never equals the non-empty text asked for), the phone one by the
  // identifier's normalised value.
  auto st = c.prepare(
      "SELECT id FROM ("
      " SELECT c.id, c.updated_at FROM contacts c WHERE ?1<>'' AND c.workspace_id IN (SELECT id FROM workspaces)"
      "  AND lower(trim(c.email))=lower(trim(?1))"
      " UNION"
      " SELECT c.id, c.updated_at FROM contact_identifiers i JOIN contacts c ON c.id=i.contact_id"
      "  WHERE ?2<>'' AND i.normalized_value=?2 AND i.identifier_type='phone'"
      ") ORDER BY updated_at DESC LIMIT 1");
  std::string trimmed_email(email);
  st.bind_all(trimmed_email, std::string(phone_key));
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

void soft_delete_synced_contact(Connection& c, const std::string& id, int64_t now) {
  c.execute("UPDATE contacts SET deleted_at=?1,archived_at=NULL,updated_at=?1 WHERE id=?2", now, id);
}

void write_synced_contact(Connection& c, const SyncedContactRow& r, bool exists, int64_t now) {
  if (exists) {
    auto st = c.prepare(
        "UPDATE contacts SET first_name=?2,last_name=?3,display_name=?4,display_name_custom=?5,company=?6,"
        "job_title=?7,email=?8,address=?9,postal_code=?10,country_name=?11,country_iso_code=?12,"
        "preferred_language=?13,language_code=?14,birthday=?15,source_id=?16,customer_type=?17,currency_code=?18,"
        "consent_state=?19,tax_number=?20,contact_notes=?21,updated_at=?22,archived_at=?23,deleted_at=NULL,"
        "is_incomplete=?24,portable_telegram_username=?25,portable_telegram_user_id=?26,"
        "portable_payment_terms_days=?27 WHERE id=?1");
    st.bind_all(r.id, r.first_name, r.last_name, r.display_name, r.display_name_custom, r.company, r.job_title,
                r.email, r.address, r.postal_code, r.country_name, r.country_iso_code, r.preferred_language,
                r.language_code, r.birthday, r.source_id, r.customer_type, r.currency_code, r.consent_state,
                r.tax_number, r.contact_notes, now, r.archived_at, r.is_incomplete, r.telegram_username,
                r.telegram_user_id, r.payment_terms_days);
    st.run();
    return;
  }
  auto st = c.prepare(
      "INSERT INTO contacts(id,workspace_id,first_name,last_name,display_name,display_name_custom,company,"
      "job_title,email,address,postal_code,country_name,country_iso_code,preferred_language,language_code,"
      "birthday,source_id,customer_type,currency_code,consent_state,tax_number,contact_notes,created_at,"
      "updated_at,archived_at,is_incomplete,portable_telegram_username,portable_telegram_user_id,"
      "portable_payment_terms_days) VALUES(?1,'local',?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,"
      "?18,?19,?20,?21,?22,?22,?23,?24,?25,?26,?27)");
  st.bind_all(r.id, r.first_name, r.last_name, r.display_name, r.display_name_custom, r.company, r.job_title, r.email,
              r.address, r.postal_code, r.country_name, r.country_iso_code, r.preferred_language, r.language_code,
              r.birthday, r.source_id, r.customer_type, r.currency_code, r.consent_state, r.tax_number,
              r.contact_notes, now, r.archived_at, r.is_incomplete, r.telegram_username, r.telegram_user_id,
              r.payment_terms_days);
  st.run();
}

void replace_synced_phone(Connection& c, const std::string& contact_id, const std::string& raw,
                          const std::optional<std::string>& normalized, int64_t now) {
  c.execute("DELETE FROM contact_identifiers WHERE contact_id=?1 AND identifier_type='phone'", contact_id);
  if (!normalized) return;
  c.execute(
      "INSERT INTO contact_identifiers(id,contact_id,identifier_type,raw_value,normalized_value,is_primary,created_at)"
      " VALUES(?1,?2,'phone',?3,?4,1,?5)",
      new_uuid_v7(), contact_id, raw, *normalized, now);
}

void clear_custom_values(Connection& c, const std::string& contact_id) {
  c.execute("DELETE FROM contact_custom_field_values WHERE contact_id=?1", contact_id);
}

std::optional<DefinitionRef> find_local_definition(Connection& c, const std::string& field_key) {
  auto st = c.prepare("SELECT id,field_type FROM contact_custom_field_definitions WHERE workspace_id='local' AND field_key=?1");
  st.bind_all(field_key);
  if (!st.step()) return std::nullopt;
  return DefinitionRef{st.text(0), st.text(1)};
}

void refresh_synced_definition(Connection& c, const std::string& id, const std::string& label,
                               const std::string& options_json) {
  c.execute("UPDATE contact_custom_field_definitions SET label=?1,options_json=?2,is_active=1 WHERE id=?3", label,
            options_json, id);
}

std::string create_synced_definition(Connection& c, const std::string& field_key, const std::string& label,
                                     const std::string& field_type, const std::string& options_json) {
  std::string id = new_uuid_v7();
  c.execute(
      "INSERT INTO contact_custom_field_definitions(id,workspace_id,field_key,label,field_type,options_json,"
      "validation_json,sort_order,is_active) VALUES(?1,'local',?2,?3,?4,?5,'{}',0,1)",
      id, field_key, label, field_type, options_json);
  return id;
}

void upsert_custom_value(Connection& c, const std::string& contact_id, const std::string& definition_id,
                         const std::string& value_json, int64_t now) {
  c.execute(
      "INSERT INTO contact_custom_field_values(contact_id,field_definition_id,value_json,updated_at) "
      "VALUES(?1,?2,?3,?4) ON CONFLICT(contact_id,field_definition_id) DO UPDATE SET "
      "value_json=excluded.value_json,updated_at=excluded.updated_at",
      contact_id, definition_id, value_json, now);
}

}  // namespace contacts
