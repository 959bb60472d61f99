#include "application/contact_sync/reconcile.h"

#include <algorithm>
#include <tuple>

#include "application/contact_sync/packed_contact.h"
#include "application/contact_sync/snapshot_reading.h"
#include "application/contact_sync/sync_values.h"
#include "application/contacts/text_rules.h"
#include "common/uuid.h"

namespace contact_sync {
namespace {

// The version a change made here gets: the time of the pass, or one past the
// version it replaces when that one is dated later (a sibling whose clock
// runs ahead, or a file that claims a far date). A local change must be
// newer than what it replaces, or the older version would win it back at the
// next merge and the change be lost. At the last accepted time nothing can be
// later.
int64_t stamp_after(int64_t now, int64_t held) {
  return std::min(kLatestUpdatedAt, std::max(now, held < kLatestUpdatedAt ? held + 1 : held));
}

void take_portable(SyncContact& to, const SyncContact& from) {
  to.telegram_username = from.telegram_username;
  to.telegram_user_id = from.telegram_user_id;
  to.payment_terms_days = from.payment_terms_days;
}

// The peer entries indexed by the hash of each key identities_match compares,
// so that a new local contact finds its match without a scan. Each key keeps
// the entry with the greatest updatedAt, the one met last among equals: the
// same choice a scan over all matching entries in peer and file order would
// make.
class PeerIndex {
 public:
  // Entries are met in peer and file order: (peer, index) is that order.
  struct Pick {
    uint32_t peer = kNone, index = 0;
    int64_t updated_at = 0;
    bool found() const { return peer != kNone; }
  };
  static constexpr uint32_t kNone = UINT32_MAX;

  explicit PeerIndex(const std::vector<SharedPeerFacts>& peers) {
    for (uint32_t pi = 0; pi < peers.size(); ++pi) {
      const PeerFacts& f = *peers[pi];
      for (uint32_t i = 0; i < f.entries.size(); ++i) {
        Pick p{pi, i, f.entries[i].updated_at};
        const IdentityKeys& k = f.keys[i];
        if (k.present & IdentityKeys::kEmail) offer(email_, k.email, p);
        if (k.present & IdentityKeys::kPhone) offer(phone_, k.phone, p);
        if (k.present & IdentityKeys::kTelegram) offer(telegram_, k.telegram, p);
      }
    }
  }

  Pick best_match(const IdentityKeys& local) const {
    Pick best;
    consider(best, email_, local.email);
    consider(best, phone_, local.phone);
    consider(best, telegram_, local.telegram);
    return best;
  }

