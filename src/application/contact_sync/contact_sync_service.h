#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "application/contact_sync/sync_folder.h"
#include "common/result.h"

class AppState;

// Contact sync with the sibling applications: the settings panel's status and
// changes, the sync pass, the live-mode poll and the hook after contact changes.
namespace contact_sync {

struct ContactSyncResult {
  uint64_t published = 0, applied = 0, archived = 0, deleted = 0, skipped = 0;
  int64_t completed_at = 0;
};
nlohmann::ordered_json to_json(const ContactSyncResult& r);

struct UpdateContactSyncInput {
  std::string mode;
  std::optional<std::string> app_id;
  std::optional<bool> enabled;
};

SyncPlace sync_place(const AppState& s);

Result<nlohmann::ordered_json> status(const SyncPlace& p);
Result<nlohmann::ordered_json> update(const SyncPlace& p, const UpdateContactSyncInput& in);

Result<ContactSyncResult> run(AppState& s, bool automatic);
Result<ContactSyncResult> poll(AppState& s);

// After contacts changed: asks the queue worker for an automatic pass and
// returns at once, so a save answers after its own commit instead of after a
// pass over the whole contact book. Changes made before the worker takes the
// request share one pass.
void request_pass(AppState& s);
// The worker's part: runs the requested pass, if one is waiting. A request
// younger than a moment is left to settle first, so that a burst of saves
// makes one pass. The pass's own failure is its own (kept as its lastError).
void run_requested_pass(AppState& s);

// How long the last pass on this thread held the database connection lock, in
// microseconds (read by the benchmark; every other database user waits that long).
int64_t last_lock_hold_us();

}  // namespace contact_sync
