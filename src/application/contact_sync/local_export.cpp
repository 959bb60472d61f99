/*
 * Reads the SQLite contact book and turns each contacts row into a LocalContact, attaching its
 * custom-field variables, then hands it to a callback. Field definitions are loaded once into a
 * map keyed by definition id. One prepared values statement is reset and rebound for each contact.
 * local_book_version combines the connection, the file and SQLite's change counters into a text,
 * so a caller can tell whether a new export could differ. incomplete_for_xlq judges contacts that
 * arrive from a snapshot.
 */
#include "application/contact_sync/local_export.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "application/contact_sync/sync_values.h"
#include "application/contacts/phone_number.h"
#include "common/unicode_text.h"

namespace contact_sync {
namespace {

// A custom-field definition as read: key names the entry in SyncContact::variables, and label,
// type and options are copied into every SyncVariable of that definition.
struct Definition {
  std::string key, label, type;
  std::vector<std::string> options;
};

// Anything but a JSON array of strings gives an empty list, so one bad element drops every option:
// ["a",1] gives {}.
std::vector<std::string> options_of(const std::string& text) {
  std::vector<std::string> out;
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_array()) return out;
  for (const auto& e : j) {
    if (!e.is_string()) return {};
    out.push_back(e.get<std::string>());
  }
  return out;
}

std::string value_text(const std::string& stored) {
  // Most stored values are plain JSON strings ("gold"): their text is the
  // bytes between the quotes when they are printable ASCII with no escape.
  if (stored.size() >= 2 && stored.front() == '"' && stored.back() == '"' &&
      stored.find_first_of("\\\"", 1) == stored.size() - 1) {
    // Control bytes (below 0x20) and non-ASCII bytes send the value to the full parse below.
    bool plain = true;
    for (size_t k = 1; k + 1 < stored.size() && plain; ++k) {
      unsigned char ch = static_cast<unsigned char>(stored[k]);
      plain = ch >= 0x20 && ch < 0x80;
    }
    if (plain) return stored.substr(1, stored.size() - 2);
  }
  // Fallback: JSON strings come back unescaped, other JSON (numbers, objects) is dumped again in
  // compact form, and text that does not parse is returned unchanged.
  auto j = nlohmann::json::parse(stored, nullptr, false);
  if (j.is_discarded()) return stored;
  if (j.is_string()) return j.get<std::string>();
  return j.dump();
}

// True when each of the first n columns of the current row is stored as TEXT; callers skip rows
// with a NULL or numeric column instead of converting them.
bool all_text(Statement& st, int n) {
  for (int k = 0; k < n; ++k)
    if (sqlite3_column_type(st.raw(), k) != SQLITE_TEXT) return false;
  return true;
}

}  // namespace

