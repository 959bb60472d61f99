/*
 * Builds and caches a compact per-entry index of a peer's snapshot, and later rereads chosen
 * entries from the file by byte range. read_peer_facts looks in a process-wide cache keyed by path
 * and trusts a hit only while the file's identity is unchanged. On a miss, it parses the file
 * through a Collector, checks the header and entries, and caches the result when the file had an
 * identity. read_peer_entries uses the stored offsets, syncIds and updatedAt to fetch whole
 * entries and confirm each still matches.
 */
#include "application/contact_sync/peer_facts.h"

#include <functional>
#include <map>
#include <mutex>

#include "application/contact_sync/snapshot_cache.h"
#include "application/contact_sync/snapshot_reading.h"
#include "application/contact_sync/sync_json_reader.h"
#include "application/contact_sync/sync_values.h"
#include "application/contacts/text_rules.h"

namespace contact_sync {
namespace {

// std::hash: equal texts give equal hashes, but different texts may collide, so a hash match is
// checked again on the whole entry.
uint64_t hash_of(std::string_view s) { return std::hash<std::string_view>{}(s); }

// One mutex guards the map; values point to const facts, so a caller keeps its facts even after
// the cache drops them.
struct Cache {
  std::mutex mutex;
  std::map<std::string, SharedPeerFacts> by_path;
};

// A function-local static is built on first use, and its initialization is thread-safe.
Cache& cache() {
  static Cache c;
  return c;
}

// Collects the facts of one read of the file (a read may be tried again:
// each attempt starts afresh).
class Collector {
 public:
  // app_id_ is held by reference, so the Collector must not outlive the string it was given.
  Collector(const std::string& app_id, int64_t now) : app_id_(app_id), now_(now) { reset(); }

  // Each parse attempt gets new facts and a new check, so a retried read keeps nothing from an
  // earlier attempt.
  void reset() {
    facts_ = std::make_shared<PeerFacts>();
    facts_->app_id = app_id_;
    check_.emplace(app_id_, now_);
  }

  void add(const SnapshotEntry& e, uint64_t offset, uint64_t length) {
    check_->add(e);
    // Past the limit the snapshot is refused: nothing more is kept of it.
    if (check_->count() > kMaxSnapshotEntries) return;
    PeerFact f;
    f.updated_at = e.updated_at;
    f.offset = offset;
    // Length and syncId size are clamped to 32 bits to fit PeerFact.
    f.length = static_cast<uint32_t>(std::min<uint64_t>(length, UINT32_MAX));
    // Every syncId is appended to one string: ids "ab" then "cde" give "abcde", with the second at
    // 2, length 3.
    f.sync_at = facts_->sync_ids.size();
    f.sync_len = static_cast<uint32_t>(std::min<size_t>(e.sync_id.size(), UINT32_MAX));
    facts_->sync_ids.append(e.sync_id, 0, f.sync_len);
    f.source = source_index(e.source_app);
    f.state = e.state;
    facts_->entries.push_back(f);
    // keys runs parallel to entries: keys[i] belongs to entries[i].
    facts_->keys.push_back(identity_keys(e.contact));
  }

  std::shared_ptr<PeerFacts>& facts() { return facts_; }
  const SnapshotCheck& check() const { return *check_; }

 private:
  // A linear search, which is cheap over the few distinct sources a file names.
  uint16_t source_index(const std::string& source) {
    auto& sources = facts_->sources;
    for (size_t i = 0; i < sources.size(); ++i)
      if (sources[i] == source) return static_cast<uint16_t>(i);
    // Source applications are a handful; a file naming thousands is refused
    // by its checks, and meanwhile shares the last slot.
    if (sources.size() == UINT16_MAX) return UINT16_MAX - 1;
    sources.push_back(source);
    return static_cast<uint16_t>(sources.size() - 1);
  }

