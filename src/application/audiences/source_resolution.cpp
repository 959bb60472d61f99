#include "application/audiences/source_resolution.h"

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
    " FROM contacts c WHERE c.workspace_id = 'local' AND c.archived_at IS NULL AND c.deleted_at IS NULL ";

bool any_equal(const std::vector<std::string>& list, std::string_view v) {
  for (const auto& e : list)
    if (e == v) return true;
  return false;
}

const std::string* var(const ResolvedRecipient& r, const char* key) {
  auto it = r.variables.find(key);
  return it == r.variables.end() ? nullptr : &it->second;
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

// The values the filters look at; nullptr where the candidate has no such
// variable (which fails a filter that names it).
struct FilterFacts {
  std::string_view consent;
  const std::string* source_id;
  const std::string* tag_ids;
  const std::string* language;
  const std::string* country;
  const std::string* customer_type;
};

bool text_equals(const std::string* have, const std::optional<std::string>& want) {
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
  return facts_match(FilterFacts{consent_word(r.consent), var(r, "_source_id"), var(r, "_tag_ids"),
                                 var(r, "_language"), var(r, "_country"), var(r, "_customer_type")},
                     f);
}

Result<std::string> required_entity(const CampaignSourceInput& source) {
  if (!source.entity_id) return AppError::validation("the selected source requires an id");
  std::string id(text::trim_unicode(*source.entity_id));
  if (id.empty()) return AppError::validation("the selected source requires an id");
  return id;
}

namespace CampaignService {

Result<std::vector<ResolvedRecipient>> contact_rows(AppState& state, std::string_view condition,
                                                    const std::optional<std::string>& param,
                                                    const CampaignFilters& filters) {
  std::string sql(kContactQuery);
  sql += condition;
  sql += " ORDER BY c.id";
  return state.db.read([&](Connection& c) -> std::vector<ResolvedRecipient> {
    std::vector<ResolvedRecipient> out;
    Statement q = c.prepare(sql);
    if (param) q.bind(1, *param);
    std::string consent, source_id, tag_ids, language, country, customer_type;
    while (q.step()) {
      // The filters run as rows arrive, on the row's own columns, so the bound
      // counts the contacts that pass them and custom values are read for
      // those contacts only.
      consent = q.text_view(17);
      source_id = q.text_view(21);
      tag_ids = q.text_view(19);
      language = q.text_view(11);
      country = q.text_view(20);
      customer_type = q.text_view(13);
      if (!facts_match(FilterFacts{consent_word(parse_consent(consent)), &source_id, &tag_ids, &language, &country,
                                   &customer_type},
                       filters))
        continue;
      if (out.size() == kMaxCampaignRecipients) fail(AppError::validation(kValidationLimit));
      ResolvedRecipient r;
      r.contact_id = q.text(0);
      r.destination = q.text(1);
      r.variables.reserve(32);
      for (int i = 0; i < static_cast<int>(std::size(kContactColumns)); ++i)
        r.variables.emplace(kContactColumns[i], q.text(i + 2));
      r.display_name = r.variables["display_name"];
      r.variables.emplace("phone", r.destination);
      r.variables.emplace("_language", r.variables["preferred_language"]);
      r.variables.emplace("_customer_type", r.variables["customer_type"]);
      r.consent = parse_consent(r.variables["consent_state"]);
      out.push_back(std::move(r));
    }
    if (out.empty()) return out;

    std::unordered_map<std::string_view, size_t> place;
    place.reserve(out.size());
    std::vector<std::string> ids;
    ids.reserve(out.size());
    for (size_t i = 0; i < out.size(); ++i) {
      ids.push_back(*out[i].contact_id);
      place.emplace(*out[i].contact_id, i);
    }
    std::string id_array;
    try {
      id_array = json_text_array(ids);
    } catch (const std::exception& e) {
      fail(AppError::internal(e.what()));
    }
    Statement values = c.prepare(
        "SELECT v.contact_id, d.field_key, v.value_json FROM contact_custom_field_values v"
        " JOIN contact_custom_field_definitions d ON d.id = v.field_definition_id"
        " WHERE d.workspace_id = 'local' AND d.is_active = 1 AND v.contact_id IN (SELECT value FROM json_each(?1))");
    values.bind(1, id_array);
    while (values.step()) {
      auto it = place.find(values.text_view(0));
      if (it == place.end()) continue;
      // A field key is unique in the workspace, so a contact has at most one
      // value per key and the order of the rows does not matter.
      std::string key = "custom." + values.text(1);
      std::string_view raw = values.text_view(2);
      if (plain_json_string(raw)) {
        out[it->second].variables.insert_or_assign(std::move(key), std::string(raw.substr(1, raw.size() - 2)));
        continue;
      }
      nlohmann::json parsed;
      try {
        parsed = nlohmann::json::parse(raw);
      } catch (const std::exception& e) {
        fail(AppError::internal(e.what()));
      }
      if (auto t = custom_value_text(parsed)) out[it->second].variables.insert_or_assign(std::move(key), std::move(*t));
    }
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
    r.variables.reserve(e.variables.size() + 2);
    for (const auto& [k, v] : e.variables) r.variables.emplace(k, v);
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
