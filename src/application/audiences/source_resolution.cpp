#include "application/audiences/source_resolution.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "application/audiences/destination.h"
#include "common/text_rules.h"

namespace {

constexpr const char* kValidationLimit = "campaign sources are limited to 50,000 recipients";
constexpr const char* kPasteBounds = "paste 1 to 50,000 recipients";

// Columns 2.. of the contact query, in order, with the variable each fills.
constexpr const char* kContactColumns[] = {
    "display_name", "first_name",   "last_name",     "company",       "job_title",
    "email",        "address",      "postal_code",   "country_name",  "preferred_language",
    "birthday",     "customer_type", "currency_code", "tax_number",    "notes",
    "consent_state", "source_name", "_tag_ids",      "_country",      "_source_id"};

constexpr std::string_view kContactQuery =
    "SELECT c.id,"
    " COALESCE((SELECT i.normalized_value FROM contact_identifiers i WHERE i.contact_id = c.id"
    "   AND i.identifier_type = 'phone' ORDER BY i.is_primary DESC, i.created_at ASC LIMIT 1), ''),"
    " COALESCE(c.display_name, ''), COALESCE(c.first_name, ''), COALESCE(c.last_name, ''),"
    " COALESCE(c.company, ''), COALESCE(c.job_title, ''), COALESCE(c.email, ''), COALESCE(c.address, ''),"
    " COALESCE(c.postal_code, ''), COALESCE(c.country_name, ''), COALESCE(c.preferred_language, ''),"
    " COALESCE(c.birthday, ''), COALESCE(c.customer_type, ''), COALESCE(c.currency_code, ''),"
    " COALESCE(c.tax_number, ''), COALESCE(c.contact_notes, ''), COALESCE(c.consent_state, ''),"
    " COALESCE((SELECT ls.name FROM lead_sources ls WHERE ls.id = c.source_id), ''),"
    " COALESCE((SELECT group_concat(t.tag_id, char(31)) FROM contact_tags t WHERE t.contact_id = c.id), ''),"
    " COALESCE(c.country_code, ''), COALESCE(c.source_id, '')"
    // The unary plus keeps the planner off the workspace indexes: walking the
    // primary key yields the rows in id order, where any other index would
    // make it sort all of these wide rows at the end.
    " FROM contacts c WHERE +c.workspace_id = 'local' AND c.archived_at IS NULL AND c.deleted_at IS NULL ";

bool any_equal(const std::vector<std::string>& list, std::string_view v) {
  for (const auto& e : list)
    if (e == v) return true;
  return false;
}

// A stored custom value as text; nullopt for null and objects (no entry).
std::optional<std::string> custom_value_text(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number()) return v.dump();
  if (v.is_array()) {
    std::string out;
    bool first = true;
    for (const auto& e : v) {
      if (!e.is_string()) continue;
      if (!first) out += ", ";
      out += e.get_ref<const std::string&>();
      first = false;
    }
    return out;
  }
  return std::nullopt;
}

// A JSON string with nothing to unescape: its text is what lies between the quotes.
bool plain_json_string(std::string_view raw) {
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return false;
  for (size_t i = 1; i + 1 < raw.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(raw[i]);
    if (ch == '\\' || ch == '"' || ch < 0x20) return false;
  }
  return true;
}

