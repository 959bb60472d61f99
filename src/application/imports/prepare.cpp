// Preparing: the user's mapping applied to every staged row, each row classified.
#include <set>
#include <unordered_map>

#include "common/text_rules.h"
#include "application/imports/headers.h"
#include "application/imports/import_service.h"
#include "application/imports/sub_journal.h"
#include "common/unicode_text.h"

namespace imports {

namespace {

bool is_custom_key(const std::string& key) {
  if (key.rfind("custom:", 0) != 0) return false;
  size_t n = key.size() - 7;
  if (n < 1 || n > 40) return false;
  for (size_t i = 7; i < key.size(); ++i) {
    char ch = key[i];
    if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_')) return false;
  }
  return true;
}

bool is_field_key(const std::string& key) {
  for (const auto& k : import_field_keys())
    if (k == key) return true;
  return is_custom_key(key);
}

Result<void> check_mapping(const PrepareImportInput& in) {
  if (in.mapping.empty()) return AppError::validation("a phone column is required");
  for (const auto& [key, header] : in.mapping)
    if (!is_field_key(key)) return AppError::validation("the import mapping contains an unknown field");
  auto mapped = [&](const char* key) {
    for (const auto& [k, header] : in.mapping)
      if (k == key) return !is_blank(header);
    return false;
  };
  if (!mapped("phone")) return AppError::validation("a phone column is required");
  if (!mapped("display_name") && !mapped("first_name") && !mapped("last_name"))
    return AppError::validation("a name, first-name, or last-name column is required");
  std::set<std::string> used;
  for (const auto& [key, header] : in.mapping)
    if (!is_blank(header) && !used.insert(header).second)
      return AppError::validation("one source column cannot map to multiple contact fields");
  if (in.existing_policy != "skip" && in.existing_policy != "update")
    return AppError::validation("invalid existing-contact policy");
  return {};
}

// Contacts matched through a phone identifier, then through the e-mail; the
// first by (match kind, id) is taken in code. Letting SQLite order them cost a
// temporary b-tree per lookup, and min() invites the planner to walk contacts in
// id order instead of using the lookup indexes.
constexpr const char* kExistingContactSql =
    "SELECT c.id, 0 FROM contact_identifiers ci JOIN contacts c ON c.id = ci.contact_id"
    " WHERE ci.identifier_type = 'phone' AND ci.normalized_value = ?1 AND c.workspace_id = 'local'"
    " AND c.deleted_at IS NULL AND c.merged_into_contact_id IS NULL"
    " UNION ALL"
    " SELECT c.id, 1 FROM contacts c WHERE ?2 IS NOT NULL AND c.workspace_id = 'local'"
    " AND lower(trim(c.email)) = lower(trim(?2)) AND c.deleted_at IS NULL"
    " AND c.merged_into_contact_id IS NULL";

}  // namespace

std::optional<std::string> find_existing_contact(StatementCache& c, const NormalizedImportRow& row) {
  Statement st = c.connection().cached(kExistingContactSql);
  st.bind_all(row.normalized_phone, row.email);
  bool found = false;
  int64_t best_kind = 0;
  std::optional<std::string> best;  // none sorts first, as NULL does in SQL
  while (st.step()) {
    int64_t kind = st.i64(1);
    bool null_id = st.is_null(0);
    if (found) {
      if (kind > best_kind) continue;
      if (kind == best_kind && (!best || (!null_id && !(st.text_view(0) < *best)))) continue;
    }
    found = true;
    best_kind = kind;
    best = null_id ? std::nullopt : std::optional<std::string>(st.text(0));
  }
  return best;
}

std::optional<std::string> find_existing_contact(Connection& c, const NormalizedImportRow& row) {
  StatementCache once(c);
  return find_existing_contact(once, row);
}

Result<ojson> ImportService::prepare(const PrepareImportInput& in) {
  if (!is_valid_import_id(in.session_id)) return AppError::validation("invalid identifier");
  PV_TRY_VOID(check_mapping(in));
  int64_t now = state_.now_ms();
  int64_t today = text::utc_day_of(now);
  ImportMapping mapping(in.mapping.begin(), in.mapping.end());
  MappedColumns columns(mapping);

  PV_TRY_VOID(state_.db.with([&](Connection& c) {
    MemorySubJournal::release_empty_temp(c);
    Transaction tx(c);
    MemorySubJournal in_memory(c);
    auto stored = c.scalar_text(
        "SELECT mapping_json FROM import_sessions WHERE id=?1 AND workspace_id='local' "
        "AND status IN ('staged','ready')",
        in.session_id);
    if (!stored) fail(AppError::conflict("the import session cannot be prepared"));
    nlohmann::json previous = nlohmann::json::parse(*stored, nullptr, false);
    if (previous.is_discarded()) fail(AppError::internal("the stored import mapping is not JSON"));
    if (!previous.is_object() || !previous.contains("headers") || !previous["headers"].is_array())
      fail(AppError::internal("the staged import headers are unavailable"));
    std::vector<std::string> headers;
    std::set<std::string> header_set;
    for (const auto& h : previous["headers"])
      if (h.is_string() && header_set.insert(h.get<std::string>()).second) headers.push_back(h.get<std::string>());
    for (const auto& [key, header] : in.mapping)
      if (!header.empty() && !header_set.count(header))
        fail(AppError::validation("the import mapping references an unavailable column"));

    StatementCache finder(c);
    auto update = c.prepare(
        "UPDATE import_rows SET normalized_json=?1,source_identity=?2,status=?3,error_code=?4,"
        "duplicate_of_row_number=?5,existing_contact_id=?6,imported_contact_id=NULL,resolution=?7,updated_at=?8 "
        "WHERE rowid=?9");
    // Each row is updated through the rowid read with it (the row its id names),
    // which spares a search of the id index per row.
    auto rows = c.prepare(
        "SELECT rowid,row_number,raw_json FROM import_rows WHERE import_session_id=?1 ORDER BY row_number");
    rows.bind_all(in.session_id);
    std::unordered_map<std::string, int64_t> first_with_phone;
    int64_t valid = 0, invalid = 0, duplicate = 0, existing = 0;
    while (rows.step()) {
      int64_t rowid = rows.i64(0);
      int64_t number = rows.i64(1);
      auto raw = unwrap_or_fail(parse_raw_row(rows.text_view(2)));
      auto outcome = normalize_import_row(raw, columns, today);
      std::optional<std::string> json, identity, code, existing_id;
      std::optional<int64_t> duplicate_of;
      std::string status, resolution = "skip";
      if (auto* err = std::get_if<std::string>(&outcome)) {
        status = "invalid";
        code = *err;
        ++invalid;
      } else {
        const auto& row = std::get<NormalizedImportRow>(outcome);
        json = to_json_text(row);
        if (row.required_error) {
          status = "invalid";
          code = *row.required_error;
          ++invalid;
        } else {
          identity = row.normalized_phone;
          auto [it, fresh] = first_with_phone.emplace(row.normalized_phone, number);
          if (!fresh) {
            status = "duplicate";
            code = "DUPLICATE_IN_FILE";
            duplicate_of = it->second;
            ++duplicate;
          } else if ((existing_id = find_existing_contact(finder, row))) {
            status = "existing";
            resolution = in.existing_policy;
            ++existing;
          } else {
            status = "valid";
            resolution = "create";
            ++valid;
          }
        }
      }
      update.reset();
      update.bind_all(json, identity, status, code, duplicate_of, existing_id, resolution, now, rowid);
      update.run();
    }

    std::map<std::string, std::string> sorted(in.mapping.begin(), in.mapping.end());
    ojson applied_mapping = ojson::object();
    for (const auto& [k, v] : sorted) applied_mapping[k] = v;
    ojson applied = {{"existingPolicy", in.existing_policy}, {"headers", headers}, {"mapping", applied_mapping}};
    c.execute(
        "UPDATE import_sessions SET status='ready',mapping_json=?1,country_calling_code=NULL,valid_rows=?2,"
        "invalid_rows=?3,duplicate_rows=?4,existing_rows=?5,processed_rows=total_rows,updated_at=?6 WHERE id=?7",
        applied.dump(), valid, invalid, duplicate, existing, now, in.session_id);
    insert_audit(c, "contact_import.prepared", "import_session", in.session_id, now,
                 {{"duplicate", duplicate}, {"existing", existing}, {"invalid", invalid}, {"valid", valid}});
    in_memory.end();
    tx.commit();
  }));
  return preview(ImportPreviewQuery{in.session_id, std::nullopt, 1, 50});
}

}  // namespace imports
