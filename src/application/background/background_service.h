#pragma once
#include <optional>
#include <string>
#include <utility>

#include "application/core/app_state.h"
#include "common/strict_json.h"

struct JobCounts {
  int64_t active = 0, pending = 0, running = 0, paused = 0, failed = 0;
};

struct ExitCheck {
  int64_t active_jobs = 0;
  int64_t running_jobs = 0;
  bool requires_confirmation = false;
};

// The four texts of the tray.
struct TrayPresentation {
  std::string open_label, status_label, quit_label, tooltip;
};

// Job counts, quit readiness, the desktop lifecycle audit events and the texts
// the tray and the deferred-close notification show.
struct BackgroundService {
  AppState& state;

  Result<JobCounts> counts();
  Result<ExitCheck> shutdown_readiness();
  Result<TrayPresentation> tray_presentation();
  // "desktop.window_hidden", "desktop.window_restored" or "desktop.shutdown_requested".
  Result<void> record_lifecycle_event(const std::string& event_type);
  // Title and body, or nothing when notifications are off or no job is active.
  Result<std::optional<std::pair<std::string, std::string>>> close_deferred_notification();
  Result<ojson> status(bool worker_running, const std::string& window_state);
};

ojson to_json(const ExitCheck& e);