std::string json_text_array(const std::vector<std::string>& items) {
  nlohmann::json a = nlohmann::json::array();
  for (const auto& s : items) a.push_back(s);
  return a.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

// Bytes of the fixed keys of a contact candidate, and room for its custom
// values, so that a candidate's variables are allocated once.
constexpr size_t kContactKeyBytes = [] {
  size_t n = std::string_view("phone_language_customer_type").size();
  for (const char* k : kContactColumns) n += std::string_view(k).size();
  return n;
}();
constexpr size_t kCustomValueEntries = 8;
constexpr size_t kCustomValueRoom = 256;

constexpr std::string_view kCustomValuesOf =
    "SELECT v.contact_id, d.field_key, v.value_json FROM contact_custom_field_values v"
    " JOIN contact_custom_field_definitions d ON d.id = v.field_definition_id"
    " WHERE d.workspace_id = 'local' AND d.is_active = 1 AND v.contact_id IN (SELECT value FROM json_each(?1))";
// Every active custom value of the workspace in one sequential pass over the
// table (no index, in storage order); the caller keeps the candidates' own.
constexpr std::string_view kAllCustomValues =
    "SELECT v.contact_id, d.field_key, v.value_json FROM contact_custom_field_values v"
    " CROSS JOIN contact_custom_field_definitions d ON d.id = v.field_definition_id"
    " WHERE d.workspace_id = 'local' AND d.is_active = 1";

// The place of the candidate with this contact id in `list` (ascending ids),
// or list.size(). Values mostly arrive in id order, so the place after the
// previous hit is tried before a binary search.
size_t candidate_place(const std::vector<ResolvedRecipient>& list, std::string_view id, size_t hint) {
  for (size_t i = hint; i < list.size() && i < hint + 2; ++i)
    if (*list[i].contact_id == id) return i;
  auto it = std::lower_bound(list.begin(), list.end(), id,
                             [](const ResolvedRecipient& r, std::string_view v) { return *r.contact_id < v; });
  return it != list.end() && *it->contact_id == id ? static_cast<size_t>(it - list.begin()) : list.size();
}

// Adds each candidate's active custom values as "custom." + field key.
// `list` holds contact candidates in ascending contact id.
void read_custom_values(Connection& c, std::vector<ResolvedRecipient>& list) {
  // Looking the candidates' values up one contact at a time costs an index
  // and a table seek per value; reading the whole table in storage order
  // costs about a third of that per row. The whole table is read when the
  // candidates are at least a third of the book (its highest contact rowid
  // bounds the number of contacts from above, so a book with many removed
  // contacts is looked up by id).
  const int64_t book = c.scalar("SELECT COALESCE(max(rowid), 0) FROM contacts");
  const bool whole_table = static_cast<int64_t>(list.size()) * 3 >= book;
  Statement values = c.prepare(whole_table ? kAllCustomValues : kCustomValuesOf);
  if (!whole_table) {
    std::vector<std::string> ids;
    ids.reserve(list.size());
    for (const auto& r : list) ids.push_back(*r.contact_id);
    try {
      values.bind(1, json_text_array(ids));
    } catch (const std::exception& e) {
      fail(AppError::internal(e.what()));
    }
  }
  size_t hint = 0;
  std::string key = "custom.";
  while (values.step()) {
    const size_t at = candidate_place(list, values.text_view(0), hint);
    if (at == list.size()) continue;
    hint = at;
    key.resize(7);
    key += values.text_view(1);
    std::string_view raw = values.text_view(2);
    if (plain_json_string(raw)) {
      list[at].variables.insert_or_assign(key, raw.substr(1, raw.size() - 2));
      continue;
    }
    nlohmann::json parsed;
    try {
      parsed = nlohmann::json::parse(raw);
    } catch (const std::exception& e) {
      fail(AppError::internal(e.what()));
    }
    if (auto t = custom_value_text(parsed)) list[at].variables.insert_or_assign(key, *t);
  }
}

}  // namespace

const char* consent_word(ConsentWord c) {
  switch (c) {
    case ConsentWord::OptedIn: return "opted_in";
    case ConsentWord::OptedOut: return "opted_out";
    case ConsentWord::Unknown: break;
  }
  return "unknown";
}

ConsentWord parse_consent(std::string_view stored) {
  if (stored == "opted_in") return ConsentWord::OptedIn;
  if (stored == "opted_out") return ConsentWord::OptedOut;
  return ConsentWord::Unknown;
}

