#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "application/core/app_state.h"
#include "application/imports/normalized_row.h"
#include "application/imports/statement_cache.h"
#include "common/result.h"
#include "common/strict_json.h"
#include "domain/jobs/job_executor.h"

namespace import_readers {
class ByteSource;
class XlsxSheetReader;
}

namespace imports {

struct StagePasteInput {
  std::string content;
  std::optional<std::string> label;
};

struct PrepareImportInput {
  std::string session_id;
  std::vector<std::pair<std::string, std::string>> mapping;  // as given (a key appears once)
  std::string existing_policy;
};

struct ImportPreviewQuery {
  std::string session_id;
  std::optional<std::string> status;
  int64_t page = 1;
  int64_t page_size = 50;
};

struct ImportRowResolutionInput {
  std::string session_id;
  std::string row_id;
  std::string resolution;
};

struct StartImportInput {
  std::string session_id;
  bool confirmed = false;
  bool include_missing_required = false;
};

struct DuplicateQuery {
  int64_t page = 1;
  int64_t page_size = 25;
};

struct MergeContactsInput {
  std::string target_contact_id;
  std::string source_contact_id;
  std::vector<std::string> use_source_fields;
  bool confirmed = false;
};

// Contact import: staged sessions from files or pasted text, mapping,
// normalisation and classification, review, the batched import job,
// duplicate review and contact merge. Each operation holds the connection
// lock for its own statements; results are the interface's JSON records.
class ImportService {
 public:
  explicit ImportService(AppState& state) : state_(state) {}

  Result<ojson> list_sessions();
  Result<ojson> session(const std::string& id);

  Result<ojson> stage_file(const std::filesystem::path& path);
  Result<ojson> stage_paste(const StagePasteInput& in);
  Result<ojson> stage_delimited(import_readers::ByteSource& source, char delimiter, const std::string& source_type,
                                const std::optional<std::string>& file_name);
  Result<ojson> stage_xlsx(const std::filesystem::path& path, const std::string& file_name);
  std::optional<Result<ojson>> stage_xlsx_in_one_walk(import_readers::XlsxSheetReader& reader,
                                                      const std::string& file_name);

  Result<ojson> prepare(const PrepareImportInput& in);
  Result<ojson> preview(const ImportPreviewQuery& q);
  Result<ojson> set_resolution(const ImportRowResolutionInput& in);

  Result<ojson> start(const StartImportInput& in);
  jobs::JobOutcome execute_job(const std::string& job_id, const std::string& payload_json);
  enum class RunEnd { Completed, Paused, Cancelled };
  Result<RunEnd> execute_import_batches(const std::string& job_id, const std::string& session_id);

  Result<ojson> duplicates(const DuplicateQuery& q);
  Result<ojson> merge(const MergeContactsInput& in);

 private:
  AppState& state_;
};

// Rows the import job writes in one transaction.
inline constexpr int64_t kImportBatchSize = 200;

// The identifier rule: at most 100 bytes and not blank; used untrimmed.
bool is_valid_import_id(const std::string& id);

// The session as ImportSessionDto, on a connection the caller holds (NotFound when missing).
ojson map_session(Connection& c, const std::string& id);
// One audit event of the subsystem, inside the caller's transaction.
void insert_audit(Connection& c, const std::string& event_type, const std::string& entity_type,
                  const std::string& entity_id, int64_t at, const nlohmann::json& summary);

// The contact a normalised row matches: a live, unmerged contact of the
// workspace with that phone identifier, else with that e-mail (ignoring case
// and surrounding spaces); phone matches first, then the smaller id.
std::optional<std::string> find_existing_contact(Connection& c, const NormalizedImportRow& row);
std::optional<std::string> find_existing_contact(StatementCache& c, const NormalizedImportRow& row);

}  // namespace imports
