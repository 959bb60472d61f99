#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "application/core/app_state.h"
#include "application/privacy/security_status.h"
#include "common/result.h"

struct StorageSummaryDto {
  uint64_t database_bytes = 0;
  uint64_t resource_bytes = 0;
  uint64_t resource_files = 0;
  bool scan_capped = false;
};

struct RetentionPolicyDto {
  std::string target;
  int64_t retention_days = 0;
  bool is_enabled = false;
};

struct RetentionRunDto {
  std::string id;
  std::optional<std::string> job_id;
  std::string target;
  int64_t retention_days = 0;
  bool dry_run = false;
  std::string status;
  int64_t eligible_records = 0;
  int64_t eligible_attachments = 0;
  int64_t eligible_bytes = 0;
  int64_t processed_records = 0;
  int64_t cutoff_at = 0;
  int64_t created_at = 0;
  std::optional<int64_t> completed_at;
};

struct PrivacyOverviewDto {
  SecurityStatusDto security;
  StorageSummaryDto storage;
  std::vector<RetentionPolicyDto> policies;
  std::vector<RetentionRunDto> recent_runs;
};

ojson to_json(const PrivacyOverviewDto& o);

namespace privacy {

// Most regular files the resource scan counts before it stops.
inline constexpr uint64_t kResourceScanLimit = 100'000;

// Sizes of the database file and of the managed resources beside it.
Result<StorageSummaryDto> storage_summary(const std::filesystem::path& database_path);

}  // namespace privacy

namespace PrivacyService {

// Security status, storage use, retention policies and the 20 newest runs.
Result<PrivacyOverviewDto> privacy_overview(AppState& state);

}  // namespace PrivacyService
