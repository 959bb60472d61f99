#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "application/core/core_events.h"
#include "application/core/job_wake.h"
#include "application/core/periodic_work.h"
#include "application/core/worker_requests.h"
#include "application/privacy/security_session.h"
#include "application/service/start_snapshot_sources.h"
#include "common/clock.h"
#include "domain/jobs/job_registry.h"
#include "domain/messaging/transport_registry.h"
#include "domain/platform/platform_preference_service.h"
#include "domain/platform/secure_secret_store.h"
#include "infrastructure/database/database.h"

struct AppPaths {
  std::filesystem::path data_dir;   // holds parlivo.db and resources/
  std::filesystem::path cache_dir;  // restore staging and other scratch space
  std::filesystem::path home_dir;
  // The contact-sync folder shared with the sibling applications, and the
  // folders whose desktop entries tell which siblings are installed.
  std::filesystem::path sync_root;
  std::vector<std::filesystem::path> application_dirs;
  std::filesystem::path attachments_dir() const { return data_dir / "resources" / "attachments"; }
  // Records of the files being written beside files the user chose (AtomicFile).
  std::filesystem::path unfinished_writes_dir() const {
    return cache_dir.empty() ? std::filesystem::path() : cache_dir / "unfinished-writes";
  }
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

  // What the modules registered (install_modules copies it in at start-up):
  // the job types, the worker pass's periodic work and the event subscribers.
  jobs::JobTypeRegistry jobs;
  PeriodicWork periodic;
  CoreEvents events;
  // Rung after a commit that makes a job claimable; the queue worker listens.
  JobWake job_wake;
  // The messaging transports by type, built once at start-up (read-only after).
  std::shared_ptr<const TransportRegistry> transports = std::make_shared<TransportRegistry>();
  // Account data for the start snapshot (filled by the accounts subsystem).
  StartSnapshotSources snapshot_sources;

  // Set once the application begins to stop: long work that runs inside a
  // command or the worker's pass (a contact-sync pass) ends between two units
  // instead of holding up the exit.
  std::atomic<bool> stopping{false};
  // What modules ask of the queue worker's next pass, and its wake.
  WorkerRequests worker_requests;

  int64_t now_ms() const { return clock->now_ms(); }
};