 private:
  static bool better(const Pick& a, const Pick& b) {  // a beats b
    if (!b.found()) return true;
    if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
    return std::tie(a.peer, a.index) > std::tie(b.peer, b.index);
  }
  static void offer(std::unordered_map<uint64_t, Pick>& m, uint64_t key, const Pick& p) {
    auto [it, inserted] = m.try_emplace(key, p);
    if (!inserted && better(p, it->second)) it->second = p;
  }
  static void consider(Pick& best, const std::unordered_map<uint64_t, Pick>& m, uint64_t key) {
    auto it = m.find(key);
    if (it != m.end() && better(it->second, best)) best = it->second;
  }
  std::unordered_map<uint64_t, Pick> email_, phone_, telegram_;
};

}  // namespace

bool identities_match(const SnapshotEntry& peer, const SyncContact& local) {
  const SyncContact& p = peer.contact;
  if (!p.email.empty() && p.email.size() == local.email.size() &&
      contacts::ascii_lower(p.email) == contacts::ascii_lower(local.email))
    return true;
  if (!p.phone.empty() && phone_key(p.phone) == phone_key(local.phone)) return true;
  return !p.telegram_user_id.empty() && p.telegram_user_id == local.telegram_user_id;
}

Reconcile::Reconcile(OwnBook& own, int64_t now) : own_(own), now_(now) {
  first_by_local_id_.reserve(own_.entries.size());
  for (size_t i = 0; i < own_.entries.size(); ++i) first_by_local_id_.try_emplace(own_.entries[i].local_id, i);
  seen_.reserve(own_.entries.size());
}

void Reconcile::add(LocalContact&& lc) {
  auto found = first_by_local_id_.find(lc.id);
  if (found == first_by_local_id_.end()) {
    IdentityKeys keys = identity_keys(lc.contact);
    pending_.push_back(Pending{std::move(lc.id), lc.state, pack_contact(lc.contact), keys});
    return;
  }
  seen_.insert(found->first);
  OwnEntry& e = own_.entries[found->second];
  SyncContact& candidate = lc.contact;
  PortableFields kept = packed_portable(e.contact);
  candidate.telegram_username.assign(kept.telegram_username);
  candidate.telegram_user_id.assign(kept.telegram_user_id);
  candidate.payment_terms_days = kept.payment_terms_days;
  std::string packed = pack_contact(candidate);
  if (packed == e.contact && lc.state == e.state) return;
  e.contact = std::move(packed);
  e.state = lc.state;
  e.updated_at = stamp_after(now_, e.updated_at);
  e.source_app = kOwnAppId;
  changed_.push_back(found->second);
  ++count_;
}

void Reconcile::mark_deleted() {
  for (auto& e : own_.entries) {
    if (e.state == ContactState::Deleted || seen_.count(e.local_id)) continue;
    e.state = ContactState::Deleted;
    e.updated_at = stamp_after(now_, e.updated_at);
    e.source_app = kOwnAppId;
    ++count_;
  }
  deletions_done_ = true;
  seen_ = {};
  first_by_local_id_ = {};
}

Result<bool> Reconcile::finish(const SyncPlace& p, const std::vector<SharedPeerFacts>& peers) {
  if (!deletions_done_) mark_deleted();
  if (pending_.empty()) return true;

  // Which peer entry each new contact takes its identity from, decided in the
  // book's order. A second local contact of the same person (say a duplicate
  // kept on purpose) must not take over an identity another own entry already
  // carries: two entries with one syncId would make our own snapshot invalid
  // and stop every later pass.
  std::unordered_set<std::string_view> own_sync_ids;
  own_sync_ids.reserve(own_.entries.size() + pending_.size());
  for (const auto& e : own_.entries) own_sync_ids.insert(e.sync_id);
  std::vector<PeerIndex::Pick> picks(pending_.size());
  {
    PeerIndex index(peers);
    for (size_t k = 0; k < pending_.size(); ++k) {
      PeerIndex::Pick pick = index.best_match(pending_[k].keys);
      if (!pick.found()) continue;
      std::string_view sync_id = peers[pick.peer]->sync_id(pick.index);
      if (!own_sync_ids.insert(sync_id).second) continue;
      picks[k] = pick;
    }
  }

  // The new entries, decided aside: nothing is appended unless every matched
  // peer entry was read from the file its facts came from. A contact packed
  // again (it took members from its match) is kept here; else the pending
  // one is moved in at the end.
  std::vector<OwnEntry> fresh(pending_.size());
  for (size_t k = 0; k < pending_.size(); ++k) {
    OwnEntry& ne = fresh[k];
    ne.state = pending_[k].state;
    if (picks[k].found()) continue;
    ne.sync_id = new_uuid_v7();
    ne.source_app = kOwnAppId;
    ne.updated_at = now_;
  }
  SyncContact candidate;
  for (uint32_t pi = 0; pi < peers.size(); ++pi) {
    std::vector<std::pair<uint32_t, size_t>> wanted;  // (peer entry, new contact)
    for (size_t k = 0; k < picks.size(); ++k)
      if (picks[k].found() && picks[k].peer == pi) wanted.emplace_back(picks[k].index, k);
    if (wanted.empty()) continue;
    std::sort(wanted.begin(), wanted.end());
    std::vector<uint32_t> indices;
    indices.reserve(wanted.size());
    for (const auto& w : wanted) indices.push_back(w.first);
    auto read = read_peer_entries(p, *peers[pi], indices, [&](size_t at, const SnapshotEntry& match) {
      const size_t k = wanted[at].second;
      OwnEntry& ne = fresh[k];
      unpack_contact(pending_[k].contact, candidate);
      if (!identities_match(match, candidate)) {
        // Only two different keys with one hash get here: no match after all.
        ne.sync_id = new_uuid_v7();
        ne.source_app = kOwnAppId;
        ne.updated_at = now_;
        return;
      }
      take_portable(candidate, match.contact);
      ne.sync_id = match.sync_id;
      if (candidate == match.contact && ne.state == match.state) {
        ne.source_app = match.source_app;
        ne.updated_at = match.updated_at;
      } else {
        ne.source_app = kOwnAppId;
        ne.updated_at = now_;
      }
      std::string packed = pack_contact(candidate);
      if (packed != pending_[k].contact) ne.contact = std::move(packed);
    });
    if (!read) return read.error();
    if (!*read) return false;
  }

  own_.entries.reserve(own_.entries.size() + fresh.size());
  for (size_t k = 0; k < fresh.size(); ++k) {
    OwnEntry& ne = fresh[k];
    ne.local_id = std::move(pending_[k].local_id);
    if (ne.contact.empty()) ne.contact = std::move(pending_[k].contact);  // a packed contact is never empty
    changed_.push_back(own_.entries.size());
    own_.entries.push_back(std::move(ne));
    ++count_;
  }
  pending_ = {};
  return true;
}

}  // namespace contact_sync
