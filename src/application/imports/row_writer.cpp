/*
 * Writes one prepared import row into the contact tables and returns the contact's id. A row whose
 * status is "existing" updates the matched contact, writing only the columns whose value changes;
 * any other row creates a contact after checking again that no live contact now holds its phone or
 * e-mail. The contact is written first, because the primary phone identifier, the tag links, the
 * custom field values, the optional note and the audit entry all refer to its id. The deferred
 * search index is told of each contact and identifier written, and convert_custom_value turns a
 * cell's text into the JSON stored for a custom field.
 */
#include "application/imports/row_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

#include "application/contacts/custom_values.h"
#include "common/text_rules.h"
#include "application/imports/import_service.h"
#include "common/unicode_text.h"
#include "common/uuid.h"

namespace imports {

namespace {

// The currency of a new contact whose row names none.
constexpr const char* kDefaultCurrency = "MYR";

// An absent or blank lead source yields the fixed "source-import" id; otherwise the trimmed name
// is matched without regard to case, so " Facebook " reuses a stored "facebook", and an unknown
// name gets a new source.
std::string resolve_lead_source(StatementCache& c, const NormalizedImportRow& row, int64_t now) {
  if (!row.lead_source || is_blank(*row.lead_source)) return "source-import";
  std::string name = trim_unicode(*row.lead_source);
  // min(id) is the first id in id order without sorting the matches in a temporary b-tree.
  if (auto id = c.text("SELECT min(id) FROM lead_sources WHERE workspace_id='local' AND name=?1 COLLATE NOCASE",
                       name))
    return *id;
  // The new source is stored under the trimmed name, so later rows naming it in any case find this
  // one.
  std::string id = new_uuid_v7();
  c.execute("INSERT INTO lead_sources(id,workspace_id,name,is_builtin,created_at) VALUES(?1,'local',?2,0,?3)", id, name,
            now);
  return id;
}

// A new contact is archived or deleted as of now only when the row's lifecycle state says so;
// every other state leaves both timestamps NULL.
std::optional<int64_t> archived_at_for_new(const NormalizedImportRow& r, int64_t now) {
  return r.lifecycle_state == "archived" ? std::optional<int64_t>(now) : std::nullopt;
}
std::optional<int64_t> deleted_at_for_new(const NormalizedImportRow& r, int64_t now) {
  return r.lifecycle_state == "deleted" ? std::optional<int64_t>(now) : std::nullopt;
}

// SQLite's trim(): spaces only, as the completeness rule reads the stored names.
bool blank_for_sql(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// Completeness uses blank_for_sql, which ignores spaces only: a first name of a single tab counts
// as present, while one of three spaces counts as blank.
std::string insert_contact(StatementCache& c, const NormalizedImportRow& r, const std::string& source_id, int64_t now) {
  std::string id = new_uuid_v7();
  // The completeness rule applied up front: a new contact has a phone
  // identifier exactly when the row has a phone, so no second write is needed.
  bool incomplete = r.is_incomplete || blank_for_sql(r.first_name) || blank_for_sql(r.last_name) || r.phone.empty();
  // ?12 is bound to both created_at and updated_at, lifetime_value_minor starts at 0, and a row
  // without a currency or consent gets the default currency and "unknown".
  c.execute(
      "INSERT INTO contacts(id,workspace_id,first_name,last_name,display_name,display_name_custom,company,job_title,"
      "email,country_code,lifetime_value_minor,currency_code,consent_state,created_at,updated_at,address,postal_code,"
      "country_name,country_iso_code,birthday,preferred_language,language_code,tax_number,contact_notes,source_id,"
      "customer_type,portable_telegram_username,portable_telegram_user_id,portable_payment_terms_days,archived_at,"
      "deleted_at,is_incomplete) VALUES(?1,'local',?2,?3,?4,?5,?6,?7,?8,?9,0,?10,?11,?12,?12,?13,?14,?15,?16,?17,?18,"
      "?19,?20,?21,?22,?23,?24,?25,?26,?27,?28,?29)",
      id, r.first_name, r.last_name, r.display_name, r.display_name_custom, r.company, r.job_title, r.email,
      r.country_calling_code, r.currency_code.value_or(kDefaultCurrency), r.consent_state.value_or("unknown"), now,
      r.address, r.postcode, r.country_name,
      r.country_code, r.birthday, r.language_name, r.language_code, r.tax_number, r.note, source_id, r.contact_type,
      r.telegram_username, r.telegram_user_id, r.payment_terms_days, archived_at_for_new(r, now),
      deleted_at_for_new(r, now), incomplete);
  return id;
}

// A column value as stored or as the update would write it.
struct StoredValue {
  // Other stands for any column type not read here, such as REAL or BLOB.
  enum Kind { Null, Int, Text, Other } kind = Null;
  int64_t i = 0;
  std::string t;
  bool operator==(const StoredValue& o) const {
    // An Other value equals nothing, not even another Other, and an Int compares only i and a Text
    // only t.
    return kind == o.kind && kind != Other && (kind != Int || i == o.i) && (kind != Text || t == o.t);
  }
};

// Maps the SQLite storage type of the column to a StoredValue, copying the integer or the text.
StoredValue stored(Statement& st, int col) {
  switch (sqlite3_column_type(st.raw(), col)) {
    case SQLITE_NULL: return {};
    case SQLITE_INTEGER: return {StoredValue::Int, st.i64(col), {}};
    case SQLITE_TEXT: return {StoredValue::Text, 0, st.text(col)};
    default: return {StoredValue::Other, 0, {}};
  }
}
StoredValue text_value(const std::string& v) { return {StoredValue::Text, 0, v}; }
StoredValue int_value(int64_t v) { return {StoredValue::Int, v, {}}; }

// The existing contact by the column rules, completeness included (it reads the
// names as they will be stored, and a phone identifier that either exists or is
// about to be written for the row's phone). Only the columns whose value
// changes are written, with updated_at: the row ends exactly as if every column
// had been set, but an index over unchanged columns is not rewritten.
void update_contact(StatementCache& c, const std::string& id, const NormalizedImportRow& r,
                    const std::string& source_id, int64_t now) {
  // The position of each name is the index used by the assignments below and by the SELECT list,
  // from 0 first_name to 25 is_incomplete; the SELECT adds one more column, read at kCount.
  static const char* const kColumns[] = {"first_name",
                                         "last_name",
                                         "display_name",
                                         "display_name_custom",
                                         "company",
                                         "job_title",
                                         "email",
                                         "currency_code",
                                         "consent_state",
                                         "address",
                                         "postal_code",
                                         "country_name",
                                         "country_iso_code",
                                         "birthday",
                                         "preferred_language",
                                         "language_code",
                                         "tax_number",
                                         "contact_notes",
                                         "source_id",
                                         "customer_type",
                                         "portable_telegram_username",
                                         "portable_telegram_user_id",
                                         "portable_payment_terms_days",
                                         "archived_at",
                                         "deleted_at",
                                         "is_incomplete"};
  constexpr size_t kCount = std::size(kColumns);
  std::vector<StoredValue> old(kCount);
  bool custom_name = false;
  {
    auto st = c.connection().cached(
        "SELECT first_name,last_name,display_name,display_name_custom,company,job_title,email,currency_code,"
        "consent_state,address,postal_code,country_name,country_iso_code,birthday,preferred_language,language_code,"
        "tax_number,contact_notes,source_id,customer_type,portable_telegram_username,portable_telegram_user_id,"
        "portable_payment_terms_days,archived_at,deleted_at,is_incomplete,display_name_custom=1 FROM contacts WHERE id=?1");
    st.bind_all(id);
    if (!st.step()) return;  // nothing to update, as an UPDATE keyed by a missing id
    for (size_t k = 0; k < kCount; ++k) old[k] = stored(st, static_cast<int>(k));
    // Whether the stored display name was set by hand, which decides below whether the row may
    // replace it.
    custom_name = st.boolean(static_cast<int>(kCount));
  }
  std::vector<StoredValue> now_values = old;
  // empty_keeps ignores an empty string, while absent_keeps ignores only a missing value, so a
  // present but empty optional field does overwrite the stored one.
  auto empty_keeps = [&](size_t k, const std::string& v) {
    if (!v.empty()) now_values[k] = text_value(v);
  };
  auto absent_keeps = [&](size_t k, const std::optional<std::string>& v) {
    if (v) now_values[k] = text_value(*v);
  };
  empty_keeps(0, r.first_name);
  empty_keeps(1, r.last_name);
  // A hand-set stored display name survives unless the row sets display_name_custom itself: stored
  // "Acme Sales" stays when the row only carries a generated "John Tan".
  if (!(custom_name && !r.display_name_custom)) empty_keeps(2, r.display_name);
  // The flag is only ever raised here, never cleared by an import.
  if (r.display_name_custom) now_values[3] = int_value(1);
  absent_keeps(4, r.company);
  absent_keeps(5, r.job_title);
  absent_keeps(6, r.email);
  // A value the file does not hold never replaces a stored one: an opt-out
  // stays an opt-out when the file has no consent column or a blank cell.
  absent_keeps(7, r.currency_code);
  absent_keeps(8, r.consent_state);
  absent_keeps(9, r.address);
  absent_keeps(10, r.postcode);
  absent_keeps(11, r.country_name);
  absent_keeps(12, r.country_code);
  absent_keeps(13, r.birthday);
  absent_keeps(14, r.language_name);
  absent_keeps(15, r.language_code);
  absent_keeps(16, r.tax_number);
  absent_keeps(17, r.note);
  // The resolved source always replaces the stored one, including "source-import" for a blank
  // cell.
  now_values[18] = text_value(source_id);
  absent_keeps(19, r.contact_type);
  absent_keeps(20, r.telegram_username);
  absent_keeps(21, r.telegram_user_id);
  if (r.payment_terms_days) now_values[22] = int_value(*r.payment_terms_days);
  // Archived sets archived_at and clears deleted_at, active clears both, deleted sets deleted_at
  // and leaves archived_at as stored, and any other state keeps both.
  if (r.lifecycle_state == "archived") now_values[23] = int_value(now);
  if (r.lifecycle_state == "active") now_values[23] = StoredValue{};
  if (r.lifecycle_state == "deleted") now_values[24] = int_value(now);
  if (r.lifecycle_state == "active" || r.lifecycle_state == "archived") now_values[24] = StoredValue{};
  // SQLite's trim() of the names as stored after the update.
  auto blank = [](const StoredValue& v) { return v.kind == StoredValue::Text && blank_for_sql(v.t); };
  // A non-empty row phone counts even before write_primary_phone stores it, which this function's
  // caller runs next; otherwise only an identifier already stored counts.
  bool has_phone =
      !r.phone.empty() ||
      c.connection().scalar_cached(
          "SELECT EXISTS(SELECT 1 FROM contact_identifiers WHERE contact_id=?1 AND identifier_type='phone')", id) != 0;
  // blank() needs a Text value, so a NULL name does not make the contact incomplete while a name
  // of spaces does.
  now_values[25] = int_value(r.is_incomplete || blank(now_values[0]) || blank(now_values[1]) || !has_phone ? 1 : 0);

  // ?1 is the id, ?2 the time, and changed columns take ?3 onward: if only email and is_incomplete
  // change, the statement is "UPDATE contacts SET updated_at=?2,email=?3,is_incomplete=?4 WHERE
  // id=?1".
  std::string sql = "UPDATE contacts SET updated_at=?2";
  std::vector<size_t> changed;
  for (size_t k = 0; k < kCount; ++k)
    if (now_values[k].kind != StoredValue::Other && !(now_values[k] == old[k])) {
      changed.push_back(k);
      sql += ',';
      sql += kColumns[k];
      sql += "=?" + std::to_string(changed.size() + 2);
    }
  sql += " WHERE id=?1";
  // Each combination of changed columns gives its own SQL text, and so its own cached statement.
  auto st = c.connection().cached(sql);
  st.bind(1, id);
  st.bind(2, now);
  for (size_t n = 0; n < changed.size(); ++n) {
    const StoredValue& v = now_values[changed[n]];
    int index = static_cast<int>(n + 3);
    if (v.kind == StoredValue::Int)
      st.bind(index, v.i);
    else if (v.kind == StoredValue::Text)
      st.bind(index, v.t);
    else
      st.bind(index, nullptr);
  }
  // updated_at is written even when no other column changed.
  st.run();
}

// Without a row phone nothing is written; otherwise the contact's primary phone, or its oldest if
// none is primary, is overwritten and made primary, or a new primary phone is inserted, and the
// search index gets the rowid with the previous normalized and raw values.
void write_primary_phone(StatementCache& c, DeferredSearchIndex& search, const std::string& contact_id,
                         const NormalizedImportRow& r, int64_t now) {
  if (r.phone.empty()) return;
  std::optional<int64_t> rowid;
  DeferredSearchIndex::Indexed before;
  {
    auto st = c.connection().cached(
        "SELECT rowid,normalized_value,raw_value FROM contact_identifiers WHERE contact_id=?1 "
        "AND identifier_type='phone' ORDER BY is_primary DESC, created_at ASC LIMIT 1");
    st.bind_all(contact_id);
    if (st.step()) {
      rowid = st.i64(0);
      before = {st.text(1), st.text(2)};
    }
  }
  if (rowid) {
    c.execute("UPDATE contact_identifiers SET raw_value=?1,normalized_value=?2,country_code=?3,is_primary=1 "
              "WHERE rowid=?4",
              r.phone, r.normalized_phone, r.country_calling_code, *rowid);
    search.identifier_written(*rowid, std::move(before));
    return;
  }
  c.execute(
      "INSERT INTO contact_identifiers(id,contact_id,account_id,identifier_type,raw_value,normalized_value,"
      "country_code,is_primary,created_at) VALUES(?1,?2,NULL,'phone',?3,?4,?5,1,?6)",
      new_uuid_v7(), contact_id, r.phone, r.normalized_phone, r.country_calling_code, now);
  // The rowid is read right after the INSERT, before any other insert on the connection can change
  // it.
  search.identifier_written(sqlite3_last_insert_rowid(c.connection().raw()), std::nullopt);
}

// Tags are found by name without regard to case and created when missing; a tag repeated in the
// row or already linked is ignored by the INSERT OR IGNORE on contact_tags.
void link_tags(StatementCache& c, const std::string& contact_id, const std::vector<std::string>& tags, int64_t now) {
  for (const auto& name : tags) {
    // Among names differing only in case, the smallest id is taken, the same choice on every
    // lookup.
    auto id =
        c.text("SELECT id FROM tags WHERE workspace_id='local' AND name=?1 COLLATE NOCASE ORDER BY id LIMIT 1", name);
    if (!id) {
      std::string fresh = new_uuid_v7();
      // After INSERT OR IGNORE the tag is looked up again, so a row the insert skipped is found as
      // well; still finding none fails the write.
      c.execute(
          "INSERT OR IGNORE INTO tags(id,workspace_id,name,color,category,created_at) "
          "VALUES(?1,'local',?2,'#16a34a',NULL,?3)",
          fresh, name, now);
      id =
          c.text("SELECT id FROM tags WHERE workspace_id='local' AND name=?1 COLLATE NOCASE ORDER BY id LIMIT 1", name);
      if (!id) fail(AppError::internal("the imported tag could not be stored"));
    }
    c.execute("INSERT OR IGNORE INTO contact_tags(contact_id,tag_id,created_at) VALUES(?1,?2,?3)", contact_id, *id,
              now);
  }
}

// Splits on "|" or ";", trims each piece and drops empty ones: "a| b;;c" gives a, b, c, and an
// empty value gives none.
std::vector<std::string> split_multi(const std::string& value) {
  std::vector<std::string> pieces;
  size_t start = 0;
  // Using <= lets the piece after the last separator be read; start then passes the end and the
  // loop stops.
  while (start <= value.size()) {
    size_t end = value.find_first_of("|;", start);
    if (end == std::string::npos) end = value.size();
    std::string piece = trim_unicode(std::string_view(value).substr(start, end - start));
    if (!piece.empty()) pieces.push_back(piece);
    start = end + 1;
  }
  return pieces;
}

// Each key needs an active definition or the whole row fails, and a value already stored for that
// field is replaced.
void write_custom_values(StatementCache& c, const std::string& contact_id, const NormalizedImportRow& r, int64_t now) {
  for (const auto& [key, value] : r.custom_fields) {
    auto def = c.connection().cached(
        "SELECT id,field_type,options_json FROM contact_custom_field_definitions WHERE workspace_id='local' "
        "AND field_key=?1 AND is_active=1");
    def.bind_all(key);
    if (!def.step()) fail(AppError::validation("custom field " + key + " is unavailable"));
    std::string def_id = def.text(0);
    auto options = contacts::parse_options_json(def.text(2));
    std::string json = unwrap_or_fail(convert_custom_value(key, def.text(1), options, value));
    c.execute(
        "INSERT INTO contact_custom_field_values(contact_id,field_definition_id,value_json,updated_at) "
        "VALUES(?1,?2,?3,?4) ON CONFLICT(contact_id,field_definition_id) DO UPDATE SET "
        "value_json=excluded.value_json,updated_at=excluded.updated_at",
        contact_id, def_id, json, now);
  }
}

}  // namespace

// Returns the JSON text stored for a cell of the given field type, or a validation error naming
// the key.
Result<std::string> convert_custom_value(const std::string& key, const std::string& type,
                                         const std::vector<std::string>& options, const std::string& value) {
  auto in_options = [&](const std::string& v) { return std::find(options.begin(), options.end(), v) != options.end(); };
  if (type == "text") return nlohmann::json(value).dump();
  if (type == "date") {
    if (!text::parse_calendar_date(value))
      return AppError::validation("custom field " + key + " requires YYYY-MM-DD");
    return nlohmann::json(value).dump();
  }
  if (type == "number") {
    std::string_view s(value);
    // std::from_chars does not accept a leading '+', so it is dropped first: "+3.5" gives 3.5,
    // while "+" alone leaves nothing and is refused.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    double d = 0;
    // Trailing characters are refused through the end pointer check, so "3.5kg" is not a number.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    // Non-finite numbers have no JSON form, so "inf" and "NaN" are refused too.
    if (s.empty() || ec != std::errc() || p != s.data() + s.size() || !std::isfinite(d))
      return AppError::validation("custom field " + key + " requires a number");
    return nlohmann::json(d).dump();
  }
  if (type == "boolean") {
    // Case is ignored, so "YES" and "True" give true.
    std::string v = text::ascii_lower(value);
    if (v == "1" || v == "true" || v == "yes") return std::string("true");
    if (v == "0" || v == "false" || v == "no") return std::string("false");
    return AppError::validation("custom field " + key + " requires yes or no");
  }
  if (type == "single_select") {
    // Options are matched exactly, case included.
    if (!in_options(value)) return AppError::validation("custom field " + key + " has an unknown option");
    return nlohmann::json(value).dump();
  }
  if (type == "multi_select") {
    // Every piece must be an option; the stored array keeps the pieces in order, duplicates
    // included, and an empty cell stores an empty array.
    auto pieces = split_multi(value);
    for (const auto& p : pieces)
      if (!in_options(p)) return AppError::validation("custom field " + key + " has an unknown option");
    return nlohmann::json(pieces).dump();
  }
  // An unrecognized field type is reported as an unavailable field.
  return AppError::validation("custom field " + key + " is unavailable");
}

std::string write_import_row(StatementCache& c, DeferredSearchIndex& search, const NormalizedImportRow& row,
                             const std::string& row_status,
                             const std::optional<std::string>& existing_contact_id, const std::string& session_id,
                             int64_t now) {
  // The source is resolved first because both the insert and the update write its id.
  std::string source_id = resolve_lead_source(c, row, now);
  std::string contact_id;
  bool updating = row_status == "existing";
  if (updating) {
    if (!existing_contact_id) fail(AppError::import("the existing contact reference is unavailable"));
    contact_id = *existing_contact_id;
    update_contact(c, contact_id, row, source_id, now);
    search.contact_written(contact_id);
  } else {
    // The check is repeated at write time: a contact that took this phone or e-mail after
    // preparing makes the row fail rather than create a second one.
    if (find_existing_contact(c, row))
      fail(AppError::conflict("the staged phone or email now belongs to another contact"));
    contact_id = insert_contact(c, row, source_id, now);
    search.contact_written(contact_id);
  }
  // The phone is written after the contact, which update_contact's completeness already counted
  // on.
  write_primary_phone(c, search, contact_id, row, now);
  link_tags(c, contact_id, row.tags, now);
  write_custom_values(c, contact_id, row, now);
  // A row note is also added as a separate note entry, for created and updated contacts alike.
  if (row.note)
    c.execute(
        "INSERT INTO notes(id,workspace_id,entity_type,entity_id,note_type,body,is_pinned,created_at,updated_at) "
        "VALUES(?1,'local','contact',?2,'general',?3,0,?4,?4)",
        new_uuid_v7(), contact_id, *row.note, now);
  insert_audit(c.connection(), updating ? "contact_import.updated" : "contact_import.created", "contact", contact_id,
               now, {{"importSessionId", session_id}});
  return contact_id;
}

}  // namespace imports
