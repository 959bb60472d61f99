#pragma once
#include <atomic>

#include "application/core/app_state.h"
#include "application/updates/update_client.h"
#include "application/updates/update_records.h"

// The update check and the remembered update state.
struct UpdateService {
  AppState& state;
  UpdateConfig cfg = UpdateConfig::from_build();

  Result<StoredUpdateState> read_stored();
  Result<void> persist_stored(const StoredUpdateState& s);
  // Runs one check (manual or automatic); never holds the connection mutex
  // during the request. Failures of the request give the failure status.
  Result<UpdateStatus> check(bool manual);
  Result<UpdateStatus> ignore_version(const std::string& version);
  Result<UpdateStatus> clear_ignored_version();
  Result<std::string> validated_download_url();
  void send_available_notification(const UpdateStatus& status);
};

UpdateStatus status_from_response(const UpdateConfig& cfg, const UpdateApiResponse& reply, int64_t started_at,
                                  const std::optional<std::string>& ignored_version);
UpdateStatus status_from_stored(const UpdateConfig& cfg, const StoredUpdateState& stored);
// True when an update is offered and the ignored version names the same release.
bool is_ignored(bool update_available, const std::optional<std::string>& latest,
                const std::optional<std::string>& ignored);

// True while a check runs (one check at a time per process).
extern std::atomic<bool> UPDATE_CHECK_ACTIVE;
