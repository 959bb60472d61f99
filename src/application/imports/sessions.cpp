// Import sessions: listing, lookup, their JSON view and the audit writer.
#include "application/audit/audit_writer.h"
#include "application/imports/import_service.h"
#include "common/unicode_text.h"

namespace imports {

namespace {

// Shared by both SELECTs below; the column order must match the positional indexes read in
// map_session_row, so a column added here needs a matching index there.
constexpr const char* kSessionColumns =
    "id,source_type,original_filename,status,total_rows,processed_rows,valid_rows,invalid_rows,duplicate_rows,"
    "existing_rows,imported_rows,skipped_rows,failed_rows,country_calling_code,job_id,created_at,completed_at";

// Reads columns by position: originalFilename, countryCallingCode, jobId and completedAt may be
// NULL and become JSON null; the counters are read as integers.
ojson map_session_row(Statement& st) {
  return ojson{{"id", st.text(0)},
               {"sourceType", st.text(1)},
               {"originalFilename", or_null(st.opt_text(2))},
               {"status", st.text(3)},
               {"totalRows", st.i64(4)},
               {"processedRows", st.i64(5)},
               {"validRows", st.i64(6)},
               {"invalidRows", st.i64(7)},
               {"duplicateRows", st.i64(8)},
               {"existingRows", st.i64(9)},
               {"importedRows", st.i64(10)},
               {"skippedRows", st.i64(11)},
               {"failedRows", st.i64(12)},
               {"countryCallingCode", or_null(st.opt_text(13))},
               {"jobId", or_null(st.opt_text(14))},
               {"createdAt", st.i64(15)},
               {"completedAt", or_null(st.opt_i64(16))}};
}

}  // namespace

// size() counts bytes, so an id is accepted when it has at most 100 bytes and is not blank.
bool is_valid_import_id(const std::string& id) { return id.size() <= 100 && !is_blank(id); }

ojson map_session(Connection& c, const std::string& id) {
  auto st = c.prepare(std::string("SELECT ") + kSessionColumns +
                      " FROM import_sessions WHERE id=?1 AND workspace_id='local'");
  st.bind_all(id);
  // No matching row in the 'local' workspace raises a not-found error through fail instead of
  // returning.
  if (!st.step()) fail(AppError::not_found());
  return map_session_row(st);
}

// Fills an AuditEvent and writes it through the caller's connection c.
void insert_audit(Connection& c, const std::string& event_type, const std::string& entity_type,
                  const std::string& entity_id, int64_t at, const nlohmann::json& summary) {
  AuditEvent e;
  e.event_type = event_type;
  e.entity_type = entity_type;
  e.entity_id = entity_id;
  e.occurred_at = at;
  e.summary = summary;
  write_audit(c, e);
}

Result<ojson> ImportService::list_sessions() {
  return state_.db.with([&](Connection& c) {
    auto st = c.prepare(std::string("SELECT ") + kSessionColumns +
                        " FROM import_sessions WHERE workspace_id='local' "
                        "ORDER BY coalesce(updated_at,created_at) DESC, id DESC LIMIT 50");
    ojson out = ojson::array();
    while (st.step()) out.push_back(map_session_row(st));
    return out;
  });
}

Result<ojson> ImportService::session(const std::string& id) {
  // The id is checked before the database is touched, so a malformed id gives a validation error
  // rather than not-found.
  if (!is_valid_import_id(id)) return AppError::validation("invalid identifier");
  return state_.db.with([&](Connection& c) { return map_session(c, id); });
}

}  // namespace imports
