// Review of a prepared session: pages of rows and the choice for existing contacts.
#include "application/imports/email_twins.h"
#include "application/imports/import_service.h"
#include "common/unicode_text.h"
#include "common/paging.h"

namespace imports {

namespace {

// The order of these columns is the index order that parse_import_row reads (0 id through 9
// resolution), so a column added or moved here must be matched there.
constexpr const char* kRowColumns =
    "id,row_number,raw_json,normalized_json,status,error_code,duplicate_of_row_number,existing_contact_id,"
    "imported_contact_id,resolution";

// A stored row as ImportRowDto; unreadable stored JSON fails with INTERNAL_ERROR.
ojson parse_import_row(Statement& st) {
  auto raw = unwrap_or_fail(parse_raw_row(st.text(2)));
  ojson raw_json = ojson::object();
  for (const auto& [k, v] : raw) raw_json[k] = v;
  ojson normalized = nullptr;
  // normalized_json is written only for rows that normalized without an error, so a row refused
  // during normalization reports "normalized" as JSON null rather than failing.
  if (auto text = st.opt_text(3)) normalized = to_json(unwrap_or_fail(parse_normalized_row(*text)));
  return ojson{{"id", st.text(0)},
               {"rowNumber", st.i64(1)},
               {"raw", raw_json},
               {"normalized", normalized},
               {"status", st.text(4)},
               {"errorCode", or_null(st.opt_text(5))},
               {"duplicateOfRowNumber", or_null(st.opt_i64(6))},
               {"existingContactId", or_null(st.opt_text(7))},
               {"importedContactId", or_null(st.opt_text(8))},
               {"resolution", st.text(9)}};
}

// Only these exact statuses are accepted; any other filter is refused rather than silently
// matching no rows.
bool is_row_filter(const std::string& s) {
  for (const char* v : {"staged", "valid", "invalid", "duplicate", "existing", "imported", "failed", "skipped"})
    if (s == v) return true;
  return false;
}

}  // namespace

Result<ojson> ImportService::preview(const ImportPreviewQuery& q) {
  if (!is_valid_import_id(q.session_id)) return AppError::validation("invalid identifier");
  // page_size is capped at 100 and page starts at 1, so the LIMIT and OFFSET bound below stay
  // positive.
  if (q.page < 1 || q.page_size < 1 || q.page_size > 100) return AppError::validation("invalid import preview page");
  std::optional<std::string> filter;
  if (q.status) {
    std::string s = trim_unicode(*q.status);
    // A blank or "all" filter leaves filter empty, which binds as NULL so that "?2 IS NULL"
    // matches every status.
    if (!s.empty() && s != "all") {
      if (!is_row_filter(s)) return AppError::validation("invalid import row filter");
      filter = s;
    }
  }
  return state_.db.with([&](Connection& c) {
    // The total uses the same filter but no paging, so a page past the end returns no rows with
    // the true total.
    int64_t total =
        c.scalar("SELECT count(*) FROM import_rows WHERE import_session_id=?1 AND (?2 IS NULL OR status=?2)",
                 q.session_id, filter);
    auto st = c.prepare(std::string("SELECT ") + kRowColumns +
                        " FROM import_rows WHERE import_session_id=?1 AND (?2 IS NULL OR status=?2) "
                        "ORDER BY row_number LIMIT ?3 OFFSET ?4");
    st.bind_all(q.session_id, filter, q.page_size, paging::offset(q.page, q.page_size));
    ojson rows = ojson::array();
    while (st.step()) rows.push_back(parse_import_row(st));
    // The session summary is read on the same connection as the rows.
    ojson session = map_session(c, q.session_id);
    return ojson{{"session", session}, {"rows", rows}, {"page", q.page}, {"pageSize", q.page_size}, {"total", total}};
  });
}

Result<ojson> ImportService::set_resolution(const ImportRowResolutionInput& in) {
  if (!is_valid_import_id(in.session_id) || !is_valid_import_id(in.row_id))
    return AppError::validation("invalid identifier");
  if (in.resolution != "update" && in.resolution != "skip")
    return AppError::validation("existing rows can only be updated or skipped");
  int64_t now = state_.now_ms();
  return state_.db.with([&](Connection& c) {
    Transaction tx(c);
    // The EXISTS clause ties the change to a session still in the ready state, so rows of an
    // imported or unprepared session cannot change.
    int64_t changed = c.execute(
        "UPDATE import_rows SET resolution=?1,updated_at=?2 WHERE id=?3 AND import_session_id=?4 "
        "AND status='existing' AND EXISTS (SELECT 1 FROM import_sessions s WHERE s.id=?4 AND s.status='ready')",
        in.resolution, now, in.row_id, in.session_id);
    // No changed row covers an unknown row, a row of another session, a row not in the existing
    // status and a session that is not ready, all reported as the same conflict.
    if (changed == 0) fail(AppError::conflict("the import row cannot change resolution"));
    // An existing contact updated from the row takes its e-mail, a skipped one
    // does not: the later rows that would create a contact with that e-mail
    // are ready or duplicates accordingly.
    if (auto key = c.scalar_text("SELECT email_key FROM import_rows WHERE id=?1", in.row_id))
      reclassify_email_twins(c, in.session_id, *key, now);
    // The row is read again after the reclassification so the reply carries its stored state.
    auto st = c.prepare(std::string("SELECT ") + kRowColumns + " FROM import_rows WHERE id=?1");
    st.bind_all(in.row_id);
    if (!st.step()) fail(AppError::conflict("the import row cannot change resolution"));
    ojson row = parse_import_row(st);
    // The statement is reset before the commit so that it holds no open read when the transaction
    // ends.
    st.reset();
    tx.commit();
    return row;
  });
}

}  // namespace imports