void export_local(Connection& c, const std::function<void(LocalContact&&)>& each) {
  std::unordered_map<std::string, Definition> defs;
  try {
    auto st = c.prepare("SELECT id,field_key,label,field_type,options_json FROM contact_custom_field_definitions");
    while (st.step()) {
      // Rows with a NULL or non-text column are skipped; for a repeated id, emplace keeps the
      // first row.
      if (!all_text(st, 5)) continue;
      defs.emplace(st.text(0), Definition{st.text(1), st.text(2), st.text(3), options_of(st.text(4))});
    }
  } catch (const DbError&) {
    // An unreadable definition list publishes contacts without those variables.
  }
  // Prepared once and reused for every contact (reset and rebound at each row).
  auto values = c.prepare("SELECT field_definition_id,value_json FROM contact_custom_field_values WHERE contact_id=?1");
  // NULL text columns come back as '' through COALESCE. Phone is the primary phone identifier,
  // else the oldest one. Email is trimmed and lowercased. Columns 4, 22 to 24 and 27 are read as
  // integers or tested for NULL; consent_state (19) is not coalesced, so it must be text.
  auto st = c.prepare(
      "SELECT c.id,c.first_name,c.last_name,c.display_name,c.display_name_custom,lower(trim(COALESCE(c.email,''))),"
      "COALESCE((SELECT normalized_value FROM contact_identifiers i WHERE i.contact_id=c.id AND "
      "i.identifier_type='phone' ORDER BY i.is_primary DESC,i.created_at LIMIT 1),''),"
      "COALESCE(c.address,''),COALESCE(c.postal_code,''),COALESCE(c.country_name,''),COALESCE(c.country_iso_code,''),"
      "COALESCE(c.company,''),COALESCE(c.job_title,''),COALESCE(c.birthday,''),COALESCE(c.preferred_language,''),"
      "COALESCE(c.language_code,''),COALESCE(c.currency_code,''),COALESCE(c.tax_number,''),"
      "COALESCE((SELECT name FROM lead_sources s WHERE s.id=c.source_id),''),c.consent_state,"
      "COALESCE(c.contact_notes,''),COALESCE(c.customer_type,''),c.archived_at,c.deleted_at,c.is_incomplete,"
      "COALESCE(c.portable_telegram_username,''),COALESCE(c.portable_telegram_user_id,''),"
      "c.portable_payment_terms_days FROM contacts c");
  // A non-text column throws DbError, which is not caught here and ends the whole export, unlike
  // definition and value rows, which are skipped.
  auto text = [&](int col) {
    if (sqlite3_column_type(st.raw(), col) != SQLITE_TEXT) throw DbError(SQLITE_MISMATCH, "contact column is not text");
    return st.text(col);
  };
  while (st.step()) {
    LocalContact lc;
    lc.id = text(0);
    SyncContact& k = lc.contact;
    // The statement still holds the previous contact's rows; SQLite takes new bindings only after
    // a reset.
    values.reset();
    values.bind(1, lc.id);
    try {
      while (values.step()) {
        if (!all_text(values, 2)) continue;
        auto d = defs.find(values.text(0));
        if (d == defs.end()) continue;
        // Two definitions sharing one field_key collapse into one variable, and the value read
        // last wins.
        k.variables[d->second.key] = SyncVariable{d->second.label, d->second.type, d->second.options, value_text(values.text(1))};
      }
    } catch (const DbError&) {
      // A failing value read publishes the values read so far.
    }
    // deleted_at wins over archived_at: a row with both set is Deleted.
    lc.state = !st.is_null(23) ? ContactState::Deleted : !st.is_null(22) ? ContactState::Archived : ContactState::Active;
    k.first_name = text(1);
    k.last_name = text(2);
    k.display_name = text(3);
    k.display_name_custom = st.i64(4) != 0;
    k.email = text(5);
    k.phone = text(6);
    k.address = text(7);
    k.postal_code = text(8);
    k.country_name = text(9);
    k.country_code = text(10);
    k.company = text(11);
    k.job_title = text(12);
    k.birthday = text(13);
    k.language = text(14);
    k.language_code = text(15);
    k.currency_code = text(16);
    k.tax_number = text(17);
    k.lead_source = text(18);
    k.consent = canonical_consent(text(19));
    k.notes = text(20);
    k.contact_type = text(21);
    k.is_incomplete = st.i64(24) != 0;
    k.telegram_username = text(25);
    k.telegram_user_id = text(26);
    k.payment_terms_days = st.opt_i64(27);
    // lc is moved out; it is rebuilt for the next row.
    each(std::move(lc));
  }
}

// Connection pointer, device and inode tell connections and files apart. total_changes64 counts
// rows changed by this connection, data_version changes when another connection commits, and
// schema_version changes with the schema.
std::string local_book_version(Connection& c) {
  sqlite3* db = c.raw();
  const char* file = sqlite3_db_filename(db, "main");
  struct stat st {};
  // In-memory and temporary databases have no file name, so they give "".
  if (!file || !*file || ::stat(file, &st) != 0) return "";
  // Enough for a pointer, five 20-digit numbers and five colons (about 130 characters).
  char buf[160];
  std::snprintf(buf, sizeof buf, "%p:%llu:%llu:%lld:%lld:%lld", static_cast<void*>(db),
                static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                static_cast<long long>(sqlite3_total_changes64(db)),
                static_cast<long long>(c.scalar_cached("PRAGMA main.data_version")),
                static_cast<long long>(c.scalar_cached("PRAGMA main.schema_version")));
  return buf;
}

bool incomplete_for_xlq(const SyncContact& c) {
  // Incomplete when flagged, when either name is blank, or when the phone does not normalize.
  return c.is_incomplete || is_blank(c.first_name) || is_blank(c.last_name) || !contacts::normalize_phone(c.phone);
}

}  // namespace contact_sync
