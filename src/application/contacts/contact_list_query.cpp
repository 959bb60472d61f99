#include "application/contacts/contact_list_query.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "application/contacts/contact_validation.h"
#include "application/contacts/text_rules.h"
#include "common/paging.h"

namespace contacts {

namespace {

struct FieldClause {
  std::string_view name;
  std::string_view column;  // a contact column expression, or empty for the special clauses
};

constexpr FieldClause kTextFields[] = {
    {"firstName", "c.first_name"},
    {"lastName", "c.last_name"},
    {"displayName", "c.display_name"},
    {"email", "c.email"},
    {"company", "c.company"},
    {"jobTitle", "c.job_title"},
    {"address", "c.address"},
    {"postalCode", "c.postal_code"},
    {"countryName", "c.country_name"},
    {"preferredLanguage", "c.preferred_language"},
    {"birthday", "c.birthday"},
    {"currencyCode", "c.currency_code"},
    {"taxNumber", "c.tax_number"},
    {"consentState", "c.consent_state"},
    {"sourceName", "(SELECT name FROM lead_sources fs WHERE fs.id=c.source_id)"},
    {"notes", "c.contact_notes"},
};

// Calls f with each UTF-8 code point of text (a stray byte on its own).
template <class F>
void for_each_code_point(std::string_view text, F&& f) {
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    if (i + len > text.size()) len = 1;
    f(text.substr(i, len));
    i += len;
  }
}

}  // namespace

std::string fts_query_for(std::string_view search) {
  // Words are separated by anything that is not a letter, mark or digit:
  // white space, but also the hyphens, apostrophes, dots and at signs inside
  // names and e-mail addresses, which the index tokenizer splits at too.
  std::string text(search);
  std::vector<std::string> terms;
  std::string current;
  auto flush = [&] {
    if (!current.empty() && terms.size() < kMaxSearchTerms) terms.push_back(current);
    current.clear();
  };
  for_each_code_point(text, [&](std::string_view cp) {
    if (keep_letters_and_digits(cp).empty()) {
      flush();
    } else {
      current.append(cp);
    }
  });
  flush();
  if (terms.empty()) return "\"\"";
  std::string out;
  for (const auto& t : terms) {
    if (!out.empty()) out += " AND ";
    out += '"';
    for (char ch : t) {
      if (ch == '"') out += '"';
      out += ch;
    }
    out += "\"*";
  }
  return out;
}

std::string phone_digit_pattern(std::string_view search) {
  // The digits of a search are a phone number only when the search reads as
  // one. A name with a digit in it ("walker1", "shop 1") is matched by its
  // words alone: its one or two digits would be found in nearly every phone
  // number of the book. Three digits is the shortest piece of a number worth
  // looking up on its own.
  std::string digits;
  bool letters = false;
  for_each_code_point(search, [&](std::string_view cp) {
    if (cp.size() == 1 && cp[0] >= '0' && cp[0] <= '9') digits.push_back(cp[0]);
    else if (!keep_letters_and_digits(cp).empty()) letters = true;
  });
  if (letters || digits.size() < kMinPhoneSearchDigits) return kNoIdentifierMatch;
  return "%" + digits + "%";
}

