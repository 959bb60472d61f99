#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/contact_sync/snapshot_types.h"
#include "application/contact_sync/sync_folder.h"
#include "common/result.h"

// What a pass needs of a peer's snapshot to decide anything: per entry its
// syncId, updatedAt, state, source application, hashes of the keys a new
// local contact is matched by, and where its text lies in the file. A peer of
// a hundred thousand entries takes a few megabytes this way instead of the
// hundred its parsed records would. The few entries a pass must see whole (the
// ones it applies or matches) are read again from the file, at their place,
// while the file is still the one the facts came from.
namespace contact_sync {

struct PeerFact {
  int64_t updated_at = 0;
  uint64_t offset = 0;  // of the entry's text in the file
  uint64_t sync_at = 0;  // of its syncId in PeerFacts::sync_ids
  uint32_t length = 0;
  uint32_t sync_len = 0;
  uint16_t source = 0;  // its sourceApp in PeerFacts::sources
  ContactState state = ContactState::Active;
};

// Hashes of the texts identities_match compares. A peer entry offers a key
// only when the member is set; a local contact looks up all three.
struct IdentityKeys {
  enum : uint8_t { kEmail = 1, kPhone = 2, kTelegram = 4 };
  uint64_t email = 0, phone = 0, telegram = 0;
  uint8_t present = 0;
};
IdentityKeys identity_keys(const SyncContact& c);

struct PeerFacts {
  std::string app_id;
  std::string identity;  // of the file read; "" when there was none
  std::string sync_ids;
  std::vector<std::string> sources;
  std::vector<PeerFact> entries;
  std::vector<IdentityKeys> keys;

  std::string_view sync_id(size_t i) const {
    return std::string_view(sync_ids).substr(entries[i].sync_at, entries[i].sync_len);
  }
  const std::string& source_app(size_t i) const { return sources[entries[i].source]; }
};
using SharedPeerFacts = std::shared_ptr<const PeerFacts>;

// The facts of a peer's snapshot, which passed validate_snapshot's checks
// (a snapshot that fails them is refused with their error). Kept between
// passes while the file keeps its identity.
Result<SharedPeerFacts> read_peer_facts(const SyncPlace& p, const std::string& app_id, int64_t now_ms);

// Reads the whole entries at `indices` (ascending, each once) of the file
// the facts came from, handing each to `each` with its place in `indices`.
// Gives false when the file is no longer that one (read the facts again);
// the entries handed over before it noticed were still the file's.
Result<bool> read_peer_entries(const SyncPlace& p, const PeerFacts& facts, const std::vector<uint32_t>& indices,
                               const std::function<void(size_t, const SnapshotEntry&)>& each);

}  // namespace contact_sync
