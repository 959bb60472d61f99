#include "application/contacts/contact_sync_writes.h"

#include <vector>

#include "common/uuid.h"

namespace contacts {

bool contact_exists(Connection& c, const std::string& id) {
  return c.scalar_cached("SELECT EXISTS(SELECT 1 FROM contacts WHERE id=?1)", id) != 0;
}

std::optional<std::string> find_contact_by_email_or_phone(Connection& c, std::string_view email,
                                                          std::string_view phone_key) {
  // Each branch is served by an index: the e-mail one per workspace (a NULL
  // e-mail never equals the non-empty text asked for), the phone one by the
  // identifier's normalised value. Both are named, and the phone branch's
  // join order fixed: statistics sampled from an index's first entries (the
  // contacts without an e-mail, which sort first) rate the e-mail index as
  // useless, and the planner then scans every contact for every entry of a
  // sync pass.
  auto st = c.cached(
      "SELECT id FROM ("
      " SELECT c.id, c.updated_at FROM contacts c INDEXED BY idx_contacts_email_normalized"
      "  WHERE ?1<>'' AND c.workspace_id IN (SELECT id FROM workspaces) AND lower(trim(c.email))=lower(trim(?1))"
      " UNION"
      " SELECT c.id, c.updated_at FROM contact_identifiers i INDEXED BY idx_contact_identifiers_normalized_contact"
      "  CROSS JOIN contacts c ON c.id=i.contact_id"
      "  WHERE ?2<>'' AND i.normalized_value=?2 AND i.identifier_type='phone'"
      ") ORDER BY updated_at DESC LIMIT 1");
  st.bind_all(email, phone_key);
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

void soft_delete_synced_contact(Connection& c, const std::string& id, int64_t now) {
  c.execute_cached("UPDATE contacts SET deleted_at=?1,archived_at=NULL,updated_at=?1 WHERE id=?2", now, id);
}

namespace {

// One column of a synced contact row with the value it is to hold.
struct ColumnValue {
  const char* name;
  enum Kind { Null, Int, Text } kind;
  int64_t i = 0;
  std::string_view t;
};

ColumnValue text_or_null(const char* name, const std::optional<std::string>& v) {
  return v ? ColumnValue{name, ColumnValue::Text, 0, *v} : ColumnValue{name, ColumnValue::Null};
}
ColumnValue int_or_null(const char* name, const std::optional<int64_t>& v) {
  return v ? ColumnValue{name, ColumnValue::Int, *v} : ColumnValue{name, ColumnValue::Null};
}

// The synced columns in the order of the contact-read statement below.
std::vector<ColumnValue> synced_columns(const SyncedContactRow& r) {
  return {{"first_name", ColumnValue::Text, 0, r.first_name},
          {"last_name", ColumnValue::Text, 0, r.last_name},
          {"display_name", ColumnValue::Text, 0, r.display_name},
          {"display_name_custom", ColumnValue::Int, r.display_name_custom ? 1 : 0},
          text_or_null("company", r.company),
          text_or_null("job_title", r.job_title),
          text_or_null("email", r.email),
          text_or_null("address", r.address),
          text_or_null("postal_code", r.postal_code),
          text_or_null("country_name", r.country_name),
          text_or_null("country_iso_code", r.country_iso_code),
          text_or_null("preferred_language", r.preferred_language),
          text_or_null("language_code", r.language_code),
          text_or_null("birthday", r.birthday),
          text_or_null("source_id", r.source_id),
          text_or_null("customer_type", r.customer_type),
          {"currency_code", ColumnValue::Text, 0, r.currency_code},
          {"consent_state", ColumnValue::Text, 0, r.consent_state},
          text_or_null("tax_number", r.tax_number),
          text_or_null("contact_notes", r.contact_notes),
          int_or_null("archived_at", r.archived_at),
          {"deleted_at", ColumnValue::Null},
          {"is_incomplete", ColumnValue::Int, r.is_incomplete ? 1 : 0},
          text_or_null("portable_telegram_username", r.telegram_username),
          text_or_null("portable_telegram_user_id", r.telegram_user_id),
          int_or_null("portable_payment_terms_days", r.payment_terms_days)};
}

bool holds(Statement& st, int col, const ColumnValue& v) {
  int type = sqlite3_column_type(st.raw(), col);
  switch (v.kind) {
    case ColumnValue::Null: return type == SQLITE_NULL;
    case ColumnValue::Int: return type == SQLITE_INTEGER && st.i64(col) == v.i;
    case ColumnValue::Text: return type == SQLITE_TEXT && st.text_view(col) == v.t;
  }
  return false;
}

void bind(Statement& st, int index, const ColumnValue& v) {
  switch (v.kind) {
    case ColumnValue::Null: st.bind(index, nullptr); break;
    case ColumnValue::Int: st.bind(index, v.i); break;
    case ColumnValue::Text: st.bind(index, v.t); break;
  }
}

}  // namespace

bool write_synced_contact(Connection& c, const SyncedContactRow& r, int64_t now) {
  std::vector<ColumnValue> columns = synced_columns(r);
  // An existing row is updated in the columns whose value differs only (and
  // updated_at): the row ends the same as after writing every column, but an
  // index over unchanged columns is not rewritten, so applying an entry that
  // changes a company costs a few index pages instead of all of them.
  std::vector<const ColumnValue*> changed;
  bool exists = false;
  {
    auto current = c.cached(
        "SELECT first_name,last_name,display_name,display_name_custom,company,job_title,email,address,postal_code,"
        "country_name,country_iso_code,preferred_language,language_code,birthday,source_id,customer_type,"
        "currency_code,consent_state,tax_number,contact_notes,archived_at,deleted_at,is_incomplete,"
        "portable_telegram_username,portable_telegram_user_id,portable_payment_terms_days FROM contacts WHERE id=?1");
    current.bind(1, r.id);
    if (current.step()) {
      exists = true;
      for (size_t k = 0; k < columns.size(); ++k)
        if (!holds(current, static_cast<int>(k), columns[k])) changed.push_back(&columns[k]);
    }
  }
  if (exists) {
    std::string sql = "UPDATE contacts SET updated_at=?2";
    for (size_t k = 0; k < changed.size(); ++k) {
      sql += ',';
      sql += changed[k]->name;
      sql += "=?" + std::to_string(k + 3);
    }
    sql += " WHERE id=?1";
    auto st = c.cached(sql);
    st.bind(1, r.id);
    st.bind(2, now);
    for (size_t k = 0; k < changed.size(); ++k) bind(st, static_cast<int>(k + 3), *changed[k]);
    st.run();
    return true;
  }
  auto st = c.cached(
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
  return false;
}

std::optional<int64_t> replace_synced_phone(Connection& c, const std::string& contact_id, const std::string& raw,
                          const std::optional<std::string>& normalized, int64_t now) {
  if (normalized) {
    // A contact that already holds exactly this number as its only phone gets
    // that row rewritten in place as the fresh identifier (new id, primary,
    // created now, no account or country): the same row as deleting and
    // inserting would leave, without touching the phone search index, whose
    // entry for the unchanged number stays valid.
    std::optional<int64_t> only;
    int phones = 0;
    {
      auto st = c.cached(
          "SELECT rowid,raw_value,normalized_value FROM contact_identifiers WHERE contact_id=?1 AND "
          "identifier_type='phone'");
      st.bind(1, contact_id);
      while (phones < 2 && st.step()) {
        ++phones;
        if (st.text_view(1) == raw && st.text_view(2) == *normalized) only = st.i64(0);
      }
    }
    if (phones == 1 && only) {
      c.execute_cached(
          "UPDATE contact_identifiers SET id=?1,account_id=NULL,is_primary=1,country_code=NULL,created_at=?2 "
          "WHERE rowid=?3",
          new_uuid_v7(), now, *only);
      return std::nullopt;
    }
  }
  c.execute_cached("DELETE FROM contact_identifiers WHERE contact_id=?1 AND identifier_type='phone'", contact_id);
  if (!normalized) return std::nullopt;
  c.execute_cached(
      "INSERT INTO contact_identifiers(id,contact_id,identifier_type,raw_value,normalized_value,is_primary,created_at)"
      " VALUES(?1,?2,'phone',?3,?4,1,?5)",
      new_uuid_v7(), contact_id, raw, *normalized, now);
  return sqlite3_last_insert_rowid(c.raw());
}

void clear_custom_values(Connection& c, const std::string& contact_id) {
  c.execute_cached("DELETE FROM contact_custom_field_values WHERE contact_id=?1", contact_id);
}

std::optional<DefinitionRef> find_local_definition(Connection& c, const std::string& field_key) {
  auto st = c.cached("SELECT id,field_type FROM contact_custom_field_definitions WHERE workspace_id='local' AND field_key=?1");
  st.bind_all(field_key);
  if (!st.step()) return std::nullopt;
  return DefinitionRef{st.text(0), st.text(1)};
}

void refresh_synced_definition(Connection& c, const std::string& id, const std::string& label,
                               const std::string& options_json) {
  c.execute_cached("UPDATE contact_custom_field_definitions SET label=?1,options_json=?2,is_active=1 WHERE id=?3", label,
            options_json, id);
}

std::string create_synced_definition(Connection& c, const std::string& field_key, const std::string& label,
                                     const std::string& field_type, const std::string& options_json) {
  std::string id = new_uuid_v7();
  c.execute_cached(
      "INSERT INTO contact_custom_field_definitions(id,workspace_id,field_key,label,field_type,options_json,"
      "validation_json,sort_order,is_active) VALUES(?1,'local',?2,?3,?4,?5,'{}',0,1)",
      id, field_key, label, field_type, options_json);
  return id;
}

void upsert_custom_value(Connection& c, const std::string& contact_id, const std::string& definition_id,
                         const std::string& value_json, int64_t now) {
  c.execute_cached(
      "INSERT INTO contact_custom_field_values(contact_id,field_definition_id,value_json,updated_at) "
      "VALUES(?1,?2,?3,?4) ON CONFLICT(contact_id,field_definition_id) DO UPDATE SET "
      "value_json=excluded.value_json,updated_at=excluded.updated_at",
      contact_id, definition_id, value_json, now);
}

}  // namespace contacts