namespace {

// The values the filters look at; absent where the candidate has no such
// variable (which fails a filter that names it).
struct FilterFacts {
  std::string_view consent;
  std::optional<std::string_view> source_id;
  std::optional<std::string_view> tag_ids;
  std::optional<std::string_view> language;
  std::optional<std::string_view> country;
  std::optional<std::string_view> customer_type;
};

bool text_equals(const std::optional<std::string_view>& have, const std::optional<std::string>& want) {
  return !want || (have && *have == *want);
}

bool facts_match(const FilterFacts& x, const CampaignFilters& f) {
  if (!f.consent_states.empty()) {
    if (!any_equal(f.consent_states, x.consent)) return false;
  } else if (f.consent_state && *f.consent_state != x.consent) {
    return false;
  }
  if (!f.lead_source_ids.empty() && (!x.source_id || !any_equal(f.lead_source_ids, *x.source_id))) return false;
  if (!f.tag_ids.empty()) {
    if (!x.tag_ids) return false;
    bool hit = false;
    std::string_view rest(*x.tag_ids);
    while (!hit) {
      size_t cut = rest.find('\x1f');
      if (any_equal(f.tag_ids, rest.substr(0, cut))) hit = true;
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 1);
    }
    if (!hit) return false;
  }
  return text_equals(x.language, f.preferred_language) && text_equals(x.country, f.country_calling_code) &&
         text_equals(x.customer_type, f.customer_type);
}

}  // namespace

bool matches_filters(const ResolvedRecipient& r, const CampaignFilters& f) {
  const RecipientVariables& v = r.variables;
  return facts_match(FilterFacts{consent_word(r.consent), v.get("_source_id"), v.get("_tag_ids"), v.get("_language"),
                                 v.get("_country"), v.get("_customer_type")},
                     f);
}

Result<std::string> required_entity(const CampaignSourceInput& source) {
  if (!source.entity_id) return AppError::validation("the selected source requires an id");
  std::string id(text::trim_unicode(*source.entity_id));
  if (id.empty()) return AppError::validation("the selected source requires an id");
  return id;
}

namespace {

// The filters as conditions on the contact row, so that a contact they leave
// out costs neither its phone, tag and lead-source lookups nor a row. Each
// mirrors its test in facts_match (the consent word as parse_consent gives
// it, texts as the query yields them); the rows are still checked against
// the filters as they arrive. Parameters from ?2 on; ?1 is the source's.
struct FilterConditions {
  std::string sql;
  std::vector<std::string> params;  // ?2, ?3, ...
};

FilterConditions filter_conditions(const CampaignFilters& f) {
  FilterConditions out;
  auto param = [&](std::string value) {
    out.params.push_back(std::move(value));
    return "?" + std::to_string(out.params.size() + 1);
  };
  constexpr std::string_view kConsentWord =
      "(CASE c.consent_state WHEN 'opted_in' THEN 'opted_in' WHEN 'opted_out' THEN 'opted_out' ELSE 'unknown' END)";
  if (!f.consent_states.empty()) {
    out.sql += " AND ";
    out.sql += kConsentWord;
    out.sql += " IN (SELECT value FROM json_each(" + param(json_text_array(f.consent_states)) + "))";
  } else if (f.consent_state) {
    out.sql += " AND ";
    out.sql += kConsentWord;
    out.sql += " = " + param(*f.consent_state);
  }
  if (!f.lead_source_ids.empty())
    out.sql +=
        " AND COALESCE(c.source_id, '') IN (SELECT value FROM json_each(" + param(json_text_array(f.lead_source_ids)) + "))";
  // The tag test looks at the pieces of the joined tag ids, so a stored id
  // holding the separator keeps its contact for that test to judge; an empty
  // filter entry would match a contact without tags, which only it can tell.
  if (!f.tag_ids.empty() && std::find(f.tag_ids.begin(), f.tag_ids.end(), "") == f.tag_ids.end())
    out.sql += " AND EXISTS (SELECT 1 FROM contact_tags t WHERE t.contact_id = c.id AND (t.tag_id IN"
               " (SELECT value FROM json_each(" + param(json_text_array(f.tag_ids)) + ")) OR instr(t.tag_id, char(31)) > 0))";
  if (f.preferred_language) out.sql += " AND COALESCE(c.preferred_language, '') = " + param(*f.preferred_language);
  if (f.country_calling_code) out.sql += " AND COALESCE(c.country_code, '') = " + param(*f.country_calling_code);
  if (f.customer_type) out.sql += " AND COALESCE(c.customer_type, '') = " + param(*f.customer_type);
  return out;
}

}  // namespace

