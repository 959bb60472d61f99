/*
 * Serves the audit log page and its file export. list validates the query and takes the total and
 * the page from one db.read. export_events checks the format, row limit and target path, then
 * loads at most max_rows + 1 matching rows. It writes them to a partial file that AtomicFile
 * commits to the target, reads the final size and records an audit.exported event.
 */
#include "application/audit/audit_service.h"

#include <filesystem>
#include <limits>

#include "application/audit/audit_export_files.h"
#include "application/audit/audit_writer.h"
#include "application/core/app_owned_paths.h"
#include "common/atomic_file.h"
#include "common/text_rules.h"
#include "common/uuid.h"
#include "common/paging.h"

namespace fs = std::filesystem;

ojson to_json(const AuditExportResultDto& r) {
  ojson j;
  j["fileName"] = r.file_name;
  j["format"] = r.format;
  j["rowCount"] = r.row_count;
  j["byteSize"] = r.byte_size;
  j["truncated"] = r.truncated;
  return j;
}

namespace {

constexpr int64_t kMaxExportRows = 50000;

bool ascii_iequals(const std::string& a, const std::string& b) {
  return text::ascii_lower(a) == text::ascii_lower(b);
}

std::string file_name_of(const fs::path& target) {
  std::string name = target.filename().string();
  // An empty or non-UTF-8 file name is reported as "audit-export".
  if (name.empty() || !text::is_valid_utf8(name)) return "audit-export";
  return name;
}

}  // namespace

Result<AuditPageDto> AuditService::list(AppState& state, const AuditQuery& query) {
  PV_TRY_VOID(audit::validate_query(query));
  return state.db.read([&](Connection& c) {
    AuditPageDto page;
    page.total = audit::count_rows(c, query);
    page.data = audit::query_rows(c, query, query.page_size, paging::offset(query.page, query.page_size));
    page.page = query.page;
    page.page_size = query.page_size;
    return page;
  });
}

Result<AuditExportResultDto> AuditService::export_events(AppState& state, const ExportAuditInput& input) {
  PV_TRY_VOID(audit::validate_query(input.query));
  if (input.format != "csv" && input.format != "json") return AppError::validation("unsupported audit export format");
  if (input.max_rows < 1 || input.max_rows > kMaxExportRows)
    return AppError::validation("audit export row limit must be between 1 and 50000");

  fs::path target(input.output_path);
  std::string extension = audit::path_extension(target);
  // The extension must equal the format ignoring ASCII case: /out/Log.CSV passes for "csv", while
  // /out/log.txt and any relative path do not.
  if (extension.empty() || !text::is_valid_utf8(extension) || !ascii_iequals(extension, input.format) ||
      !target.is_absolute())
    return AppError::validation("selected audit export path is invalid");

  PV_TRY_VOID(refuse_app_owned_path(state.paths, target, AppError::validation("selected audit export path is invalid")));

  std::error_code ec;
  // Missing folders are created; a folder that already exists is no error.
  fs::create_directories(target.parent_path(), ec);
  if (ec) return AppError::filesystem("cannot create the export folder: " + ec.message());

  // One extra row is fetched only to detect truncation. With max_rows 100, getting 101 rows marks
  // the export truncated, and the extra row is dropped.
  auto rows = PV_TRY(state.db.read([&](Connection& c) { return audit::query_rows(c, input.query, input.max_rows + 1, 0); }));
  bool truncated = static_cast<int64_t>(rows.size()) > input.max_rows;
  if (truncated) rows.resize(static_cast<size_t>(input.max_rows));

  AtomicFile file(target, audit::partial_path(target, input.format), state.paths.unfinished_writes_dir());
  // The chosen writer fills the temporary path and commit then puts it at the target; a failed
  // write returns before commit.
  PV_TRY_VOID(input.format == "csv" ? audit::write_csv(file.temp_path(), rows) : audit::write_json(file.temp_path(), rows));
  PV_TRY_VOID(file.commit());

  auto size = fs::file_size(target, ec);
  if (ec) return AppError::filesystem("cannot read the size of the export: " + ec.message());

  int64_t row_count = static_cast<int64_t>(rows.size());
  // The audit row is written once the file is in place. Its summary keys category, format,
  // rowCount and truncated are all on the safe-metadata allow list, so they show in the audit
  // listing.
  PV_TRY_VOID(record_export(state, input, row_count, truncated));

  AuditExportResultDto out;
  out.file_name = file_name_of(target);
  out.format = input.format;
  out.row_count = row_count;
  out.byte_size = static_cast<int64_t>(size);
  out.truncated = truncated;
  return out;
}

Result<void> AuditService::record_export(AppState& state, const ExportAuditInput& input, int64_t row_count,
                                         bool truncated) {
  return state.db.with([&](Connection& c) {
    std::optional<std::string> profile =
        c.scalar_text("SELECT active_profile_id FROM workspace_profile_context WHERE workspace_id = 'local'");
    AuditEvent e;
    e.event_type = "audit.exported";
    e.entity_type = "audit_export";
    e.entity_id = new_uuid_v7();
    e.occurred_at = state.now_ms();
    e.summary = {{"category", input.query.category},
                 {"format", input.format},
                 {"rowCount", row_count},
                 {"truncated", truncated}};
    // Without an active profile, the event keeps AuditEvent's default actor type local_user and no
    // actor id.
    if (profile) {
      e.actor_type = "local_profile";
      e.actor_id = profile;
    }
    write_audit(c, e);
  });
}
