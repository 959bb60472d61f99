#pragma once
#include <optional>
#include <string>
#include <unordered_set>

#include "application/contact_sync/snapshot_types.h"
#include "application/contact_sync/sync_json_reader.h"
#include "application/contact_sync/sync_folder.h"
#include "common/result.h"

namespace contact_sync {

inline constexpr size_t kMaxSnapshotEntries = 1'000'000;
// The last millisecond of the year 9999: the latest version a local change
// is ever stamped with.
inline constexpr int64_t kLatestUpdatedAt = 253'402'300'799'999;
// The latest version accepted from a peer, one millisecond earlier: a local
// edit of it is stamped one past it and wins. At the last millisecond itself
// the edit could only tie, and every side decides a tie by the applications'
// names, not by which change came later: a peer whose name sorts after ours
// would win it back at every pass. Deciding ties our own way instead would
// leave the two sides keeping different versions for good.
inline constexpr int64_t kLatestPeerUpdatedAt = kLatestUpdatedAt - 1;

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

// The checks of validate_snapshot, made entry by entry while a snapshot is
// read (each entry is gone once it was checked). The answer is the one
// validate_snapshot gives for the same entries.
class SnapshotCheck {
 public:
  SnapshotCheck(std::string app_id, int64_t now_ms) : app_id_(std::move(app_id)), now_(now_ms) {}
  void add(const SnapshotEntry& e);
  Result<void> result() const;
  size_t count() const { return count_; }

 private:
  std::string app_id_;
  int64_t now_;
  size_t count_ = 0;
  std::unordered_set<std::string> seen_;
  std::optional<AppError> first_;
};

// Refuses a snapshot whose header names another version or application.
Result<void> check_header(const SnapshotHeader& h, const std::string& app_id);

}  // namespace contact_sync