namespace CampaignService {

Result<std::vector<ResolvedRecipient>> contact_rows(AppState& state, std::string_view condition,
                                                    const std::optional<std::string>& param,
                                                    const CampaignFilters& filters) {
  FilterConditions narrowed;
  try {
    narrowed = filter_conditions(filters);
  } catch (const std::exception& e) {
    return AppError::internal(e.what());
  }
  std::string sql(kContactQuery);
  sql += condition;
  sql += narrowed.sql;
  sql += " ORDER BY c.id";
  return state.db.read([&](Connection& c) -> std::vector<ResolvedRecipient> {
    std::vector<ResolvedRecipient> out;
    // Room for the bound up front: the list never moves while it grows, and
    // pages that stay unused are never touched.
    out.reserve(kMaxCampaignRecipients);
    Statement q = c.prepare(sql);
    if (param) q.bind(1, *param);
    for (size_t i = 0; i < narrowed.params.size(); ++i) q.bind(static_cast<int>(i) + 2, narrowed.params[i]);
    constexpr int kColumns = 2 + static_cast<int>(std::size(kContactColumns));
    std::string_view col[kColumns];
    while (q.step()) {
      for (int i = 0; i < kColumns; ++i) col[i] = q.text_view(i);
      // The filters run as rows arrive, on the row's own columns (the query
      // has already left out most of the contacts they refuse), so the bound
      // counts the contacts that pass them and custom values are read for
      // those contacts only.
      if (!facts_match(FilterFacts{consent_word(parse_consent(col[17])), col[21], col[19], col[11], col[20], col[13]},
                       filters))
        continue;
      if (out.size() == kMaxCampaignRecipients) fail(AppError::validation(kValidationLimit));
      ResolvedRecipient& r = out.emplace_back();
      r.contact_id.emplace(col[0]);
      r.destination.assign(col[1]);
      r.display_name.assign(col[2]);
      r.consent = parse_consent(col[17]);
      size_t bytes = kContactKeyBytes + kCustomValueRoom + col[1].size() + col[11].size() + col[13].size();
      for (int i = 2; i < kColumns; ++i) bytes += col[i].size();
      r.variables.reserve(std::size(kContactColumns) + 3 + kCustomValueEntries, bytes);
      // The keys are distinct by construction: no lookup while adding.
      for (int i = 0; i < static_cast<int>(std::size(kContactColumns)); ++i)
        r.variables.append(kContactColumns[i], col[i + 2]);
      r.variables.append("phone", col[1]);
      r.variables.append("_language", col[11]);
      r.variables.append("_customer_type", col[13]);
    }
    if (out.empty()) return out;
    read_custom_values(c, out);
    return out;
  });
}

Result<std::vector<ResolvedRecipient>> pasted_rows(AppState& state, const std::string& account_id,
                                                   const std::vector<PastedRecipientInput>& entries) {
  if (entries.empty() || entries.size() > kMaxCampaignRecipients) return AppError::validation(kPasteBounds);
  std::vector<std::string> cleaned;
  cleaned.reserve(entries.size());
  for (const auto& e : entries) cleaned.push_back(campaigns::normalize_campaign_destination(e.destination));
  std::string wanted;
  try {
    wanted = json_text_array(cleaned);
  } catch (const std::exception& e) {
    return AppError::internal(e.what());
  }
  // One lookup for the whole list: the account's active suppressions among
  // the cleaned destinations.
  auto suppressed = state.db.read([&](Connection& c) -> std::unordered_set<std::string> {
    std::unordered_set<std::string> hits;
    Statement q = c.prepare(
        "SELECT normalized_destination FROM suppression_entries WHERE account_id = ?1 AND removed_at IS NULL"
        " AND normalized_destination IN (SELECT value FROM json_each(?2))");
    q.bind_all(account_id, wanted);
    while (q.step()) hits.insert(q.text(0));
    return hits;
  });
  if (!suppressed.ok()) return suppressed.error();

  std::vector<ResolvedRecipient> out;
  out.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    ResolvedRecipient r;
    r.destination = e.destination;
    r.display_name = e.display_name;
    size_t bytes = e.display_name.size() + e.destination.size() + 17;
    for (const auto& [k, v] : e.variables) bytes += k.size() + v.size();
    r.variables.reserve(e.variables.size() + 2, bytes);
    // The entry's own keys are unique (a map).
    for (const auto& [k, v] : e.variables) r.variables.append(k, v);
    r.variables.try_emplace("display_name", e.display_name);
    r.variables.try_emplace("phone", e.destination);
    r.suppressed = suppressed->count(cleaned[i]) > 0;
    r.consent = ConsentWord::Unknown;
    out.push_back(std::move(r));
  }
  return out;
}

