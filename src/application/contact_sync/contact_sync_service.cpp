#include "application/contact_sync/contact_sync_service.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "application/contact_sync/apply_contact.h"
#include "application/contact_sync/local_export.h"
#include "application/contact_sync/reconcile.h"
#include "application/contact_sync/snapshot_cache.h"
#include "application/contact_sync/snapshot_reading.h"
#include "application/contact_sync/sync_json_writer.h"
#include "application/contact_sync/sync_values.h"
#include "application/core/app_state.h"
#include "common/unicode_text.h"
#include "infrastructure/database/checkpoint_threshold.h"
#include "infrastructure/database/database.h"

namespace contact_sync {
namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

ojson to_json(const ContactSyncResult& r) {
  return ojson{{"published", r.published}, {"applied", r.applied},   {"archived", r.archived},
               {"deleted", r.deleted},     {"skipped", r.skipped},   {"completedAt", r.completed_at}};
}

SyncPlace sync_place(const AppState& s) { return SyncPlace{s.paths.sync_root, s.paths.application_dirs}; }

Result<ojson> status(const SyncPlace& p) {
  auto prefs = read_preferences(p);
  if (!prefs) return prefs.error();
  ojson peers = ojson::array();
  for (size_t i = 0; i + 1 < app_table().size(); ++i) {
    const AppInfo& a = app_table()[i];
    peers.push_back(ojson{{"appId", a.id},
                          {"name", a.name},
                          {"detected", detect_app(p, a.id)},
                          {"enabled", connection_enabled(p, kOwnAppId, a.id)}});
  }
  return ojson{{"supported", true},
               {"mode", prefs->mode},
               {"peers", std::move(peers)},
               {"lastSyncAt", prefs->last_sync_at ? ojson(*prefs->last_sync_at) : ojson(nullptr)},
               {"lastError", prefs->last_error ? ojson(*prefs->last_error) : ojson(nullptr)}};
}

Result<ojson> update(const SyncPlace& p, const UpdateContactSyncInput& in) {
  auto prefs = read_preferences(p);
  if (!prefs) return prefs.error();
  prefs->mode = in.mode;
  if (auto w = write_preferences(p, *prefs); !w) return w.error();
  if (!in.app_id || !in.enabled) return status(p);
  const AppInfo* app = find_app(*in.app_id);
  if (!app || *in.app_id == kOwnAppId) return AppError::validation("Choose a supported companion application.");
  if (*in.enabled && !detect_app(p, app->id))
    return AppError::validation(std::string(app->name) + " is not installed on this device.");
  if (auto w = write_connection(p, app->id, *in.enabled); !w) return w.error();
  return status(p);
}

namespace {

thread_local int64_t t_lock_hold_us = 0;

// Measures the connection lock's hold from construction to destruction.
class HoldTimer {
 public:
  HoldTimer() : start_(std::chrono::steady_clock::now()) {}
  ~HoldTimer() {
    t_lock_hold_us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

int64_t now_millis(const AppState& s) { return std::max<int64_t>(0, s.now_ms()); }

Result<std::map<std::string, std::string>> peer_signatures(const SyncPlace& p, const std::vector<std::string>& peers) {
  std::map<std::string, std::string> out;
  for (const auto& id : peers) {
    struct stat st {};
    if (::stat(snapshot_path(p, id).c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) {
        out[id] = "missing";
        continue;
      }
      return io_error(std::error_code(errno, std::generic_category()));
    }
    int64_t ns = 0;
    if (st.st_mtim.tv_sec >= 0) ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    out[id] = std::to_string(static_cast<uint64_t>(st.st_size)) + ":" + std::to_string(ns);
  }
  return out;
}

// What identifies the content of each peer file without reading it ("" for a
// file that cannot be inspected, which never compares equal to a later look).
std::vector<std::string> peer_identities(const SyncPlace& p, const std::vector<std::string>& peers) {
  std::vector<std::string> out;
  static std::atomic<int> unique{0};
  for (const auto& id : peers) {
    std::string identity = file_identity(snapshot_path(p, id).string());
    out.push_back(identity.empty() ? "?" + std::to_string(++unique) : std::move(identity));
  }
  return out;
}

Result<std::vector<SharedSnapshot>> read_peers(const SyncPlace& p, const std::vector<std::string>& peers,
                                               int64_t now) {
  std::vector<SharedSnapshot> out;
  for (const auto& id : peers) {
    auto s = read_peer_snapshot(p, id);
    if (!s) return s.error();
    out.push_back(std::move(*s));
  }
  for (size_t i = 0; i < out.size(); ++i)
    if (auto v = validate_peer_snapshot(p, peers[i], out[i], now); !v) return v.error();
  return out;
}

// Written in pieces of 1 MiB: the whole text of a large snapshot is never held in memory.
Result<void> write_snapshot(const SyncPlace& p, const Snapshot& s) {
  return write_json(p.root, snapshot_path(p, kOwnAppId), [&](const std::function<bool(std::string_view)>& write) {
    return encode_snapshot(s, write, size_t{1} << 20);
  });
}

// Entries in ascending syncId order, keeping the order of equal ids. A
// snapshot kept from the previous pass is mostly in order already: the check
// alone costs one look at each pair, and a sort moves indices, not entries.
void sort_by_sync_id(Snapshot& s) {
  auto less = [](const SnapshotEntry& a, const SnapshotEntry& b) { return a.sync_id < b.sync_id; };
  if (std::is_sorted(s.entries.begin(), s.entries.end(), less)) return;
  std::vector<size_t> order(s.entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return s.entries[a].sync_id < s.entries[b].sync_id; });
  std::vector<SnapshotEntry> sorted;
  sorted.reserve(s.entries.size());
  for (size_t i : order) sorted.push_back(std::move(s.entries[i]));
  s.entries = std::move(sorted);
}

// Whether a reconciled own snapshot that passed validate_snapshot at the start
// of the pass still does, checking only what may have changed: the entries at
// `changed` (every other entry is unchanged, a state change to "deleted" or a
// copy of a winner from a checked peer snapshot) and that every syncId is set
// and given once.
bool still_valid(const Snapshot& own, const std::vector<size_t>& changed, int64_t now) {
  if (own.entries.size() > kMaxSnapshotEntries) return false;
  for (size_t i : changed)
    if (!validate_entry_content(own.app_id, own.entries[i], now)) return false;
  auto less = [](const SnapshotEntry& a, const SnapshotEntry& b) { return a.sync_id < b.sync_id; };
  if (std::is_sorted(own.entries.begin(), own.entries.end(), less)) {
    for (size_t i = 0; i < own.entries.size(); ++i)
      if (is_blank(own.entries[i].sync_id) || (i > 0 && own.entries[i - 1].sync_id == own.entries[i].sync_id))
        return false;
    return true;
  }
  std::unordered_set<std::string_view> seen;
  seen.reserve(own.entries.size());
  for (const auto& e : own.entries)
    if (is_blank(e.sync_id) || !seen.insert(e.sync_id).second) return false;
  return true;
}

// Whether reconciling the snapshot again against the same contact book would
// change nothing, whatever the order of its entries: true unless two entries
// carry the same local id (then which one counts as the contact's depends on
// their order).
bool reconcile_is_stable(const Snapshot& own) {
  std::unordered_set<std::string_view> seen;
  seen.reserve(own.entries.size());
  for (const auto& e : own.entries)
    if (!e.local_id.empty() && !seen.insert(e.local_id).second) return false;
  return true;
}

// How far before the book was read a save still counts as possibly unseen.
constexpr int64_t kSavedMarginMs = 5'000;

AppError stopped_error() {
  return AppError::internal("Contact sync stopped because Parlivo is closing; the next sync goes on from there.");
}

Result<ContactSyncResult> pass(AppState& s, const SyncPlace& p, bool automatic) {
  t_lock_hold_us = 0;
  if (s.stopping.load()) return stopped_error();
  auto prefs = read_preferences(p);
  if (!prefs) return prefs.error();
  std::vector<std::string> peers = enabled_peers(p);
  ContactSyncResult result;
  if (peers.empty()) {
    result.completed_at = now_millis(s);
    return result;
  }
  std::error_code ec;
  bool own_exists = fs::is_regular_file(snapshot_path(p, kOwnAppId), ec);
  auto own_read = take_own_snapshot(p);
  if (!own_read) return own_read.error();
  Snapshot own = std::move(own_read->snapshot);
  std::string own_identity = std::move(own_read->identity);
  OwnFacts facts = std::move(own_read->facts);
  auto write_own = [&]() -> Result<void> {
    if (auto w = write_snapshot(p, own); !w) return w.error();
    own_identity = file_identity(snapshot_path(p, kOwnAppId).string());
    return {};
  };
  if (!facts.valid)
    if (auto v = validate_snapshot(own, now_millis(s)); !v) return v.error();
  std::vector<std::string> identities_before = peer_identities(p, peers);
  // The signatures recorded at the end describe the peer files as they were
  // before they were read, not after: a file replaced meanwhile then differs
  // at the next poll and is read again, instead of passing for one already read.
  auto read_signatures = peer_signatures(p, peers);
  if (!read_signatures) return read_signatures.error();
  auto peer_snaps = read_peers(p, peers, now_millis(s));
  if (!peer_snaps) return peer_snaps.error();

  // Entries of the own snapshot changed by this pass without coming from a
  // checked peer snapshot; what is known of the own snapshot at the end.
  std::vector<size_t> changed;
  OwnFacts kept_facts;
  std::vector<std::pair<const SnapshotEntry*, std::optional<size_t>>> to_apply;
  bool stopped = false;
  size_t unseen_saves = 0;  // winners left for a later pass (see the apply loop)
  // The contact book is read on a read connection, from a snapshot of the
  // database: saves go on meanwhile instead of waiting for a pass over the
  // whole book. Only applying winners takes the connection lock, and a
  // contact saved since `book_time` is left to the next pass (see below).
  const int64_t book_time = now_millis(s);
  std::string book;
  {
    auto lock = s.db.lock();
    book = local_book_version(s.db.connection_unlocked());
  }
  {
    // A contact book unchanged since this snapshot was last reconciled with it
    // would export the same contacts, and reconciling would change nothing.
    // A commit after `book` was taken changes the version, so the next pass
    // never takes a later book for this one.
    if (book.empty() || book != facts.reconciled_with) {
      auto locals = s.db.read([](Connection& conn) { return export_local(conn); });
      if (!locals) return locals.error();
      result.published = reconcile_local(own, std::move(*locals), *peer_snaps, now_millis(s), &changed);
      if (reconcile_is_stable(own)) kept_facts.reconciled_with = book;
    } else {
      kept_facts.reconciled_with = book;
    }
    if (!own_exists || result.published != 0)
      if (auto w = write_own(); !w) return w.error();
    if (automatic && prefs->mode == "manual") {
      int64_t now = now_millis(s);
      auto sigs = peer_signatures(p, peers);
      if (!sigs) return sigs.error();
      Preferences next = *prefs;
      next.last_sync_at = now;
      next.last_error.reset();
      next.peer_signatures = std::move(*sigs);
      if (auto w = write_preferences(p, next); !w) return w.error();
      result.completed_at = now;
      kept_facts.valid = still_valid(own, changed, now);
      keep_own_snapshot(p, std::move(own), own_identity, std::move(kept_facts));
      return result;
    }
    // A peer file that is still the very file read before (same inode, size
    // and modification time) holds the same snapshot: only changed files are
    // read and checked again while the lock is held.
    if (peer_identities(p, peers) != identities_before) {
      read_signatures = peer_signatures(p, peers);
      if (!read_signatures) return read_signatures.error();
      auto fresh = read_peers(p, peers, now_millis(s));
      if (!fresh) return fresh.error();
      *peer_snaps = std::move(*fresh);
    }
    auto winners = merge_snapshots(own.entries, *peer_snaps);
    result.completed_at = now_millis(s);

    // Which winners the own snapshot already holds is decided before the own
    // snapshot changes, so pointers into it stay valid while deciding.
    std::unordered_map<std::string_view, size_t> own_by_sync_id;
    own_by_sync_id.reserve(own.entries.size());
    for (size_t i = 0; i < own.entries.size(); ++i) own_by_sync_id.try_emplace(own.entries[i].sync_id, i);
    for (const auto& [sync_id, w] : winners) {
      auto it = own_by_sync_id.find(sync_id);
      if (it != own_by_sync_id.end()) {
        const SnapshotEntry& held = own.entries[it->second];
        if (held.updated_at >= w->updated_at && held.source_app == w->source_app) {
          ++result.skipped;
          continue;
        }
        to_apply.emplace_back(w, it->second);
      } else {
        to_apply.emplace_back(w, std::nullopt);
      }
    }
    // Applying changes the contact book: what the snapshot was reconciled with is gone.
    if (!to_apply.empty()) kept_facts.reconciled_with.clear();
    if (!to_apply.empty()) {
      auto lock = s.db.lock();
      HoldTimer hold;  // destroyed before the lock (declared after it)
      Connection& c = s.db.connection_unlocked();
      // A contact saved since the book was read holds a change this pass did not
      // see: applying a peer's version over it would lose it. It is left as it
      // is (and unrecorded), and the pass its save asked for publishes it and
      // merges again. The margin covers a save that took its time before the
      // book was read and committed after.
      const bool book_moved = local_book_version(c) != book;
      auto saved_since_read = [&](const std::string& local_id) {
        auto st = c.cached("SELECT updated_at FROM contacts WHERE id=?1");
        st.bind_all(local_id);
        return st.step() && st.i64(0) >= book_time - kSavedMarginMs;
      };
      // Applying commits once per entry: the log is copied back only at the pass
      // bound, and once more when the pass ends, whichever way.
      BoundedWalPass bounded_wal(c);
      // Every winner applied here comes from a peer snapshot (an own entry always
      // holds its own version), so appending to the own entries is safe.
      for (const auto& [w, own_index] : to_apply) {
        // At shutdown the loop ends between two entries: each applied entry is
        // committed and recorded in the own snapshot below, so the next pass
        // skips those and applies the rest.
        if (s.stopping.load(std::memory_order_relaxed)) {
          stopped = true;
          break;
        }
        std::optional<std::string> local_id;
        if (own_index) local_id = own.entries[*own_index].local_id;
        if (book_moved && local_id && !local_id->empty()) {
          auto fresh = guarded(c, [&](Connection&) { return saved_since_read(*local_id); });
          if (!fresh) return fresh.error();
          if (*fresh) {
            ++unseen_saves;
            continue;
          }
        }
        auto applied = apply_contact(c, local_id, *w, now_millis(s));
        if (!applied) return applied.error();
        switch (w->state) {
          case ContactState::Active: ++result.applied; break;
          case ContactState::Archived: ++result.archived; break;
          case ContactState::Deleted: ++result.deleted; break;
        }
        SnapshotEntry copy = *w;
        copy.local_id = std::move(*applied);
        if (own_index)
          own.entries[*own_index] = std::move(copy);
        else
          own.entries.push_back(std::move(copy));
      }
    }
  }
  // Checked before sorting, while the indices of the changed entries hold.
  bool entries_valid = own.entries.size() <= kMaxSnapshotEntries;
  for (size_t i = 0; entries_valid && i < changed.size(); ++i)
    entries_valid = validate_entry_content(own.app_id, own.entries[changed[i]], now_millis(s)).ok();
  sort_by_sync_id(own);
  if (auto w = write_own(); !w) return w.error();
  kept_facts.valid = entries_valid && still_valid(own, {}, now_millis(s));
  keep_own_snapshot(p, std::move(own), own_identity, std::move(kept_facts));
  // The peers' signatures are not recorded: the files still hold entries not
  // applied, and the next poll must not take them for done.
  if (stopped) return stopped_error();
  Preferences next = *prefs;
  next.last_sync_at = result.completed_at;
  next.last_error.reset();
  // Winners left for a later pass keep the peers' files unseen, and that pass
  // is asked for now.
  if (unseen_saves == 0)
    next.peer_signatures = std::move(*read_signatures);
  else
    request_pass(s);
  if (auto w = write_preferences(p, next); !w) return w.error();
  return result;
}

}  // namespace

Result<ContactSyncResult> run(AppState& s, bool automatic) {
  SyncPlace p = sync_place(s);
  bool had_peers = !enabled_peers(p).empty();
  auto r = pass(s, p, automatic);
  if (r) {
    if (had_peers) {
      auto prefs = read_preferences(p);
      if (!prefs) return prefs.error();
      prefs->last_sync_at = r->completed_at;
      prefs->last_error.reset();
      if (auto w = write_preferences(p, *prefs); !w) return w.error();
    }
    return r;
  }
  if (auto prefs = read_preferences(p)) {
    prefs->last_error = limited(r.error().display(), 500);
    (void)write_preferences(p, *prefs);
  }
  return r;
}

namespace {

// How the files a poll decides on look to the file system (settings, the
// connections and the peers' snapshots; nothing is read), so that a poll can
// tell that nothing it depends on changed since the last poll that found
// nothing to do. A sync folder without connection files would otherwise cost
// every poll four reads of each missing file and their pauses.
std::string folder_look(const SyncPlace& p) {
  std::string look;
  auto add = [&](const fs::path& path) { look += file_look(path); };
  add(preferences_path(p));
  for (size_t i = 0; i + 1 < app_table().size(); ++i) {
    add(connection_path(p, kOwnAppId, app_table()[i].id));
    add(snapshot_path(p, app_table()[i].id));
  }
  return look;
}

// The look of each sync root at its last poll that found nothing to do.
class IdleLooks {
 public:
  bool same(const fs::path& root, const std::string& look) {
    std::lock_guard lock(mutex_);
    auto it = looks_.find(root.string());
    return it != looks_.end() && it->second == look;
  }
  void set(const fs::path& root, std::string look) {
    std::lock_guard lock(mutex_);
    looks_[root.string()] = std::move(look);
  }
  void forget(const fs::path& root) {
    std::lock_guard lock(mutex_);
    looks_.erase(root.string());
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> looks_;
};

IdleLooks& idle_looks() {
  static IdleLooks looks;
  return looks;
}

}  // namespace

Result<ContactSyncResult> poll(AppState& s) {
  SyncPlace p = sync_place(s);
  ContactSyncResult idle;
  std::string look = folder_look(p);
  if (idle_looks().same(p.root, look)) {
    idle.completed_at = now_millis(s);
    return idle;
  }
  idle_looks().forget(p.root);
  auto prefs = read_preferences(p);
  if (!prefs) return prefs.error();
  if (prefs->mode == "live") {
    std::vector<std::string> peers = enabled_peers(p);
    if (!peers.empty()) {
      auto sigs = peer_signatures(p, peers);
      if (!sigs) return sigs.error();
      if (*sigs != prefs->peer_signatures) return run(s, true);
    }
  }
  // Taken before the files were read: a change made while they were read
  // shows at the next poll.
  idle_looks().set(p.root, std::move(look));
  idle.completed_at = now_millis(s);
  return idle;
}

namespace {
constexpr const char* kPassRequest = "contact_sync.pass";
// How long a request waits for the saves that follow it.
constexpr int64_t kSettleMs = 100;

int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

void request_pass(AppState& s) {
  s.worker_requests.request(kPassRequest, steady_ms());
  s.job_wake.ring();
}

void run_requested_pass(AppState& s) {
  auto first = s.worker_requests.first_request(kPassRequest);
  if (!first) return;
  int64_t age = steady_ms() - *first;
  if (age >= 0 && age < kSettleMs) std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs - age));
  // Taken before the pass: a change committed while it runs asks for the next one.
  s.worker_requests.take(kPassRequest);
  (void)run(s, true);
}

int64_t last_lock_hold_us() { return t_lock_hold_us; }

}  // namespace contact_sync
