#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "application/contact_sync/local_export.h"
#include "application/contact_sync/snapshot_cache.h"
#include "application/contact_sync/snapshot_types.h"

namespace contact_sync {

// Brings the own snapshot in line with the local contact book; returns the
// number of entries added or changed. `changed`, when given, receives the
// index of each entry whose contact was replaced or which was appended.
size_t reconcile_local(Snapshot& own, std::vector<LocalContact>&& locals, const std::vector<SharedSnapshot>& peers,
                       int64_t now, std::vector<size_t>* changed = nullptr);
// The winning entry per syncId over the own entries and the peers' (pointers
// into the given snapshots, which must outlive the map).
std::unordered_map<std::string_view, const SnapshotEntry*> merge_snapshots(const std::vector<SnapshotEntry>& own,
                                                                           const std::vector<SharedSnapshot>& peers);
bool identities_match(const SnapshotEntry& peer, const SyncContact& local);

}  // namespace contact_sync