Result<std::vector<PastedRecipientInput>> import_rows(AppState& state, const std::string& session_id) {
  struct Row {
    std::string phone, name, normalized;
  };
  auto rows = state.db.read([&](Connection& c) -> std::vector<Row> {
    auto status = c.scalar_text("SELECT status FROM import_sessions WHERE id = ?1 AND workspace_id = 'local'",
                                session_id);
    if (!status) fail(AppError::not_found());
    if (*status != "completed") fail(AppError::conflict("only a completed import session can be used"));
    std::vector<Row> out;
    Statement q = c.prepare(
        "SELECT COALESCE(json_extract(normalized_json, '$.phone'), ''),"
        " COALESCE(json_extract(normalized_json, '$.displayName'), ''), COALESCE(normalized_json, '{}')"
        " FROM import_rows WHERE import_session_id = ?1 AND status IN ('valid', 'imported')"
        " ORDER BY row_number LIMIT 50001");
    q.bind(1, session_id);
    while (q.step()) out.push_back(Row{q.text(0), q.text(1), q.text(2)});
    return out;
  });
  if (!rows.ok()) return rows.error();
  std::vector<PastedRecipientInput> entries;
  entries.reserve(rows->size());
  for (auto& row : *rows) {
    PastedRecipientInput p;
    p.destination = std::move(row.phone);
    p.display_name = std::move(row.name);
    auto parsed = nlohmann::json::parse(row.normalized, nullptr, false);
    if (parsed.is_object()) {
      bool all_text = true;
      for (const auto& [k, v] : parsed.items())
        if (!v.is_string()) all_text = false;
      if (all_text)
        for (const auto& [k, v] : parsed.items()) p.variables.insert_or_assign(k, v.get<std::string>());
    }
    entries.push_back(std::move(p));
  }
  return entries;
}

Result<std::vector<ResolvedRecipient>> resolve_source(AppState& state, const std::string& account_id,
                                                       const CampaignSourceInput& source) {
  const std::string& type = source.source_type;
  const CampaignFilters& f = source.filters;
  if (type == "all_contacts") return contact_rows(state, "", std::nullopt, f);
  if (type == "selected_contacts") {
    if (source.contact_ids.empty()) return AppError::validation("select at least one contact");
    std::string ids;
    try {
      ids = json_text_array(source.contact_ids);
    } catch (const std::exception& e) {
      return AppError::internal(e.what());
    }
    return contact_rows(state, "AND c.id IN (SELECT value FROM json_each(?1))", ids, f);
  }
  if (type == "tag") {
    if (!f.tag_ids.empty()) return contact_rows(state, "", std::nullopt, f);
    auto id = required_entity(source);
    if (!id.ok()) return id.error();
    return contact_rows(state, "AND c.id IN (SELECT contact_id FROM contact_tags WHERE tag_id = ?1)", *id, f);
  }
  if (type == "list") {
    auto id = required_entity(source);
    if (!id.ok()) return id.error();
    return contact_rows(state, "AND c.id IN (SELECT contact_id FROM customer_list_members WHERE list_id = ?1)", *id,
                        f);
  }
  if (type == "lead_source") {
    if (!f.lead_source_ids.empty()) return contact_rows(state, "", std::nullopt, f);
    auto id = required_entity(source);
    if (!id.ok()) return id.error();
    return contact_rows(state, "AND c.source_id = ?1", *id, f);
  }
  if (type == "import_session") {
    auto id = required_entity(source);
    if (!id.ok()) return id.error();
    auto entries = import_rows(state, *id);
    if (!entries.ok()) return entries.error();
    return pasted_rows(state, account_id, *entries);
  }
  if (type == "paste") return pasted_rows(state, account_id, source.pasted_recipients);
  return AppError::validation("unsupported campaign recipient source");
}

}  // namespace CampaignService
