/*
 * Exports contacts to a CSV, XLSX or JSON file through the job queue. start_export checks the
 * format, the field names (known and unique), the extension and the path, then inserts the job,
 * the export record and an audit event in one transaction and wakes the runner. run_export checks
 * the path again and maps the names to table columns. It pages contacts by id from its own
 * connection into a writer that fills a temporary file, then commits that file and stores the row
 * count, byte size and a checkpoint. list_exports returns the 50 newest records.
 */
#include <charconv>
#include <set>

#include "application/core/app_state.h"
#include "application/audit/audit_writer.h"
#include "application/core/app_owned_paths.h"
#include "application/data_portability/archive_writer.h"
#include "application/data_portability/branches.h"
#include "application/data_portability/data_portability_service.h"
#include "application/data_portability/export_writers.h"
#include "application/data_portability/payloads.h"
#include "application/data_portability/portability_paths.h"
#include "application/data_portability/staged_files.h"
#include "common/atomic_file.h"
#include "common/json_text.h"
#include "common/uuid.h"
#include "infrastructure/database/database.h"

namespace fs = std::filesystem;

namespace portability {

namespace {

// The export field table, in its fixed order; the key is also the header.
constexpr const char* kFields[] = {
    "display_name",   "first_name",     "last_name",         "display_name_custom", "phone",
    "email",          "address",        "postal_code",       "country_name",        "country_code",
    "company",        "job_title",      "preferred_language", "language_code",      "birthday",
    "customer_type",  "telegram_username", "telegram_user_id", "payment_terms_days", "lifetime_value_minor",
    "currency_code",  "tax_number",     "lead_source",       "consent_state",       "notes",
    "is_incomplete",  "lifecycle_state", "variables_json",   "created_at",          "updated_at"};
constexpr size_t kFieldCount = std::size(kFields);
// Contacts per query: 1,234 contacts take pages of 500, 500 and 234, then an empty fourth page
// ends the loop.
constexpr int64_t kPageSize = 500;

// The 30 values of the table for one page of contacts after `after_id`, by
// key: a contact changed or removed while the export runs cannot shift the
// pages and make another one skipped or repeated.
constexpr const char* kPageSql =
    "SELECT c.id,c.display_name,c.first_name,c.last_name,c.display_name_custom,"
    "(SELECT i.normalized_value FROM contact_identifiers i WHERE i.contact_id=c.id AND i.identifier_type='phone' "
    "ORDER BY i.is_primary DESC,i.created_at LIMIT 1),"
    "c.email,c.address,c.postal_code,c.country_name,c.country_iso_code,c.company,c.job_title,c.preferred_language,"
    "c.language_code,c.birthday,c.customer_type,c.portable_telegram_username,c.portable_telegram_user_id,"
    "c.portable_payment_terms_days,c.lifetime_value_minor,c.currency_code,c.tax_number,"
    "(SELECT s.name FROM lead_sources s WHERE s.id=c.source_id),c.consent_state,c.contact_notes,c.is_incomplete,"
    "CASE WHEN c.archived_at IS NOT NULL THEN 'archived' ELSE 'active' END,"
    "(SELECT json_group_object(d.field_key,json(v.value_json)) FROM contact_custom_field_values v "
    "JOIN contact_custom_field_definitions d ON d.id=v.field_definition_id WHERE v.contact_id=c.id),"
    "c.created_at,c.updated_at FROM contacts c "
    "WHERE c.deleted_at IS NULL AND (?2 OR c.archived_at IS NULL) AND c.id>?1 ORDER BY c.id LIMIT ?3";

// NULL and blob columns become empty strings. Floats are written in fixed notation, never in
// exponent form.
std::string value_string(sqlite3_stmt* st, int col) {
  switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER:
      return std::to_string(sqlite3_column_int64(st, col));
    case SQLITE_FLOAT: {
      char buf[400];
      auto r = std::to_chars(buf, buf + sizeof buf, sqlite3_column_double(st, col), std::chars_format::fixed);
      return std::string(buf, r.ptr);
    }
    case SQLITE_TEXT:
      return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, col)),
                         static_cast<size_t>(sqlite3_column_bytes(st, col)));
    default:
      return {};
  }
}

