#pragma once
#include "application/contact_sync/snapshot_types.h"
#include "application/contact_sync/sync_folder.h"
#include "common/result.h"

namespace contact_sync {

inline constexpr size_t kMaxSnapshotEntries = 1'000'000;

// Reads an application's snapshot; a missing file is an empty snapshot. A file
// of another version or application id is refused.
Result<Snapshot> read_snapshot(const SyncPlace& p, const std::string& app_id);
// Checks every entry; the first broken rule refuses the whole snapshot.
Result<void> validate_snapshot(const Snapshot& s, int64_t now_ms);

}  // namespace contact_sync