  const std::string& app_id_;
  int64_t now_;
  std::shared_ptr<PeerFacts> facts_;
  std::optional<SnapshotCheck> check_;
};

}  // namespace

// Email is compared lowercased and phone through phone_key. All three hashes are filled even for
// empty members, but `present` marks only non-empty ones.
IdentityKeys identity_keys(const SyncContact& c) {
  IdentityKeys k;
  k.email = hash_of(contacts::ascii_lower(c.email));
  k.phone = hash_of(phone_key(c.phone));
  k.telegram = hash_of(c.telegram_user_id);
  k.present = (c.email.empty() ? 0 : IdentityKeys::kEmail) | (c.phone.empty() ? 0 : IdentityKeys::kPhone) |
              (c.telegram_user_id.empty() ? 0 : IdentityKeys::kTelegram);
  return k;
}

Result<SharedPeerFacts> read_peer_facts(const SyncPlace& p, const std::string& app_id, int64_t now_ms) {
  const std::string path = snapshot_path(p, app_id).string();
  // A look at the name first: an unchanged file is not read again.
  const std::string seen = file_identity(path);
  Cache& c = cache();
  {
    std::lock_guard lock(c.mutex);
    auto it = c.by_path.find(path);
    if (it != c.by_path.end()) {
      if (!seen.empty() && it->second->identity == seen) return it->second;
      // A stale entry is removed before reading, so a failed read leaves nothing cached for the
      // path.
      c.by_path.erase(it);
    }
  }
  Collector collect(app_id, now_ms);
  SnapshotHeader header;
  std::string identity;
  auto r = read_sync_bytes(
      p.root, snapshot_path(p, app_id),
      [&](const ByteSource& bytes, size_t, std::string& e) {
        collect.reset();
        header = SnapshotHeader{};
        return parse_snapshot_entries(
            bytes, header, [&](const SnapshotEntry& entry, uint64_t at, uint64_t n) { collect.add(entry, at, n); }, e);
      },
      &identity);
  if (!r) return r.error();
  // A missing file gives empty facts with no identity; these are not cached.
  if (!*r) {
    auto empty = std::make_shared<PeerFacts>();
    empty->app_id = app_id;
    return SharedPeerFacts(std::move(empty));
  }
  if (auto h = check_header(header, app_id); !h) return h.error();
  if (auto v = collect.check().result(); !v) return v.error();
  std::shared_ptr<PeerFacts> facts = std::move(collect.facts());
  facts->identity = std::move(identity);
  // The facts are kept between passes, so growth slack is given back.
  facts->entries.shrink_to_fit();
  facts->keys.shrink_to_fit();
  facts->sync_ids.shrink_to_fit();
  SharedPeerFacts shared(std::move(facts));
  // Facts without an identity could never be reused at the cache check above, so they are not
  // stored.
  if (!shared->identity.empty()) {
    std::lock_guard lock(c.mutex);
    c.by_path[path] = shared;
  }
  return shared;
}

Result<bool> read_peer_entries(const SyncPlace& p, const PeerFacts& facts, const std::vector<uint32_t>& indices,
                               const std::function<void(size_t, const SnapshotEntry&)>& each) {
  // No indices means nothing to read, and the file is not opened.
  if (indices.empty()) return true;
  std::vector<ByteRange> ranges;
  ranges.reserve(indices.size());
  // Each index must be valid for facts.entries; ranges follow the order of `indices`.
  for (uint32_t i : indices) ranges.push_back(ByteRange{facts.entries[i].offset, facts.entries[i].length});
  SnapshotEntry e;
  std::string error;
  return read_sync_ranges(p.root, snapshot_path(p, facts.app_id), facts.identity, ranges,
                          [&](size_t k, std::string_view bytes) {
                            // The entry at that place is the one the facts describe, or the file is not theirs.
                            if (!parse_snapshot_entry(bytes, e, error) || e.sync_id != facts.sync_id(indices[k]) ||
                                e.updated_at != facts.entries[indices[k]].updated_at)
                              return false;
                            each(k, e);
                            return true;
                          });
}

}  // namespace contact_sync