// The position in kFields, which is column position + 1 in kPageSql, since column 0 is the id.
// Only unknown names fail here; duplicates are refused by start_export.
Result<size_t> field_index(const std::string& key) {
  for (size_t i = 0; i < kFieldCount; ++i)
    if (key == kFields[i]) return i;
  return AppError::validation("invalid or duplicate export field");
}

// Checked once per page; a cancel or pause becomes an error that ends the export and is folded
// into the job outcome.
Result<void> probe(jobs::JobContext& job) {
  auto flags = PV_TRY(job.poll_control());
  if (flags.cancel_requested) return AppError::queue("cancelled");
  if (flags.pause_requested) return AppError::queue("paused");
  return {};
}

// Writes every page into the writer; the number of contacts written.
Result<int64_t> write_pages(Connection& reader, jobs::JobContext& job, ExportWriter& writer,
                            const ExportPayload& p, const std::vector<size_t>& columns) {
  // The header uses the requested names, in the order chosen; `columns` holds their table
  // positions in that same order.
  PV_TRY_VOID(writer.header(p.fields));
  std::string last_id;
  int64_t written = 0;
  std::vector<std::string> values(kFieldCount);
  std::vector<const std::string*> projected(columns.size());
  for (;;) {
    PV_TRY_VOID(probe(job));
    int64_t in_page = 0;
    // Each page runs in its own guarded call, and `last_id` carries the key from one page to the
    // next.
    PV_TRY_VOID(guarded(reader, [&](Connection& c) -> Result<void> {
      auto st = c.prepare(kPageSql);
      // Binds ?1 to the last id seen, ?2 to whether archived contacts are included and ?3 to the
      // page size.
      st.bind_all(last_id, p.include_archived ? 1 : 0, kPageSize);
      while (st.step()) {
        last_id = st.text(0);
        // All 30 values are read for every row, and `projected` then points at the chosen ones;
        // the pointers stay valid until the next row overwrites `values`.
        for (size_t i = 0; i < kFieldCount; ++i) values[i] = value_string(st.raw(), static_cast<int>(i + 1));
        for (size_t k = 0; k < columns.size(); ++k) projected[k] = &values[columns[k]];
        PV_TRY_VOID(writer.row(projected));
        ++in_page;
      }
      return {};
    }));
    if (in_page == 0) break;
    written += in_page;
  }
  PV_TRY_VOID(writer.finish());
  return written;
}

}  // namespace

Result<void> run_export(AppState& state, jobs::JobContext& job) {
  auto payload = read_export_payload(job.payload_json());
  if (!payload) return AppError::backup("invalid export job payload");
  const fs::path target(payload->output_path);
  // Checked when queued; checked again here, as a link made since could lead
  // the export onto the application's own files.
  PV_TRY_VOID(refuse_app_owned_path(state.paths, target, AppError::validation("selected file has an invalid extension")));
  std::error_code ec;
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) return AppError::filesystem(ec.message());
  }
  // The pages are read on a separate connection opened on the same database file. Its 5-second
  // busy timeout makes it wait for writers instead of failing at once.
  const std::string db_path = PV_TRY(state.db.with([](Connection& c) { return unwrap_or_fail(database_path(c)); }));
  Connection reader;
  try {
    reader = open_existing_database(db_path);
    reader.exec("PRAGMA busy_timeout = 5000");
  } catch (const DbError& e) {
    return to_app_error(e);
  }
  std::vector<size_t> columns;
  // An unknown name fails the job before any file is created.
  for (const auto& f : payload->fields) columns.push_back(PV_TRY(field_index(f)));

  // Rows go to a temporary path with the format plus ".partial" as its extension; only commit puts
  // the file at the target.
  AtomicFile out(target, with_extension(target, payload->format + ".partial"));
  Result<int64_t> rows = [&]() -> Result<int64_t> {
    auto writer = PV_TRY(make_export_writer(payload->format, out.temp_path()));
    return write_pages(reader, job, *writer, *payload, columns);
  }();  // the writer is gone (and its file closed) before the file is committed or removed
  if (!rows.ok()) return rows.error();
  PV_TRY_VOID(out.commit());
  // Taken from the committed file, for the record.
  const uint64_t size = fs::file_size(target, ec);
  if (ec) return AppError::filesystem(ec.message());
  // The record is completed and the job checkpointed within the same database call.
  return state.db.with([&](Connection& c) {
    const int64_t now = state.now_ms();
    c.execute("UPDATE export_jobs SET status='completed',row_count=?1,byte_size=?2,completed_at=?3 WHERE id=?4",
              rows.value(), static_cast<int64_t>(size), now, payload->record_id);
    unwrap_or_fail(DataPortabilityService::checkpoint(c, job.job_id(), now));
  });
}

}  // namespace portability

