/*
 * Validates audit log queries and turns their filters into one parameterised WHERE clause, shared
 * by the count and the page query. It also maps rows to the DTOs and JSON the audit page shows.
 * Stored summaries are never returned whole: safe_metadata parses each one and keeps only
 * allow-listed keys with scalar values, capped in number and length. parameters trims the filter
 * texts and builds the LIKE pattern that where_clause binds.
 */
#include "application/audit/audit_query.h"

#include "common/page_json.h"
#include "common/strict_json.h"

#include <algorithm>
#include <array>
#include <limits>
#include <variant>

#include <nlohmann/json.hpp>

#include "common/text_rules.h"

namespace {

constexpr std::array<const char*, 11> kQueryCategories = {
    "all",       "campaign", "contact",         "consent",  "automation", "restore",
    "backup",    "transport", "sending_setting", "security", "business"};

constexpr std::array<const char*, 27> kSafeKeys = {
    "accountScope", "action",       "actionCount",    "category",        "code",        "count",
    "duplicate",    "eligible",     "excluded",       "existing",        "field",       "fieldCount",
    "format",       "from",         "healthPaused",   "importSessionId", "indexedCount", "invalid",
    "movedRecords", "noteId",       "queuedRows",     "rowCount",        "sourceContactId",
    "targetContactId", "to",        "truncated",      "valid"};

constexpr size_t kMaxMetadataEntries = 12;
constexpr size_t kMaxMetadataChars = 120;

// The first `n` code points of a UTF-8 text.
std::string first_chars(const std::string& text, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a code point, and every other byte starts one. For
    // "héllo" with n = 2, the third lead byte is 'l' at index 3, so "hé" (three bytes) is
    // returned.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == n) return text.substr(0, i);
      ++count;
    }
  }
  // A text of n code points or fewer comes back whole.
  return text;
}

// One filter value bound to a statement, in the order the clauses name them.
using Bound = std::variant<std::string, int64_t>;

// The WHERE clause of the shared filter. Only the clauses of the filters in
// use are written, so the browse indexes serve each combination; every value
// is bound, never written into the text. Every audit row belongs to the one
// workspace "local"; naming it lets the workspace-led indexes be used.
std::string where_clause(const AuditQuery& q, std::vector<Bound>& values) {
  audit::FilterParameters p = audit::parameters(q);
  std::string sql = " WHERE a.workspace_id = 'local'";
  auto add = [&](const char* clause, Bound v) {
    values.push_back(std::move(v));
    std::string n = "?" + std::to_string(values.size());
    std::string c = clause;
    // Every "?#" in one clause gets the same number, so the search pattern is bound once and used
    // three times. With category "contact" and search "x", the category binds as ?1 and all three
    // LIKE operands as ?2.
    for (size_t pos; (pos = c.find("?#")) != std::string::npos;) c.replace(pos, 2, n);
    sql += c;
  };
  // Category "all" adds no clause.
  if (p.category != "all") add(" AND a.event_category = ?#", p.category);
  if (!p.event_type.empty()) add(" AND a.event_type = ?#", p.event_type);
  if (!p.actor_type.empty()) add(" AND a.actor_type = ?#", p.actor_type);
  // The pattern matches anywhere inside the event type, entity type or entity id.
  if (p.search_pattern != "%%")
    add(" AND (a.event_type LIKE ?# ESCAPE '\\' OR a.entity_type LIKE ?# ESCAPE '\\' OR a.entity_id LIKE ?# "
        "ESCAPE '\\')",
        p.search_pattern);
  // Both date bounds are inclusive.
  if (q.from_at) add(" AND a.occurred_at >= ?#", *q.from_at);
  if (q.to_at) add(" AND a.occurred_at <= ?#", *q.to_at);
  return sql;
}

void bind_values(Statement& st, const std::vector<Bound>& values) {
  int i = 0;
  for (const auto& v : values) {
    // Parameter indexes start at 1, matching the numbers where_clause derived from values.size().
    ++i;
    if (const auto* s = std::get_if<std::string>(&v))
      st.bind(i, *s);
    else
      st.bind(i, std::get<int64_t>(v));
  }
}

ojson metadata_json(const std::vector<AuditMetadataDto>& m) {
  ojson arr = ojson::array();
  // Metadata keeps its order as an array of key/value objects.
  for (const auto& e : m) arr.push_back(ojson{{"key", e.key}, {"value", e.value}});
  return arr;
}


}  // namespace

ojson to_json(const AuditEventDto& e) {
  ojson j;
  j["id"] = e.id;
  j["category"] = e.category;
  j["eventType"] = e.event_type;
  j["entityType"] = e.entity_type;
  j["entityId"] = e.entity_id;
  j["actorType"] = e.actor_type;
  j["actorId"] = or_null(e.actor_id);
  j["actorName"] = or_null(e.actor_name);
  j["occurredAt"] = e.occurred_at;
  j["metadata"] = metadata_json(e.metadata);
  return j;
}

