/*
 * Applies one reconciled contact-sync entry to the local contact book. apply_contact first finds
 * the local contact the entry belongs to: the given id if it names a contact, otherwise a match by
 * e-mail or phone. It then either soft-deletes that contact or writes the whole row with length
 * limits, followed by its phone, its custom variable values and an audit event. Everything runs
 * through guarded, in a transaction of its own or in the caller's.
 */
#include "application/contact_sync/apply_contact.h"

#include <nlohmann/json.hpp>

#include "application/audit/audit_writer.h"
#include "application/contact_sync/local_export.h"
#include "application/contact_sync/sync_values.h"
#include "application/contacts/contact_sync_writes.h"
#include "application/contacts/phone_number.h"
#include "application/contacts/text_rules.h"
#include "application/lead_capture/lead_source_lookup.h"
#include "common/unicode_text.h"
#include "common/uuid.h"
#include "infrastructure/database/database.h"

namespace contact_sync {
namespace {

// Maps an empty string to absent, so empty fields are stored as NULL.
std::optional<std::string> or_null(std::string v) {
  if (v.empty()) return std::nullopt;
  return v;
}

// Tries the display name, then first and last name joined by a space, then e-mail, then phone, and
// finally "Unnamed contact".
std::string display_name_of(const SyncContact& k) {
  if (!is_blank(k.display_name)) return limited(k.display_name, 160);
  std::string composed = trim_unicode(limited(k.first_name, 120) + " " + limited(k.last_name, 120));
  if (!composed.empty()) return limited(composed, 160);
  if (!k.email.empty()) return limited(k.email, 160);
  if (!k.phone.empty()) return limited(k.phone, 160);
  return "Unnamed contact";
}

void sync_phone(Connection& c, const std::string& id, const std::string& phone, int64_t now,
                imports::DeferredSearchIndex* search) {
  // The phone is cut to 40 characters first. A non-empty number that fails normalization fails the
  // whole entry, and an empty one leaves the normalized value absent.
  std::string cut = limited(phone, 40);
  std::optional<std::string> normalized;
  if (!cut.empty()) {
    auto n = contacts::normalize_phone(cut);
    if (!n) fail(n.error());
    normalized = *n;
  }
  // A number removed leaves the index through its trigger (removals are never
  // held back); a number added is indexed with the batch.
  auto inserted = contacts::replace_synced_phone(c, id, cut, normalized, now);
  // Only a newly inserted phone row is handed to the batch's search index.
  if (inserted && search) search->identifier_written(*inserted, std::nullopt);
}

void sync_variables(Connection& c, const std::string& id, const SyncVariables& vars, int64_t now) {
  // All of the contact's custom values are cleared first, so a variable missing from the entry
  // loses its value.
  contacts::clear_custom_values(c, id);
  for (const auto& [raw_key, v] : vars) {
    // A key that variable_key reduces to empty is skipped.
    std::string key = variable_key(raw_key);
    if (key.empty()) continue;
    std::string type = valid_variable_type(v.variable_type);
    // A blank label falls back to the key.
    std::string label = limited(is_blank(v.label) ? key : v.label, 120);
    std::string options = nlohmann::json(v.options).dump();
    std::string def_id;
    if (auto def = contacts::find_local_definition(c, key)) {
      // An existing local variable with the same key must have the same type. A mismatch fails the
      // entry with a conflict instead of changing the local type.
      if (def->field_type != type)
        fail(AppError::conflict("Contact Sync Variable " + key + " has type " + type + ", but the local Variable uses " +
                                def->field_type + "."));
      contacts::refresh_synced_definition(c, def->id, label, options);
      def_id = def->id;
    } else {
      def_id = contacts::create_synced_definition(c, key, label, type, options);
    }
    auto value = variable_json_value(v);
    if (!value) fail(value.error());
    contacts::upsert_custom_value(c, id, def_id, value->dump(), now);
  }
}

void insert_sync_audit(Connection& c, const char* event_type, const std::string& id, const SnapshotEntry& e,
                       int64_t now) {
  AuditEvent a;
  a.event_type = event_type;
  a.entity_type = "contact";
  a.entity_id = id;
  a.occurred_at = now;
  a.actor_type = "contact_sync";
  // The summary holds only the source application and the entry's state name.
  a.summary = nlohmann::json{{"sourceApp", e.source_app}, {"state", state_name(e.state)}};
  write_audit(c, a);
}

}  // namespace

Result<std::string> apply_contact(Connection& c, const std::optional<std::string>& local_id, const SnapshotEntry& e,
                                  int64_t now, imports::DeferredSearchIndex* search) {
  return guarded(c, [&](Connection& conn) -> std::string {
    // Inside the caller's transaction the entry is part of it (and undone with
    // it); a savepoint would make the search index flush at every entry.
    std::optional<Transaction> tx;
    // A transaction is opened only when the connection is in autocommit mode, meaning none is
    // open. Otherwise the writes join the caller's transaction and commit with it.
    if (sqlite3_get_autocommit(conn.raw())) tx.emplace(conn);
    bool given_exists = false;
    if (local_id) {
      // A failed lookup of the given id counts as no such contact, so the match falls back to
      // e-mail or phone.
      try {
        given_exists = contacts::contact_exists(conn, *local_id);
      } catch (const DbError&) {
        given_exists = false;
      }
    }
    const SyncContact& k = e.contact;
    // The e-mail or phone match only matters when the given local id names no
    // contact; for an entry we applied before, the lookup is spared.
    std::optional<std::string> target =
        given_exists ? local_id
                     : contacts::find_contact_by_email_or_phone(conn, trim_unicode_view(k.email), phone_key(k.phone));

    if (e.state == ContactState::Deleted) {
      // A deletion with no matching contact writes nothing. It returns the given id, or an empty
      // string when none was given.
      if (!target) return local_id.value_or("");  // nothing to delete, nothing written
      contacts::soft_delete_synced_contact(conn, *target, now);
      if (search) search->contact_written(*target);
      insert_sync_audit(conn, "contact.sync_deleted", *target, e, now);
      if (tx) tx->commit();
      return *target;
    }

    contacts::SyncedContactRow row;
    // With no target a fresh id is generated, so the entry creates a new contact.
    row.id = target ? *target : new_uuid_v7();
    row.first_name = limited(k.first_name, 120);
    row.last_name = limited(k.last_name, 120);
    row.display_name = display_name_of(k);
    row.display_name_custom = k.display_name_custom;
    row.company = or_null(limited(k.company, 160));
    row.job_title = or_null(limited(k.job_title, 120));
    // The e-mail is cut to 320 characters and its ASCII letters are lower-cased.
    row.email = or_null(contacts::ascii_lower(limited(k.email, 320)));
    row.address = or_null(limited(k.address, 240));
    row.postal_code = or_null(limited(k.postal_code, 32));
    row.country_name = or_null(limited(k.country_name, 100));
    row.country_iso_code = or_null(valid_two_letter(k.country_code));
    row.preferred_language = or_null(limited(k.language, 80));
    row.language_code = or_null(valid_two_letter(k.language_code));
    row.birthday = or_null(valid_birthday(k.birthday, now));
    std::string source = limited(k.lead_source, 120);
    // A non-empty lead source name is found or created, so the row can refer to its id.
    if (!source.empty()) row.source_id = lead_capture::find_or_create_source_by_name(conn, source, now);
    row.customer_type = or_null(limited(k.contact_type, 60));
    row.currency_code = valid_currency(k.currency_code);
    row.consent_state = wa_consent(k.consent);
    row.tax_number = or_null(limited(k.tax_number, 100));
    row.contact_notes = or_null(limited(k.notes, 10'000));
    // Archived entries get archived_at set to now. Active entries leave it unset.
    if (e.state == ContactState::Archived) row.archived_at = now;
    row.is_incomplete = incomplete_for_xlq(k);
    row.telegram_username = or_null(limited(k.telegram_username, 64));
    row.telegram_user_id = or_null(limited(k.telegram_user_id, 64));
    row.payment_terms_days = k.payment_terms_days;

    // The contact row is written first, then the phone and variables are written against row.id.
    contacts::write_synced_contact(conn, row, now);
    if (search) search->contact_written(row.id);
    sync_phone(conn, row.id, k.phone, now, search);
    sync_variables(conn, row.id, k.variables, now);
    insert_sync_audit(conn, e.state == ContactState::Archived ? "contact.sync_archived" : "contact.sync_applied", row.id,
                      e, now);
    // Commits only a transaction opened here. When the caller's transaction is in use, the caller
    // commits it.
    if (tx) tx->commit();
    return row.id;
  });
}

}  // namespace contact_sync
