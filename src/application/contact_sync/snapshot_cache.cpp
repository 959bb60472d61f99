/*
 * Keeps the own snapshot between passes in one process-wide map from snapshot path to the kept
 * book, its file identity and its facts, guarded by a mutex. take_own_snapshot always takes any
 * kept entry out of the map, so at most one pass holds it. The entry is handed back only while the
 * file's identity still equals the kept one; otherwise the file is read again. keep_own_snapshot
 * puts the book back only while the file still shows the given identity.
 */
#include "application/contact_sync/snapshot_cache.h"

#include <sys/stat.h>

#include <map>
#include <mutex>

namespace contact_sync {
namespace {

struct Kept {
  std::string identity;
  OwnBook own;
  OwnFacts facts;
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
  return stat_identity(st);
}

Result<OwnSnapshot> take_own_snapshot(const SyncPlace& p, int64_t now_ms) {
  std::string path = snapshot_path(p, kOwnAppId).string();
  std::string identity = file_identity(path);
  Cache& c = cache();
  {
    std::lock_guard lock(c.mutex);
    auto it = c.by_path.find(path);
    if (it != c.by_path.end()) {
      // Moved out and erased before the comparison, so a stale entry leaves the map too, and a
      // matching one goes to this caller alone.
      Kept kept = std::move(it->second);
      c.by_path.erase(it);
      // An empty identity, from a file missing or not plain, never matches.
      if (!identity.empty() && kept.identity == identity)
        return OwnSnapshot{std::move(kept.own), identity, std::move(kept.facts)};
    }
  }
  std::string read_identity;
  auto read = read_own_book(p, now_ms, read_identity);
  if (!read) return read.error();
  OwnFacts facts;
  facts.valid = true;
  // reconciled_with stays empty: nothing is known of a fresh read beyond its validity.
  return OwnSnapshot{std::move(*read), std::move(read_identity), std::move(facts)};
}

void keep_own_snapshot(const SyncPlace& p, OwnBook own, const std::string& identity, OwnFacts facts) {
  std::string path = snapshot_path(p, kOwnAppId).string();
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  // The identity is taken again here, under the lock, so a file changed since the pass took it is
  // not kept.
  if (identity.empty() || file_identity(path) != identity) {
    c.by_path.erase(path);
    return;
  }
  c.by_path[path] = Kept{identity, std::move(own), std::move(facts)};
}

}  // namespace contact_sync
