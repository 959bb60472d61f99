// Preparing: the user's mapping applied to every staged row, each row classified.
#include <set>
#include <unordered_map>

#include "common/text_rules.h"
#include "application/imports/email_twins.h"
#include "application/imports/headers.h"
#include "application/imports/import_service.h"
#include "application/imports/json_text.h"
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

// The same rule for many rows in one query: each element of the JSON array ?1
// is [phone, e-mail or null], and every match comes with the element's index.
// The joins are written as CROSS JOIN so that SQLite walks the array first and
// searches the lookup indexes per element.
constexpr const char* kExistingContactsSql =
    "SELECT k.key, c.id, 0 FROM json_each(?1) k CROSS JOIN contact_identifiers ci CROSS JOIN contacts c"
    " WHERE ci.identifier_type = 'phone' AND ci.normalized_value = k.value ->> 0 AND c.id = ci.contact_id"
    " AND c.workspace_id = 'local' AND c.deleted_at IS NULL AND c.merged_into_contact_id IS NULL"
    " UNION ALL"
    " SELECT k.key, c.id, 1 FROM json_each(?1) k CROSS JOIN contacts c"
    " WHERE k.value ->> 1 IS NOT NULL AND c.workspace_id = 'local'"
    " AND lower(trim(c.email)) = lower(trim(k.value ->> 1)) AND c.deleted_at IS NULL"
    " AND c.merged_into_contact_id IS NULL";

// The first match by (match kind, id); a NULL id sorts first, as in SQL.
class BestMatch {
 public:
  void offer(int64_t kind, const Statement& st, int col) {
    bool null_id = st.is_null(col);
    if (found_) {
      if (kind > kind_) return;
      if (kind == kind_ && (!id_ || (!null_id && !(st.text_view(col) < *id_)))) return;
    }
    found_ = true;
    kind_ = kind;
    id_ = null_id ? std::nullopt : std::optional<std::string>(st.text(col));
  }
  std::optional<std::string>& id() { return id_; }

 private:
  bool found_ = false;
  int64_t kind_ = 0;
  std::optional<std::string> id_;
};

// find_existing_contact for each row, in one query.
std::vector<std::optional<std::string>> find_existing_contacts(Connection& c,
                                                               const std::vector<const NormalizedImportRow*>& rows) {
  std::string keys = "[";
  bool ok = true;
  for (const auto* row : rows) {
    if (keys.size() > 1) keys.push_back(',');
    keys.push_back('[');
    ok = ok && json_text::append_string(keys, row->normalized_phone);
    keys.push_back(',');
    if (row->email)
      ok = ok && json_text::append_string(keys, *row->email);
    else
      keys += "null";
    keys.push_back(']');
  }
  keys.push_back(']');
  std::vector<std::optional<std::string>> out;
  out.reserve(rows.size());
  if (!ok) {
    // Text that is not UTF-8 cannot travel as JSON: one query per row then.
    StatementCache cache(c);
    for (const auto* row : rows) out.push_back(find_existing_contact(cache, *row));
    return out;
  }
  std::vector<BestMatch> best(rows.size());
  Statement st = c.cached(kExistingContactsSql);
  st.bind_all(keys);
  while (st.step()) best[static_cast<size_t>(st.i64(0))].offer(st.i64(2), st, 1);
  for (auto& b : best) out.push_back(std::move(b.id()));
  return out;
}

}  // namespace

