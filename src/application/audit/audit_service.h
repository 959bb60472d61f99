#pragma once
#include <cstdint>
#include <string>

#include "application/core/app_state.h"
#include "application/audit/audit_query.h"
#include "common/result.h"

struct ExportAuditInput {
  AuditQuery query;
  std::string format;
  std::string output_path;
  int64_t max_rows = 50000;
};

struct AuditExportResultDto {
  std::string file_name;
  std::string format;
  int64_t row_count = 0;
  int64_t byte_size = 0;
  bool truncated = false;
};

ojson to_json(const AuditExportResultDto& r);

namespace AuditService {

// One page of the filtered audit log; count and page from one locked read.
Result<AuditPageDto> list(AppState& state, const AuditQuery& query);

// Writes every matching event (at most maxRows) to output_path in the redacted
// form, then records the export itself.
Result<AuditExportResultDto> export_events(AppState& state, const ExportAuditInput& input);

// Writes the "audit.exported" row.
Result<void> record_export(AppState& state, const ExportAuditInput& input, int64_t row_count, bool truncated);

}  // namespace AuditService
