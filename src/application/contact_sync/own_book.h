#pragma once
#include <string>
#include <vector>

#include "application/contact_sync/snapshot_types.h"
#include "application/contact_sync/sync_folder.h"
#include "common/result.h"

// This application's own snapshot as a pass holds it: every entry, with its
// contact packed (packed_contact.h). It is read, changed and written whole
// each pass, and kept between passes, so it must stay small.
namespace contact_sync {

struct OwnEntry {
  std::string local_id, sync_id, source_app;
  int64_t updated_at = 0;
  ContactState state = ContactState::Active;
  std::string contact;  // pack_contact
};

struct OwnBook {
  uint8_t version = 1;
  std::string app_id = kOwnAppId;
  std::vector<OwnEntry> entries;
};

OwnEntry own_entry_of(const SnapshotEntry& e);
// `out` takes the entry back, its strings keeping their storage.
void entry_of(const OwnEntry& o, SnapshotEntry& out);

// Reads the own snapshot file (a missing file is an empty book), checked as
// validate_snapshot checks; `identity` receives the stat_identity of the file
// read ("" when there was none).
Result<OwnBook> read_own_book(const SyncPlace& p, int64_t now_ms, std::string& identity);
// validate_snapshot's answer for the book.
Result<void> validate_own_book(const OwnBook& b, int64_t now_ms);
// Written in pieces of 1 MiB: the whole text is never held in memory.
Result<void> write_own_book(const SyncPlace& p, const OwnBook& b);

}  // namespace contact_sync
