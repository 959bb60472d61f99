#pragma once
#include <filesystem>
#include <functional>
#include <memory>

#include "application/privacy/security_session.h"
#include "application/service/start_snapshot_sources.h"
#include "common/clock.h"
#include "domain/jobs/job_registry.h"
#include "domain/platform/platform_preference_service.h"
#include "domain/platform/secure_secret_store.h"
#include "infrastructure/database/database.h"

struct AppPaths {
  std::filesystem::path data_dir;   // holds parlivo.db and resources/
  std::filesystem::path cache_dir;  // restore staging and other scratch space
  std::filesystem::path home_dir;
  std::filesystem::path attachments_dir() const { return data_dir / "resources" / "attachments"; }
};

// The one shared state every command and the queue worker receive.
class AppState {
 public:
  AppState(Connection conn, std::shared_ptr<const Clock> clock, std::shared_ptr<SecureSecretStore> secrets,
           std::shared_ptr<PlatformPreferenceService> platform, AppPaths paths)
      : db(std::move(conn)),
        clock(std::move(clock)),
        secrets(std::move(secrets)),
        platform(std::move(platform)),
        paths(std::move(paths)) {}

  Database db;
  std::shared_ptr<const Clock> clock;
  std::shared_ptr<SecureSecretStore> secrets;
  std::shared_ptr<PlatformPreferenceService> platform;
  AppPaths paths;
  // The app-lock session behind its own mutex (taken before the connection mutex).
  SecuritySessionSlot security;

  // The executor of each job type and the calls the queue worker makes into
  // other subsystems (filled by register_all_job_handlers at start-up).
  jobs::JobRegistry jobs;
  // Account data for the start snapshot (filled by the accounts subsystem).
  StartSnapshotSources snapshot_sources;

  // Called by services after they change contacts; runs an automatic contact
  // sync pass and ignores its failure. A no-op until contact sync is wired in.
  std::function<void(AppState&)> contact_sync_hook;
  void run_contact_sync_hook() {
    if (contact_sync_hook) contact_sync_hook(*this);
  }

  int64_t now_ms() const { return clock->now_ms(); }
};
