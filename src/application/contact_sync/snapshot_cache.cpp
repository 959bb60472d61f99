#include "application/contact_sync/snapshot_cache.h"

#include <sys/stat.h>

#include <map>
#include <mutex>

#include "application/contact_sync/snapshot_reading.h"

namespace contact_sync {
namespace {

struct Kept {
  std::string identity;
  // Handed out read-only; held as changeable so that once nobody else holds
  // it, its memory can take the file's next snapshot.
  std::shared_ptr<Snapshot> peer;
  bool peer_valid = false;
  std::optional<Snapshot> own;
  OwnFacts own_facts;
};

struct Cache {
  std::mutex mutex;
  std::map<std::string, Kept> by_path;
};

Cache& cache() {
  static Cache c;
  return c;
}

}  // namespace

std::string file_identity(const std::string& path) {
  struct stat st {};
  // Of the name itself: a link put in the file's place is never taken for the
  // file it points to (the read refuses it).
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
         std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
}

Result<SharedSnapshot> read_peer_snapshot(const SyncPlace& p, const std::string& app_id) {
  std::string path = snapshot_path(p, app_id).string();
  // Taken before the read: a file replaced while it is read is kept under the
  // older identity, which the next look no longer matches.
  std::string identity = file_identity(path);
  Cache& c = cache();
  Snapshot reuse;
  {
    std::lock_guard lock(c.mutex);
    auto it = c.by_path.find(path);
    if (it != c.by_path.end() && it->second.peer) {
      if (!identity.empty() && it->second.identity == identity) return SharedSnapshot(it->second.peer);
      // The file changed. Held by the cache alone (no pass still uses it, and
      // only the cache hands out copies, under this mutex), the previous
      // snapshot lends its memory to the new one.
      if (it->second.peer.use_count() == 1) {
        reuse = std::move(*it->second.peer);
        c.by_path.erase(it);
      }
    }
  }
  auto read = read_snapshot(p, app_id, std::move(reuse));
  if (!read) return read.error();
  auto shared = std::make_shared<Snapshot>(std::move(*read));
  std::lock_guard lock(c.mutex);
  if (identity.empty())
    c.by_path.erase(path);
  else
    c.by_path[path] = Kept{identity, shared, false, std::nullopt, {}};
  return SharedSnapshot(std::move(shared));
}

Result<void> validate_peer_snapshot(const SyncPlace& p, const std::string& app_id, const SharedSnapshot& snap,
                                    int64_t now_ms) {
  std::string path = snapshot_path(p, app_id).string();
  Cache& c = cache();
  {
    std::lock_guard lock(c.mutex);
    auto it = c.by_path.find(path);
    if (it != c.by_path.end() && it->second.peer == snap && it->second.peer_valid) return {};
  }
  if (auto v = validate_snapshot(*snap, now_ms); !v) return v;
  std::lock_guard lock(c.mutex);
  auto it = c.by_path.find(path);
  if (it != c.by_path.end() && it->second.peer == snap) it->second.peer_valid = true;
  return {};
}

Result<OwnSnapshot> take_own_snapshot(const SyncPlace& p) {
  std::string path = snapshot_path(p, kOwnAppId).string();
  std::string identity = file_identity(path);
  Cache& c = cache();
  {
    std::lock_guard lock(c.mutex);
    auto it = c.by_path.find(path);
    if (it != c.by_path.end()) {
      std::optional<Snapshot> kept = std::move(it->second.own);
      OwnFacts facts = std::move(it->second.own_facts);
      bool same = !identity.empty() && it->second.identity == identity;
      c.by_path.erase(it);
      if (same && kept) return OwnSnapshot{std::move(*kept), identity, std::move(facts)};
    }
  }
  auto read = read_snapshot(p, kOwnAppId);
  if (!read) return read.error();
  return OwnSnapshot{std::move(*read), identity, {}};
}

void keep_own_snapshot(const SyncPlace& p, Snapshot own, const std::string& identity, OwnFacts facts) {
  std::string path = snapshot_path(p, kOwnAppId).string();
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  if (identity.empty() || file_identity(path) != identity) {
    c.by_path.erase(path);
    return;
  }
  c.by_path[path] = Kept{identity, nullptr, false, std::move(own), std::move(facts)};
}

}  // namespace contact_sync
