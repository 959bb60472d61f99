#include "application/contact_sync/reconcile.h"

#include <memory>
#include <unordered_set>

#include "application/contact_sync/sync_values.h"
#include "application/contacts/text_rules.h"
#include "common/uuid.h"

namespace contact_sync {
namespace {

void take_portable(SyncContact& to, const SyncContact& from) {
  to.telegram_username = from.telegram_username;
  to.telegram_user_id = from.telegram_user_id;
  to.payment_terms_days = from.payment_terms_days;
}

// The peer entries indexed by each way identities_match can succeed, so that a
// new local contact finds its match without a scan. Each key keeps the entry
// with the greatest updatedAt, the one met last among equals: the same choice
// a scan over all matching entries in peer and file order would make.
class PeerIndex {
 public:
  explicit PeerIndex(const std::vector<SharedSnapshot>& peers) {
    size_t order = 0;
    for (const auto& snap : peers)
      for (const auto& e : snap->entries) {
        Pick p{&e, order++};
        if (!e.contact.email.empty()) offer(email_, contacts::ascii_lower(e.contact.email), p);
        if (!e.contact.phone.empty()) offer(phone_, phone_key(e.contact.phone), p);
        if (!e.contact.telegram_user_id.empty()) offer(telegram_, e.contact.telegram_user_id, p);
      }
  }

  const SnapshotEntry* best_match(const SyncContact& local) const {
    Pick best{nullptr, 0};
    consider(best, email_, contacts::ascii_lower(local.email));
    if (!phone_.empty()) consider(best, phone_, phone_key(local.phone));
    consider(best, telegram_, local.telegram_user_id);
    return best.entry;
  }

 private:
  struct Pick {
    const SnapshotEntry* entry;
    size_t order;
  };
  static bool better(const Pick& a, const Pick& b) {  // a beats b
    if (!b.entry) return true;
    if (a.entry->updated_at != b.entry->updated_at) return a.entry->updated_at > b.entry->updated_at;
    return a.order > b.order;
  }
  static void offer(std::unordered_map<std::string, Pick>& m, std::string key, const Pick& p) {
    auto [it, inserted] = m.try_emplace(std::move(key), p);
    if (!inserted && better(p, it->second)) it->second = p;
  }
  static void consider(Pick& best, const std::unordered_map<std::string, Pick>& m, const std::string& key) {
    auto it = m.find(key);
    if (it != m.end() && better(it->second, best)) best = it->second;
  }
  std::unordered_map<std::string, Pick> email_, phone_, telegram_;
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

size_t reconcile_local(Snapshot& own, std::vector<LocalContact>&& locals, const std::vector<SharedSnapshot>& peers,
                       int64_t now, std::vector<size_t>* changed) {
  size_t count = 0;
  std::unordered_map<std::string, size_t> first_by_local_id;
  first_by_local_id.reserve(own.entries.size());
  for (size_t i = 0; i < own.entries.size(); ++i) first_by_local_id.try_emplace(own.entries[i].local_id, i);
  std::unordered_set<std::string> local_ids;
  local_ids.reserve(locals.size());
  std::unordered_set<std::string> own_sync_ids;
  own_sync_ids.reserve(own.entries.size());
  for (const auto& e : own.entries) own_sync_ids.insert(e.sync_id);
  std::unique_ptr<PeerIndex> index;  // built on the first contact published for the first time
  // Room for the contacts published for the first time, made once: growing a
  // vector of large entries moves all of them again.
  size_t first_time = 0;
  for (const auto& lc : locals) first_time += first_by_local_id.count(lc.id) ? 0 : 1;
  own.entries.reserve(own.entries.size() + first_time);

  for (auto& lc : locals) {
    local_ids.insert(lc.id);
    auto found = first_by_local_id.find(lc.id);
    if (found != first_by_local_id.end()) {
      SnapshotEntry& e = own.entries[found->second];
      SyncContact candidate = std::move(lc.contact);
      take_portable(candidate, e.contact);
      if (candidate == e.contact && lc.state == e.state) continue;
      e.contact = std::move(candidate);
      e.state = lc.state;
      e.updated_at = now;
      e.source_app = kOwnAppId;
      if (changed) changed->push_back(found->second);
      ++count;
      continue;
    }
    if (!index) index = std::make_unique<PeerIndex>(peers);
    SnapshotEntry ne;
    ne.local_id = lc.id;
    ne.state = lc.state;
    SyncContact candidate = std::move(lc.contact);
    const SnapshotEntry* match = index->best_match(candidate);
    // A second local contact of the same person (say a duplicate kept on
    // purpose) must not take over an identity another own entry already
    // carries: two entries with one syncId would make our own snapshot
    // invalid and stop every later pass.
    if (match && own_sync_ids.count(match->sync_id)) match = nullptr;
    if (match) {
      take_portable(candidate, match->contact);
      ne.sync_id = match->sync_id;
      if (candidate == match->contact && lc.state == match->state) {
        ne.source_app = match->source_app;
        ne.updated_at = match->updated_at;
      } else {
        ne.source_app = kOwnAppId;
        ne.updated_at = now;
      }
    } else {
      ne.sync_id = new_uuid_v7();
      ne.source_app = kOwnAppId;
      ne.updated_at = now;
    }
    ne.contact = std::move(candidate);
    own_sync_ids.insert(ne.sync_id);
    first_by_local_id.try_emplace(ne.local_id, own.entries.size());
    if (changed) changed->push_back(own.entries.size());
    own.entries.push_back(std::move(ne));
    ++count;
  }
  for (auto& e : own.entries) {
    if (e.state == ContactState::Deleted || local_ids.count(e.local_id)) continue;
    e.state = ContactState::Deleted;
    e.updated_at = now;
    e.source_app = kOwnAppId;
    ++count;
  }
  return count;
}

std::unordered_map<std::string_view, const SnapshotEntry*> merge_snapshots(const std::vector<SnapshotEntry>& own,
                                                                           const std::vector<SharedSnapshot>& peers) {
  std::unordered_map<std::string_view, const SnapshotEntry*> winners;
  size_t total = own.size();
  for (const auto& p : peers) total += p->entries.size();
  winners.reserve(total);
  auto visit = [&](const SnapshotEntry& e) {
    auto [it, inserted] = winners.try_emplace(e.sync_id, &e);
    if (inserted) return;
    const SnapshotEntry& held = *it->second;
    if (e.updated_at > held.updated_at || (e.updated_at == held.updated_at && e.source_app > held.source_app))
      it->second = &e;
  };
  for (const auto& e : own) visit(e);
  for (const auto& p : peers)
    for (const auto& e : p->entries) visit(e);
  return winners;
}

}  // namespace contact_sync
