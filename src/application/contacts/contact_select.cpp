/*
 * Turns rows of the shared contact query into ContactDto values. kContactSelect reads each contact
 * with its first phone (primary first, then oldest), its tag names joined by "||", and the names
 * of its lead source and assigned profile. map_contact_row reads the columns by position, so the
 * select list and the column numbers in map_contact_row must change together. Integer columns are
 * checked for SQLite's integer type, and any other type raises a DbError.
 */
#include "application/contacts/contact_select.h"

namespace contacts {

const std::string_view kContactSelect =
    "SELECT c.id, c.first_name, c.last_name, c.display_name, c.company, c.job_title, c.email, c.country_code, "
    "c.preferred_language, c.birthday, c.customer_type, c.lifetime_value_minor, c.currency_code, c.consent_state, "
    "c.last_contacted_at, c.created_at, c.updated_at, c.archived_at, c.deleted_at, "
    "(SELECT ci.normalized_value FROM contact_identifiers ci WHERE ci.contact_id = c.id "
    "AND ci.identifier_type = 'phone' ORDER BY ci.is_primary DESC, ci.created_at LIMIT 1), "
    "coalesce((SELECT group_concat(t.name, '||') FROM contact_tags ct JOIN tags t ON t.id = ct.tag_id "
    "WHERE ct.contact_id = c.id), ''), "
    "c.source_id, (SELECT ls.name FROM lead_sources ls WHERE ls.id = c.source_id), "
    "c.assigned_profile_id, (SELECT lp.display_name FROM local_profiles lp WHERE lp.id = c.assigned_profile_id), "
    "c.display_name_custom, c.address, c.postal_code, c.country_name, c.country_iso_code, c.language_code, "
    "c.tax_number, c.contact_notes, c.is_incomplete, c.portable_telegram_username, c.portable_telegram_user_id, "
    "c.portable_payment_terms_days "
    "FROM contacts c";

const char* lifecycle_of(bool deleted, bool archived) {
  if (deleted) return "deleted";
  if (archived) return "archived";
  return "active";
}

namespace {

// A column that must hold an integer (or NULL where optional).
int64_t int_col(const Statement& row, int col) {
  int type = sqlite3_column_type(const_cast<Statement&>(row).raw(), col);
  // The storage type is checked first because sqlite3_column_int64 would otherwise quietly convert
  // a text or real value into an integer.
  if (type != SQLITE_INTEGER) throw DbError(SQLITE_MISMATCH, "column " + std::to_string(col) + " is not an integer");
  return row.i64(col);
}
std::optional<int64_t> opt_int_col(const Statement& row, int col) {
  if (row.is_null(col)) return std::nullopt;
  return int_col(row, col);
}

std::vector<std::string> split_tags(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // Using <= lets the piece after the last separator be read. For example, "a||b" yields "a",
  // moves start to 3, then finds no separator and yields "b". Empty pieces are skipped, so ""
  // gives no tags.
  while (start <= text.size()) {
    size_t pos = text.find("||", start);
    if (pos == std::string::npos) pos = text.size();
    if (pos > start) out.push_back(text.substr(start, pos - start));
    start = pos + 2;
  }
  return out;
}

}  // namespace

ContactDto map_contact_row(const Statement& row) {
  ContactDto d;
  d.id = row.text(0);
  d.first_name = row.text(1);
  d.last_name = row.text(2);
  d.display_name = row.text(3);
  d.company = row.opt_text(4);
  d.job_title = row.opt_text(5);
  d.email = row.opt_text(6);
  d.country_calling_code = row.opt_text(7);
  d.preferred_language = row.opt_text(8);
  d.birthday = row.opt_text(9);
  d.customer_type = row.opt_text(10);
  d.lifetime_value_minor = int_col(row, 11);
  d.currency_code = row.text(12);
  d.consent_state = row.text(13);
  d.last_contacted_at = opt_int_col(row, 14);
  d.created_at = int_col(row, 15);
  d.updated_at = int_col(row, 16);
  // Only NULL-ness of the archived and deleted timestamps matters here. If both are set,
  // lifecycle_of reports the contact as deleted.
  bool archived = !row.is_null(17);
  bool deleted = !row.is_null(18);
  d.lifecycle_state = lifecycle_of(deleted, archived);
  d.phone = row.opt_text(19);
  d.tags = split_tags(row.text(20));
  d.source_id = row.opt_text(21);
  d.source_name = row.opt_text(22);
  d.assigned_profile_id = row.opt_text(23);
  d.assigned_profile_name = row.opt_text(24);
  // Any nonzero stored integer counts as true.
  d.display_name_custom = int_col(row, 25) != 0;
  d.address = row.opt_text(26);
  d.postal_code = row.opt_text(27);
  d.country_name = row.opt_text(28);
  d.country_code = row.opt_text(29);
  d.language_code = row.opt_text(30);
  d.tax_number = row.opt_text(31);
  d.notes = row.opt_text(32);
  d.is_incomplete = int_col(row, 33) != 0;
  d.telegram_username = row.opt_text(34);
  d.telegram_user_id = row.opt_text(35);
  d.payment_terms_days = opt_int_col(row, 36);
  return d;
}

}  // namespace contacts