ojson to_json(const AuditPageDto& p) { return page_json(p); }

namespace audit {

bool is_query_category(const std::string& category) {
  return std::any_of(kQueryCategories.begin(), kQueryCategories.end(),
                     [&](const char* c) { return category == c; });
}

bool safe_metadata_key(const std::string& key) {
  return std::any_of(kSafeKeys.begin(), kSafeKeys.end(), [&](const char* k) { return key == k; });
}

Result<void> validate_query(const AuditQuery& q) {
  if (!is_query_category(q.category)) return AppError::validation("unsupported audit category");
  // Only a listing's page_size is limited to 1 to 100 here. The export passes its own row limit to
  // query_rows.
  if (q.page < 1 || q.page_size < 1 || q.page_size > 100) return AppError::validation("invalid audit page");
  if (text::char_count(q.event_type) > 100 || text::char_count(q.actor_type) > 50 ||
      text::char_count(q.search) > 120)
    return AppError::validation("audit filter is too long");
  // Equal bounds are allowed and select a single instant.
  if (q.from_at && q.to_at && *q.from_at > *q.to_at)
    return AppError::validation("audit date range starts after it ends");
  return {};
}

FilterParameters parameters(const AuditQuery& q) {
  FilterParameters p;
  p.category = std::string(text::trim_unicode(q.category));
  p.event_type = std::string(text::trim_unicode(q.event_type));
  p.actor_type = std::string(text::trim_unicode(q.actor_type));
  p.search_pattern = "%" + text::escape_like(text::trim_unicode(q.search)) + "%";
  return p;
}

int64_t count_rows(Connection& c, const AuditQuery& q) {
  std::vector<Bound> values;
  std::string sql = "SELECT count(*) FROM audit_events a" + where_clause(q, values);
  Statement st = c.prepare(sql);
  bind_values(st, values);
  // A statement that yields no row is reported as 0.
  return st.step() ? st.i64(0) : 0;
}

std::vector<AuditEventDto> query_rows(Connection& c, const AuditQuery& q, int64_t limit, int64_t offset) {
  std::vector<Bound> values;
  std::string where = where_clause(q, values);
  // LIMIT and OFFSET are numbered after the filter values; with two filter values they become ?3
  // and ?4.
  values.push_back(limit);
  std::string limit_n = std::to_string(values.size());
  values.push_back(offset);
  std::string offset_n = std::to_string(values.size());
  std::string sql =
      "SELECT a.id, a.event_category, a.event_type, a.entity_type, a.entity_id, a.actor_type, a.actor_id, "
      "p.display_name, a.occurred_at, a.summary_json_redacted FROM audit_events a "
      "LEFT JOIN local_profiles p ON p.id = a.actor_id" +
      where + " ORDER BY a.occurred_at DESC, a.id DESC LIMIT ?" + limit_n + " OFFSET ?" + offset_n;
  Statement st = c.prepare(sql);
  bind_values(st, values);
  std::vector<AuditEventDto> rows;
  while (st.step()) {
    AuditEventDto e;
    e.id = st.text(0);
    e.category = st.text(1);
    e.event_type = st.text(2);
    e.entity_type = st.text(3);
    e.entity_id = st.text(4);
    e.actor_type = st.text(5);
    e.actor_id = st.opt_text(6);
    e.actor_name = st.opt_text(7);
    e.occurred_at = st.i64(8);
    e.metadata = safe_metadata(st.text(9));
    rows.push_back(std::move(e));
  }
  return rows;
}

std::vector<AuditMetadataDto> safe_metadata(const std::string& summary_json) {
  std::vector<AuditMetadataDto> out;
  // nlohmann::json keeps object members in ascending byte order of their keys.
  nlohmann::json v = nlohmann::json::parse(summary_json, nullptr, false);
  if (v.is_discarded() || !v.is_object()) return out;
  // The cap of twelve counts kept entries only; skipped keys do not use it up.
  for (auto it = v.begin(); it != v.end() && out.size() < kMaxMetadataEntries; ++it) {
    if (!safe_metadata_key(it.key())) continue;
    const auto& val = it.value();
    std::string text;
    // Null, object and array values are skipped.
    if (val.is_boolean())
      text = val.get<bool>() ? "true" : "false";
    else if (val.is_number())
      text = val.dump();
    else if (val.is_string())
      text = val.get<std::string>();
    else
      continue;
    // Values longer than 120 code points are cut.
    out.push_back({it.key(), first_chars(text, kMaxMetadataChars)});
  }
  return out;
}

}  // namespace audit
