#pragma once
#include <optional>
#include <string>

#include "application/contact_sync/own_book.h"
#include "application/contact_sync/sync_folder.h"
#include "common/result.h"

// The own snapshot kept between passes. A snapshot file is identified by its
// device, inode, size and modification and change times: while these stay the
// same the file holds the same snapshot, so a pass with nothing new reads no
// file again. The own snapshot is handed out to one pass at a time (it is
// changed during the pass) and kept again when the pass ends. (Peers' files
// are kept as their facts: peer_facts.h.)
namespace contact_sync {

// The identity of a file, or "" when it cannot be inspected (never equal to a
// later look).
std::string file_identity(const std::string& path);

// What is known of a kept own snapshot beyond its content.
struct OwnFacts {
  // validate_snapshot accepts it (checks only get looser as time goes on).
  bool valid = false;
  // The local contact book, as far as local_book_version() tells, for which
  // reconciling this snapshot would change nothing; empty when unknown.
  std::string reconciled_with;
};

struct OwnSnapshot {
  OwnBook book;
  std::string identity;  // of the file it came from
  OwnFacts facts;
};
// The own snapshot: the kept one while the file is unchanged since it was kept,
// else read from the file (and checked: a fresh read is valid or refused).
Result<OwnSnapshot> take_own_snapshot(const SyncPlace& p, int64_t now_ms);
// Keeps the own snapshot as the file holds it, for as long as the file keeps
// `identity` (the one taken, or the one right after writing it); a file changed
// meanwhile by someone else is read again next time.
void keep_own_snapshot(const SyncPlace& p, OwnBook own, const std::string& identity, OwnFacts facts);

}  // namespace contact_sync
