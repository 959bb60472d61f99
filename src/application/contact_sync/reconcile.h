#pragma once
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "application/contact_sync/local_export.h"
#include "application/contact_sync/own_book.h"
#include "application/contact_sync/peer_facts.h"

namespace contact_sync {

// Brings the own snapshot in line with the local contact book, taking the
// contacts one at a time as the book is read (the book is never held whole).
// A contact the snapshot holds is compared and updated in place at once; a
// contact new to it waits until the end, where it is matched against the
// peers' entries (by e-mail, phone or telegram id) and appended.
class Reconcile {
 public:
  Reconcile(OwnBook& own, int64_t now);
  Reconcile(const Reconcile&) = delete;
  Reconcile& operator=(const Reconcile&) = delete;

  // One contact of the book; each contact once.
  void add(LocalContact&& lc);
  // After the last contact: marks the entries of contacts no longer in the
  // book deleted, then matches and appends the new ones, reading the matched
  // peer entries whole. Gives false, having appended nothing, when a peer's
  // file is no longer the one its facts came from: read the facts again and
  // call again.
  Result<bool> finish(const SyncPlace& p, const std::vector<SharedPeerFacts>& peers);

  // The number of entries added or changed.
  size_t count() const { return count_; }
  // The index of each entry whose contact was replaced or which was appended.
  const std::vector<size_t>& changed() const { return changed_; }

 private:
  struct Pending {
    std::string local_id;
    ContactState state;
    std::string contact;  // packed
    IdentityKeys keys;
  };
  void mark_deleted();

  OwnBook& own_;
  int64_t now_;
  size_t count_ = 0;
  std::vector<size_t> changed_;
  // Views of the own entries' local ids: the entries neither move nor change
  // their local id until finish() appends.
  std::unordered_map<std::string_view, size_t> first_by_local_id_;
  std::unordered_set<std::string_view> seen_;
  std::vector<Pending> pending_;
  bool deletions_done_ = false;
};

bool identities_match(const SnapshotEntry& peer, const SyncContact& local);

}  // namespace contact_sync