std::string raw_identifier_pattern(std::string_view search) {
  // One or two digits alone are no number either: as text they occur in the
  // raw form of nearly every phone number.
  const bool short_number = !search.empty() && search.size() < kMinPhoneSearchDigits &&
                            std::all_of(search.begin(), search.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  if (short_number) return kNoIdentifierMatch;
  return "%" + escape_like(search) + "%";
}

Result<std::pair<std::string, std::string>> contact_filter_clause(std::string_view field) {
  if (field.empty()) return std::make_pair(std::string("1=1"), std::string());
  if (field.starts_with("custom:")) {
    std::string_view id = field;
    while (id.starts_with("custom:")) id.remove_prefix(7);
    if (!is_valid_record_id(id)) return AppError::validation("invalid contact identifier");
    return std::make_pair(
        std::string("EXISTS(SELECT 1 FROM contact_custom_field_values fv WHERE fv.contact_id=c.id AND "
                    "fv.field_definition_id=?10 AND fv.value_json LIKE ?9 ESCAPE '\\' COLLATE NOCASE)"),
        std::string(id));
  }
  if (field == "phone")
    return std::make_pair(std::string("EXISTS(SELECT 1 FROM contact_identifiers fi WHERE fi.contact_id=c.id AND "
                                      "fi.identifier_type='phone' AND fi.normalized_value LIKE ?9 ESCAPE '\\')"),
                          std::string());
  // A contact who opted out cannot be messaged however complete: "opted_out", never "ready".
  if (field == "readiness")
    return std::make_pair(
        std::string("CASE WHEN c.is_incomplete=1 THEN 'incomplete' WHEN NOT EXISTS(SELECT 1 FROM contact_identifiers fr "
                    "WHERE fr.contact_id=c.id AND fr.identifier_type='phone') THEN 'missing' "
                    "WHEN c.consent_state='opted_out' THEN 'opted_out' ELSE 'ready' END "
                    "LIKE ?9 ESCAPE '\\' COLLATE NOCASE"),
        std::string());
  for (const auto& f : kTextFields)
    if (field == f.name)
      return std::make_pair("coalesce(" + std::string(f.column) + ",'') LIKE ?9 ESCAPE '\\' COLLATE NOCASE",
                            std::string());
  return AppError::validation("invalid contact filter variable");
}

std::string trigram_query_for_like(std::string_view pattern, std::string_view column) {
  std::vector<std::string> runs;
  std::string run;
  size_t run_chars = 0;
  auto flush = [&] {
    if (run_chars >= 3) runs.push_back(run);
    run.clear();
    run_chars = 0;
  };
  for (size_t i = 0; i < pattern.size(); ++i) {
    char ch = pattern[i];
    if (ch == '%' || ch == '_') {
      flush();
      continue;
    }
    if (ch == '\\') {
      // An escape takes the next character literally; a trailing one matches nothing
      // in SQLite, which the re-check with LIKE keeps so.
      if (i + 1 >= pattern.size()) break;
      ch = pattern[++i];
    }
    // Count characters, not bytes: the tokenizer's trigrams are three characters.
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++run_chars;
    if (ch == '"') run += '"';
    run += ch;
  }
  flush();
  std::string out;
  for (const auto& r : runs) {
    if (!out.empty()) out += " AND ";
    out += std::string(column) + " : \"" + r + "\"";
  }
  return out;
}

Result<ListPlan> plan_contact_list(const ContactQuery& q) {
  auto text = [](const std::optional<std::string>& v) { return v ? std::string_view(*v) : std::string_view(); };
  if (char_count(text(q.search)) > 100) return AppError::validation("contact search is limited to 100 characters");
  auto consent_word = [](std::string_view s) { return s == "unknown" || s == "opted_in" || s == "opted_out"; };
  if (q.consent_state && !q.consent_state->empty() && !consent_word(*q.consent_state))
    return AppError::validation("invalid consent filter");
  if (q.consent_states.size() > kMaxConsentFilterStates) return AppError::validation("invalid consent filter");
  for (const std::string& s : q.consent_states)
    if (!consent_word(s)) return AppError::validation("invalid consent filter");
  if (q.country_calling_code && !q.country_calling_code->empty()) {
    const std::string& cc = *q.country_calling_code;
    bool digits = cc.size() <= 3;
    for (char ch : cc) digits = digits && ch >= '0' && ch <= '9';
    if (!digits) return AppError::validation("invalid country calling code filter");
  }
  if (char_count(text(q.source_id)) > 100) return AppError::validation("invalid lead source filter");
  if (char_count(text(q.filter_value)) > 200)
    return AppError::validation("contact variable filters are limited to 200 characters");
  PV_TRY(contact_filter_clause(text(q.filter_field)));
  std::string without_tag(trim_unicode(text(q.without_tag_id)));
  if (!without_tag.empty() && !is_valid_record_id(without_tag)) return AppError::validation("invalid tag filter");
  if (q.tag_ids.size() > kMaxTagFilterIds) return AppError::validation("invalid tag filter");
  for (const std::string& id : q.tag_ids)
    if (!is_valid_record_id(id)) return AppError::validation("invalid tag filter");
  std::string lifecycle = q.lifecycle_state.value_or("active");
  std::string lifecycle_clause;
  if (lifecycle == "all") lifecycle_clause = "1 = 1";
  else if (lifecycle == "active") lifecycle_clause = "c.archived_at IS NULL AND c.deleted_at IS NULL";
  else if (lifecycle == "archived") lifecycle_clause = "c.archived_at IS NOT NULL AND c.deleted_at IS NULL";
  else if (lifecycle == "deleted") lifecycle_clause = "c.deleted_at IS NOT NULL";
  else return AppError::validation("invalid contact lifecycle filter");
  std::string sort = q.sort.value_or("updated_desc");
  ListPlan p;
  if (sort == "updated_desc") p.order = "c.updated_at DESC, c.id", p.sort = ListSort::UpdatedDesc;
  else if (sort == "created_desc") p.order = "c.created_at DESC, c.id", p.sort = ListSort::CreatedDesc;
  else if (sort == "name_asc") p.order = "c.display_name COLLATE NOCASE ASC, c.id", p.sort = ListSort::NameAsc;
  else if (sort == "name_desc") p.order = "c.display_name COLLATE NOCASE DESC, c.id", p.sort = ListSort::NameDesc;
  else return AppError::validation("invalid contact sort");
  p.view = lifecycle == "all"        ? ListView::All
           : lifecycle == "active"   ? ListView::Active
           : lifecycle == "archived" ? ListView::Archived
                                     : ListView::Deleted;
  p.lifecycle_clause = lifecycle_clause;

  p.page_size = q.page_size == 0 ? 1 : std::min<uint32_t>(q.page_size, 100);
  p.page = q.page == 0 ? 1 : q.page;
  p.offset = paging::offset(p.page, p.page_size);

  p.consent = trim_unicode(text(q.consent_state));
  p.calling_code = trim_unicode(text(q.country_calling_code));
  p.source_id = trim_unicode(text(q.source_id));
  std::string search(trim_unicode(text(q.search)));
  p.search_present = search.empty() ? 0 : 1;
  p.fts = fts_query_for(search);
  p.digit_pattern = phone_digit_pattern(search);
  p.raw_pattern = raw_identifier_pattern(search);
  p.filter_value = trim_unicode(text(q.filter_value));
  p.filter_pattern = "%" + escape_like(p.filter_value) + "%";
  auto [variable_clause, definition_id] =
      PV_TRY(contact_filter_clause(trim_unicode(text(q.filter_field))));
  p.definition_id = definition_id;

  // A set of states (a picker's choice of two) stands in for the single state.
  if (!q.consent_states.empty()) {
    p.consent.clear();
    p.consent_states_json = nlohmann::json(q.consent_states).dump();
    p.filter_clause += " AND c.consent_state IN (SELECT value FROM json_each(?17))";
  }
  if (!p.consent.empty()) p.filter_clause += " AND c.consent_state = ?1";
  if (!p.calling_code.empty()) p.filter_clause += " AND c.country_code = ?2";
  if (!p.source_id.empty()) p.filter_clause += " AND c.source_id = ?3";
  p.without_tag_id = without_tag;
  if (!p.without_tag_id.empty())
    p.filter_clause += " AND NOT EXISTS(SELECT 1 FROM contact_tags xt WHERE xt.tag_id = ?15 AND xt.contact_id = c.id)";
  if (!q.tag_ids.empty()) {
    p.tag_ids_json = nlohmann::json(q.tag_ids).dump();
    p.filter_clause +=
        " AND EXISTS(SELECT 1 FROM contact_tags wt WHERE wt.contact_id = c.id AND wt.tag_id IN (SELECT value FROM json_each(?16)))";
  }
  // An empty value or an empty field name ("1=1") filters nothing.
  p.variable_filter = !p.filter_value.empty() && variable_clause != "1=1";
  if (p.variable_filter) p.filter_clause += " AND (" + variable_clause + ")";
  if (p.search_present) {
    std::string digits_q = trigram_query_for_like(p.digit_pattern, "normalized_value");
    std::string raw_q = trigram_query_for_like(p.raw_pattern, "raw_value");
    if (!digits_q.empty() && !raw_q.empty()) p.identifier_fragments = "(" + digits_q + ") OR (" + raw_q + ")";
  }
  return p;
}

namespace {

std::string identifier_owner_condition(const ListPlan& p) {
  std::string w;
  if (!p.identifier_fragments.empty())
    w += "ci.rowid IN (SELECT rowid FROM contact_identifier_fragments WHERE contact_identifier_fragments MATCH ?13) "
         "AND ";
  return w + "(ci.normalized_value LIKE ?6 ESCAPE '\\' OR ci.raw_value LIKE ?7 ESCAPE '\\')";
}

}  // namespace

std::string search_hits_sql(const ListPlan& p, bool live_only) {
  // The index row of a contact has the contact's rowid, so a hit needs no read of
  // the row's own columns. Identifier candidates from the trigram index are
  // checked again with the patterns themselves: the index folds case more widely
  // than LIKE and ignores what lies between the runs.
  std::string sql =
      "SELECT rowid FROM search_index WHERE search_index MATCH ?5 UNION ALL "
      "SELECT k.rowid FROM contact_identifiers ci JOIN contacts k ON k.id = ci.contact_id WHERE " +
      identifier_owner_condition(p);
  if (live_only) sql += " AND k.workspace_id = 'local' AND k.deleted_at IS NULL AND k.archived_at IS NULL";
  return sql;
}

std::string hits_json(const std::vector<int64_t>& rowids) {
  std::string out;
  out.reserve(rowids.size() * 8 + 2);
  out += '[';
  char buf[24];
  for (size_t i = 0; i < rowids.size(); ++i) {
    if (i) out += ',';
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, rowids[i]);
    out.append(buf, end);
  }
  out += ']';
  return out;
}