std::optional<std::string> find_existing_contact(StatementCache& c, const NormalizedImportRow& row) {
  Statement st = c.connection().cached(kExistingContactSql);
  st.bind_all(row.normalized_phone, row.email);
  BestMatch best;
  while (st.step()) best.offer(st.i64(1), st, 0);
  return std::move(best.id());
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
    Transaction tx(c);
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

    auto update = c.prepare(
        "UPDATE import_rows SET normalized_json=?1,source_identity=?2,status=?3,error_code=?4,"
        "duplicate_of_row_number=?5,existing_contact_id=?6,imported_contact_id=NULL,resolution=?7,updated_at=?8,"
        "email_key=?9 WHERE rowid=?10");
    // Each row is updated through the rowid read with it (the row its id names),
    // which spares a search of the id index per row.
    auto rows = c.prepare(
        "SELECT rowid,row_number,raw_json FROM import_rows WHERE import_session_id=?1 ORDER BY row_number");
    rows.bind_all(in.session_id);
    std::unordered_map<std::string, int64_t> first_with_phone;
    // The first row of this run that will write each e-mail (lookup key) to a
    // contact, created or updated with it. A later row that would create a
    // contact with that e-mail could not be written (the e-mail then belongs
    // to that contact), so it is a duplicate of that row rather than ready. A
    // row whose existing contact is skipped writes nothing and holds no e-mail.
    std::unordered_map<std::string, int64_t> first_with_email;
    const bool updates_existing = in.existing_policy == "update";
    int64_t valid = 0, invalid = 0, duplicate = 0, existing = 0;

    // Rows are classified a chunk at a time: the first occurrences of their
    // phone in a chunk look for existing contacts in one query, then the
    // chunk's rows are updated in order.
    struct Outcome {
      int64_t rowid = 0, number = 0;
      std::optional<std::string> json, identity, code, existing_id;
      std::optional<int64_t> duplicate_of;
      const char* status = "invalid";
      std::string resolution = "skip";
      std::optional<NormalizedImportRow> record;  // kept while it waits for the lookup
      std::optional<std::string> email_key;       // of a row that may create or update a contact
    };
    constexpr size_t kChunk = 256;
    std::vector<Outcome> chunk;
    chunk.reserve(kChunk);
    std::vector<const NormalizedImportRow*> lookups;
    std::vector<Outcome*> looked_up;
    auto flush = [&] {
      lookups.clear();
      looked_up.clear();
      for (auto& o : chunk)
        if (o.record) {
          lookups.push_back(&*o.record);
          looked_up.push_back(&o);
        }
      if (!lookups.empty()) {
        auto found = find_existing_contacts(c, lookups);
        for (size_t i = 0; i < found.size(); ++i) {
          Outcome& o = *looked_up[i];
          o.existing_id = std::move(found[i]);
          // Rows are visited in row order, so the earlier row is the one entered.
          if (std::string key = o.record->email ? email_key(*o.record->email) : std::string(); !key.empty()) {
            o.email_key = key;
            auto it = first_with_email.find(key);
            if (it != first_with_email.end() && !o.existing_id) {
              o.status = "duplicate";
              o.code = kDuplicateEmailCode;
              o.duplicate_of = it->second;
              ++duplicate;
              continue;
            }
            if (!o.existing_id || updates_existing) first_with_email.try_emplace(std::move(key), o.number);
          }
          if (o.existing_id) {
            o.status = "existing";
            o.resolution = in.existing_policy;
            ++existing;
          } else {
            o.status = "valid";
            o.resolution = "create";
            ++valid;
          }
        }
      }
      for (const auto& o : chunk) {
        update.reset();
        update.bind_all(o.json, o.identity, o.status, o.code, o.duplicate_of, o.existing_id, o.resolution, now,
                        o.email_key, o.rowid);
        update.run();
      }
      chunk.clear();
    };
    while (rows.step()) {
      Outcome o;
      o.rowid = rows.i64(0);
      const int64_t number = o.number = rows.i64(1);
      auto raw = unwrap_or_fail(parse_raw_row(rows.text_view(2)));
      auto normalized = normalize_import_row(raw, columns, today);
      if (auto* err = std::get_if<std::string>(&normalized)) {
        o.code = std::move(*err);
        ++invalid;
      } else {
        auto& row = std::get<NormalizedImportRow>(normalized);
        o.json = to_json_text(row);
        if (row.required_error) {
          o.code = *row.required_error;
          ++invalid;
        } else {
          o.identity = row.normalized_phone;
          auto [it, fresh] = first_with_phone.emplace(row.normalized_phone, number);
          if (!fresh) {
            o.status = "duplicate";
            o.code = "DUPLICATE_IN_FILE";
            o.duplicate_of = it->second;
            ++duplicate;
          } else {
            o.record = std::move(row);
          }
        }
      }
      chunk.push_back(std::move(o));
      if (chunk.size() == kChunk) flush();
    }
    flush();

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
    tx.commit();
  }));
  return preview(ImportPreviewQuery{in.session_id, std::nullopt, 1, 50});
}

}  // namespace imports
