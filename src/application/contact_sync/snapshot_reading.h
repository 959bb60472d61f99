#pragma once
#include "application/contact_sync/snapshot_types.h"
#include "application/contact_sync/sync_folder.h"
#include "common/result.h"

namespace contact_sync {

inline constexpr size_t kMaxSnapshotEntries = 1'000'000;

// Reads an application's snapshot; a missing file is an empty snapshot. A file
// of another version or application id is refused.
Result<Snapshot> read_snapshot(const SyncPlace& p, const std::string& app_id);
// The same, reading into the memory of `reuse` (a snapshot no longer needed).
Result<Snapshot> read_snapshot(const SyncPlace& p, const std::string& app_id, Snapshot reuse);
// Checks every entry; the first broken rule refuses the whole snapshot.
Result<void> validate_snapshot(const Snapshot& s, int64_t now_ms);
// The checks of one entry's content (not of its syncId), as validate_snapshot
// makes them for an entry of the snapshot of `app_id`. An entry that passes
// once passes later too: no check gets stricter as time goes on.
Result<void> validate_entry_content(const std::string& app_id, const SnapshotEntry& e, int64_t now_ms);

}  // namespace contact_sync