namespace DataPortabilityService {

Result<StartedPortabilityJob> start_export(AppState& state, const StartExportInput& in) {
  if (in.format != "csv" && in.format != "xlsx" && in.format != "json")
    return AppError::validation("unsupported export format");
  // Since duplicates are refused below, at most 30 fields can pass.
  if (in.fields.empty() || in.fields.size() > portability::kFieldCount)
    return AppError::validation("select at least one export field");
  std::set<std::string> seen;
  for (const auto& f : in.fields) {
    // The index is discarded; only the check matters here.
    PV_TRY(portability::field_index(f));
    if (!seen.insert(f).second) return AppError::validation("invalid or duplicate export field");
  }
  PV_TRY_VOID(portability::validate_extension(in.output_path, in.format));
  PV_TRY_VOID(refuse_app_owned_path(state.paths, in.output_path,
                                    AppError::validation("selected file has an invalid extension")));
  const int64_t now = state.now_ms();
  // New record id and job id.
  StartedPortabilityJob started{new_uuid_v7(), new_uuid_v7()};
  const std::string payload = portability::to_payload(
      portability::ExportPayload{started.record_id, in.format, in.fields, in.include_archived, in.output_path});
  PV_TRY_VOID(state.db.with([&](Connection& c) {
    Transaction tx(c);
    // Priority 15, up to 3 attempts, and one unit of progress for the whole export.
    c.execute(
        "INSERT INTO jobs(id,workspace_id,job_type,status,priority,payload_json,progress_total,max_attempts,"
        "created_at,updated_at) VALUES(?1,'local','data_export','pending',15,?2,1,3,?3,?3)",
        started.job_id, payload, now);
    c.execute(
        "INSERT INTO export_jobs(id,job_id,export_type,safe_relative_path,fields_json,created_at,status,row_count,"
        "byte_size) VALUES(?1,?2,?3,?4,?5,?6,'queued',0,0)",
        started.record_id, started.job_id, in.format, in.output_path,
        json_text(ojson(in.fields)), now);
    AuditEvent e;
    e.event_type = "export.queued";
    e.entity_type = "export_job";
    e.entity_id = started.record_id;
    e.occurred_at = now;
    // The audit summary records only the field count and the format, not the names or the path.
    e.summary = {{"fieldCount", in.fields.size()}, {"format", in.format}};
    write_audit(c, e);
    tx.commit();
  }));
  // Rung after the commit, so the runner finds the committed job.
  state.job_wake.ring();
  return started;
}

Result<std::vector<ExportRecordDto>> list_exports(AppState& state) {
  return state.db.with([](Connection& c) {
    std::vector<ExportRecordDto> out;
    auto st = c.prepare(
        "SELECT id,export_type,status,safe_relative_path,fields_json,row_count,byte_size,created_at,completed_at "
        "FROM export_jobs ORDER BY created_at DESC,id DESC LIMIT 50");
    while (st.step()) {
      ExportRecordDto d;
      d.id = st.text(0);
      d.format = st.text(1);
      d.status = st.text(2);
      // Only the file name is returned, never the stored path.
      if (auto p = st.opt_text(3)) d.file_name = portability::file_name(*p);
      std::string err;
      // The field list is filled only when the stored text parses strictly as an array whose every
      // element is a string; otherwise it stays empty.
      if (auto f = parse_strict(st.text(4), &err); f && f->is_array()) {
        bool strings = true;
        for (const auto& v : *f) strings = strings && v.is_string();
        if (strings)
          for (const auto& v : *f) d.fields.push_back(v.get<std::string>());
      }
      d.row_count = st.i64(5);
      d.byte_size = st.i64(6);
      d.created_at = st.i64(7);
      d.completed_at = st.opt_i64(8);
      out.push_back(std::move(d));
    }
    return out;
  });
}

}  // namespace DataPortabilityService