std::string list_condition(const ListPlan& p, bool probe) {
  std::string w = "c.workspace_id = 'local' AND " + p.lifecycle_clause + p.filter_clause;
  if (p.search_present)
    w += probe ? " AND +c.rowid IN (SELECT value FROM json_each(?14))" : " AND c.rowid IN (SELECT value FROM json_each(?14))";
  return w;
}

std::string from_search_hits(const ListPlan& p) {
  // CROSS JOIN keeps the hits as the outer loop: left to itself the planner may
  // prefer walking a whole covering index and probing each entry.
  return "(SELECT value AS hit FROM json_each(?14)) s CROSS JOIN contacts c ON c.rowid = s.hit WHERE "
         "c.workspace_id = 'local' AND " +
         p.lifecycle_clause + p.filter_clause;
}

std::string index_walk_sql(const ListPlan& p, const char* index) {
  return "SELECT c.rowid, c.id FROM contacts c INDEXED BY " + std::string(index) + " WHERE c.workspace_id = 'local' AND " +
         p.lifecycle_clause + " ORDER BY " + p.order + " LIMIT ?1";
}

const char* order_index(const ListPlan& p) {
  if (p.view != ListView::Active) return nullptr;
  switch (p.sort) {
    case ListSort::UpdatedDesc: return "idx_contacts_workspace_lifecycle_updated";
    case ListSort::CreatedDesc: return "idx_contacts_analytics_created";
    case ListSort::NameAsc:
    case ListSort::NameDesc: return "idx_contacts_list_name";
  }
  return nullptr;
}

}  // namespace contacts
