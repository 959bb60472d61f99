#include "application/contact_sync/contact_sync_service.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <unordered_set>

#include "application/contact_sync/apply_contact.h"
#include "application/contact_sync/folder_memory.h"
#include "application/contact_sync/local_export.h"
#include "application/contact_sync/reconcile.h"
#include "application/contact_sync/own_book.h"
#include "application/contact_sync/peer_facts.h"
#include "application/contact_sync/snapshot_cache.h"
#include "application/contact_sync/snapshot_reading.h"
#include "application/contact_sync/sync_json_writer.h"
#include "application/contact_sync/sync_values.h"
#include "application/core/app_state.h"
#include "common/unicode_text.h"
#include "infrastructure/database/checkpoint_threshold.h"
#include "infrastructure/database/database.h"
#include "infrastructure/database/scoped_cache_size.h"

namespace contact_sync {
namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

ojson to_json(const ContactSyncResult& r) {
  return ojson{{"published", r.published}, {"applied", r.applied},   {"archived", r.archived},
               {"deleted", r.deleted},     {"skipped", r.skipped},   {"completedAt", r.completed_at}};
}

SyncPlace sync_place(const AppState& s) { return SyncPlace{s.paths.sync_root, s.paths.application_dirs}; }

namespace {
// Reads the settings file, lets `change` set the members its caller owns and
// writes it back, all under the settings lock: the panel's mode and a pass's
// record of its outcome are written from different threads, and a write of a
// copy read earlier would undo what the other wrote meanwhile. `change` is
// called only once the file was read. Once a file is written, a failure kept
// because the folder refused writes is told by the file again.
Result<void> change_preferences(const SyncPlace& p, const std::function<void(Preferences&)>& change) {
  std::lock_guard lock(settings_mutex(p.root));
  auto prefs = read_preferences(p);
  if (!prefs) return prefs.error();
  change(*prefs);
  auto w = write_preferences(p, *prefs);
  if (w) forget_unrecorded_failure(p.root);
  return w;
}
}  // namespace

Result<ojson> status(const SyncPlace& p) {
  // Shown, not acted on: a file that was missing at the last read and still
  // is costs no waiting for a writer that is not there (a fresh install has
  // none of these files). A pass keeps waiting for them.
  auto prefs = read_preferences(p, MissingFiles::Known);
  if (!prefs) return prefs.error();
  ojson peers = ojson::array();
  for (size_t i = 0; i + 1 < app_table().size(); ++i) {
    const AppInfo& a = app_table()[i];
    peers.push_back(ojson{{"appId", a.id},
                          {"name", a.name},
                          {"detected", detect_app(p, a.id)},
                          {"enabled", connection_enabled(p, kOwnAppId, a.id, MissingFiles::Known)}});
  }
  std::optional<std::string> last_error = prefs->last_error;
  if (auto unrecorded = unrecorded_failure(p.root)) last_error = std::move(unrecorded);
  return ojson{{"supported", true},
               {"mode", prefs->mode},
               {"peers", std::move(peers)},
               {"lastSyncAt", prefs->last_sync_at ? ojson(*prefs->last_sync_at) : ojson(nullptr)},
               {"lastError", last_error ? ojson(*last_error) : ojson(nullptr)}};
}

Result<ojson> update(const SyncPlace& p, const UpdateContactSyncInput& in) {
  if (auto w = change_preferences(p, [&](Preferences& prefs) { prefs.mode = in.mode; }); !w) return w.error();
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

// The peers' facts, read again only where a file changed since it was last read.
Result<std::vector<SharedPeerFacts>> read_peers(const SyncPlace& p, const std::vector<std::string>& peers,
                                                int64_t now) {
  std::vector<SharedPeerFacts> out;
  for (const auto& id : peers) {
    auto f = read_peer_facts(p, id, now);
    if (!f) return f.error();
    out.push_back(std::move(*f));
  }
  return out;
}

// Entries in ascending syncId order, keeping the order of equal ids. A
// snapshot kept from the previous pass is mostly in order already: the check
// alone costs one look at each pair.
void sort_by_sync_id(OwnBook& b) {
  auto less = [](const OwnEntry& x, const OwnEntry& y) { return x.sync_id < y.sync_id; };
  if (std::is_sorted(b.entries.begin(), b.entries.end(), less)) return;
  std::stable_sort(b.entries.begin(), b.entries.end(), less);
}

bool entries_valid(const OwnBook& own, const std::vector<size_t>& changed, int64_t now) {
  if (own.entries.size() > kMaxSnapshotEntries) return false;
  SnapshotEntry e;
  for (size_t i : changed) {
    entry_of(own.entries[i], e);
    if (!validate_entry_content(own.app_id, e, now)) return false;
  }
  return true;
}

// Whether a reconciled own snapshot that passed validate_snapshot at the start
// of the pass still does, checking only what may have changed: the entries at
// `changed` (every other entry is unchanged, a state change to "deleted" or a
// copy of a winner from a checked peer snapshot) and that every syncId is set
// and given once.
bool still_valid(const OwnBook& own, const std::vector<size_t>& changed, int64_t now) {
  if (!entries_valid(own, changed, now)) return false;
  auto less = [](const OwnEntry& a, const OwnEntry& b) { return a.sync_id < b.sync_id; };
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
bool reconcile_is_stable(const OwnBook& own) {
  std::unordered_set<std::string_view> seen;
  seen.reserve(own.entries.size());
  for (const auto& e : own.entries)
    if (!e.local_id.empty() && !seen.insert(e.local_id).second) return false;
  return true;
}

// A peer entry that wins its syncId over what the own snapshot holds.
struct ToApply {
  uint32_t peer = 0, index = 0;
  std::optional<size_t> own_index;
  bool operator<(const ToApply& o) const { return std::tie(peer, index) < std::tie(o.peer, o.index); }
};

// The winning entry per syncId over the own entries and the peers' (the
// newest, the greater source application among equals), and of those the peer
// entries the own snapshot does not hold yet, in peer and file order.
std::vector<ToApply> peer_winners(const OwnBook& own, const std::vector<SharedPeerFacts>& peers, uint64_t& skipped) {
  struct Winner {
    int64_t updated_at;
    const std::string* source;
    int32_t peer;  // -1: an own entry
    uint32_t index;
    int64_t own_index;  // the own entry of this syncId, -1 when none
  };
  std::unordered_map<std::string_view, Winner> winners;
  size_t total = own.entries.size();
  for (const auto& f : peers) total += f->entries.size();
  winners.reserve(total);
  auto visit = [&](std::string_view sync_id, const Winner& w) {
    auto [it, inserted] = winners.try_emplace(sync_id, w);
    if (inserted) return;
    Winner& held = it->second;
    if (w.updated_at > held.updated_at || (w.updated_at == held.updated_at && *w.source > *held.source)) {
      int64_t own_index = held.own_index;
      held = w;
      held.own_index = own_index;
    }
  };
  for (size_t i = 0; i < own.entries.size(); ++i) {
    const OwnEntry& e = own.entries[i];
    visit(e.sync_id, Winner{e.updated_at, &e.source_app, -1, 0, static_cast<int64_t>(i)});
  }
  for (uint32_t pi = 0; pi < peers.size(); ++pi)
    for (uint32_t i = 0; i < peers[pi]->entries.size(); ++i)
      visit(peers[pi]->sync_id(i), Winner{peers[pi]->entries[i].updated_at, &peers[pi]->source_app(i),
                                          static_cast<int32_t>(pi), i, -1});
  std::vector<ToApply> out;
  for (const auto& [sync_id, w] : winners) {
    if (w.peer < 0) {
      ++skipped;  // the own snapshot holds the winner itself
      continue;
    }
    if (w.own_index >= 0) {
      const OwnEntry& held = own.entries[static_cast<size_t>(w.own_index)];
      if (held.updated_at >= w.updated_at && held.source_app == *w.source) {
        ++skipped;
        continue;
      }
      out.push_back(ToApply{static_cast<uint32_t>(w.peer), w.index, static_cast<size_t>(w.own_index)});
    } else {
      out.push_back(ToApply{static_cast<uint32_t>(w.peer), w.index, std::nullopt});
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// How far before the book was read a save still counts as possibly unseen.
constexpr int64_t kSavedMarginMs = 5'000;
// How often a pass reads the peers' files again when one changes under it
// before it gives up until the next pass.
constexpr int kPeerReads = 4;
// Peer entries read whole at a time to be applied.
constexpr size_t kApplyBatch = 512;

AppError stopped_error() {
  return AppError::internal("Contact sync stopped because Parlivo is closing; the next sync goes on from there.");
}
AppError peers_moving_error() {
  return AppError::internal(
      "Contact sync could not finish because a companion application kept changing its contacts; the next sync tries "
      "again.");
}

// Records a successful pass in the settings: only what a pass owns there.
// The mode is the user's, and may have changed while the pass ran.
Result<void> record_outcome(const SyncPlace& p, int64_t completed_at,
                            std::optional<std::map<std::string, std::string>> signatures) {
  return change_preferences(p, [&](Preferences& prefs) {
    prefs.last_sync_at = completed_at;
    prefs.last_error.reset();
    if (signatures) prefs.peer_signatures = std::move(*signatures);
  });
}

Result<ContactSyncResult> pass(AppState& s, const SyncPlace& p, bool automatic) {
  t_lock_hold_us = 0;
  if (s.stopping.load()) return stopped_error();
  // Read for the mode only, which decides whether an automatic pass just
  // publishes; the outcome is recorded into the file as it is at the end.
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
  auto own_read = take_own_snapshot(p, now_millis(s));
  if (!own_read) return own_read.error();
  OwnBook own = std::move(own_read->book);
  std::string own_identity = std::move(own_read->identity);
  OwnFacts facts = std::move(own_read->facts);
  auto write_own = [&]() -> Result<void> {
    if (auto w = write_own_book(p, own); !w) return w.error();
    own_identity = file_identity(snapshot_path(p, kOwnAppId).string());
    return {};
  };
  if (!facts.valid)
    if (auto v = validate_own_book(own, now_millis(s)); !v) return v.error();
  // The signatures recorded at the end describe the peer files as they were
  // before they were read, not after: a file replaced meanwhile then differs
  // at the next poll and is read again, instead of passing for one already read.
  std::optional<std::map<std::string, std::string>> read_signatures;
  std::vector<SharedPeerFacts> peer_facts;
  auto read_peer_files = [&]() -> Result<void> {
    auto sigs = peer_signatures(p, peers);
    if (!sigs) return sigs.error();
    read_signatures = std::move(*sigs);
    auto read = read_peers(p, peers, now_millis(s));
    if (!read) return read.error();
    peer_facts = std::move(*read);
    return {};
  };
  if (auto r = read_peer_files(); !r) return r.error();

  // Entries of the own snapshot changed by this pass without coming from a
  // checked peer snapshot; what is known of the own snapshot at the end.
  std::vector<size_t> changed;
  OwnFacts kept_facts;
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
  // A contact book unchanged since this snapshot was last reconciled with it
  // would export the same contacts, and reconciling would change nothing.
  // A commit after `book` was taken changes the version, so the next pass
  // never takes a later book for this one.
  if (book.empty() || book != facts.reconciled_with) {
    Reconcile reconcile(own, now_millis(s));
    auto exported = s.db.read([&](Connection& conn) {
      // One walk over the whole book: a page is read once, so the
      // connection's large cache would only fill with tens of megabytes of
      // the book that no later reader needs in particular.
      {
        ScopedCacheSize walk_cache(conn, 16384);
        export_local(conn, [&](LocalContact&& lc) { reconcile.add(std::move(lc)); });
      }
      sqlite3_db_release_memory(conn.raw());
      return true;
    });
    if (!exported) return exported.error();
    for (int reads = 1;; ++reads) {
      auto done = reconcile.finish(p, peer_facts);
      if (!done) return done.error();
      if (*done) break;
      if (reads == kPeerReads) return peers_moving_error();
      if (auto r = read_peer_files(); !r) return r.error();
    }
    result.published = reconcile.count();
    changed = reconcile.changed();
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
    if (auto w = record_outcome(p, now, std::move(*sigs)); !w) return w.error();
    result.completed_at = now;
    kept_facts.valid = still_valid(own, changed, now);
    keep_own_snapshot(p, std::move(own), own_identity, std::move(kept_facts));
    return result;
  }

  // Applying: the winners that come from the peers, read whole from their
  // files in batches. A file replaced meanwhile is read again and the winners
  // decided again (what was applied is in the own snapshot by then).
  // Sorts, checks and writes the own snapshot as the pass leaves it.
  bool valid_entries = false;
  auto finish_own = [&]() -> Result<void> {
    // Checked before sorting, while the indices of the changed entries hold.
    valid_entries = entries_valid(own, changed, now_millis(s));
    sort_by_sync_id(own);
    return write_own();
  };
  // Once the last entry is applied the own snapshot is written on a thread of
  // its own, while the log is copied back under the lock: the two take about
  // as long as each other and touch nothing in common.
  std::future<Result<void>> own_written;
  // Contacts this pass applied: a later read of a changed peer file finds
  // them changed since the book was read, by this pass and not by a save.
  std::unordered_set<std::string> applied_here;
  for (int reads = 1;; ++reads) {
    // A file changed since it was read above is read again; the facts of
    // the others are kept.
    if (auto r = read_peer_files(); !r) return r.error();
    uint64_t skipped = 0;
    std::vector<ToApply> to_apply = peer_winners(own, peer_facts, skipped);
    result.skipped = skipped;
    result.completed_at = now_millis(s);
    if (to_apply.empty()) break;
    // Applying changes the contact book: what the snapshot was reconciled with is gone.
    kept_facts.reconciled_with.clear();
    bool peer_changed = false;
    {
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
      // Applying commits once per batch: the log is copied back only at the pass
      // bound, and once more when the pass ends, whichever way.
      BoundedWalPass bounded_wal(c);
      std::vector<SnapshotEntry> batch;
      std::vector<uint32_t> indices;
      for (size_t from = 0; from < to_apply.size() && !stopped && !peer_changed;) {
        const uint32_t pi = to_apply[from].peer;
        size_t to = from;
        indices.clear();
        while (to < to_apply.size() && to_apply[to].peer == pi && indices.size() < kApplyBatch)
          indices.push_back(to_apply[to++].index);
        batch.resize(indices.size());
        auto read = read_peer_entries(p, *peer_facts[pi], indices,
                                      [&](size_t k, const SnapshotEntry& e) { batch[k] = e; });
        if (!read) return read.error();
        if (!*read) {
          peer_changed = true;
          break;
        }
        // A batch is one transaction whose search index upkeep is written once
        // before it commits: kept entry by entry, the full-text module writes
        // and merges an index segment at every statement, which costs more
        // than the entry itself.
        Transaction tx(c);
        std::optional<imports::DeferredSearchIndex> search;
        if (auto held = guarded(c, [&](Connection& conn) { search.emplace(conn); }); !held) return held.error();
        // Every winner applied here comes from a peer snapshot (an own entry always
        // holds its own version), so appending to the own entries is safe.
        for (size_t k = 0; k < indices.size(); ++k) {
          // At shutdown the loop ends between two entries: the entries applied
          // so far are committed with their batch and recorded in the own
          // snapshot below, so the next pass skips those and applies the rest.
          if (s.stopping.load(std::memory_order_relaxed)) {
            stopped = true;
            break;
          }
          const ToApply& item = to_apply[from + k];
          const SnapshotEntry& w = batch[k];
          std::optional<std::string> local_id;
          if (item.own_index) local_id = own.entries[*item.own_index].local_id;
          if (book_moved && local_id && !local_id->empty() && !applied_here.count(*local_id)) {
            auto fresh = guarded(c, [&](Connection&) { return saved_since_read(*local_id); });
            if (!fresh) return fresh.error();
            if (*fresh) {
              ++unseen_saves;
              continue;
            }
          }
          auto applied = apply_contact(c, local_id, w, now_millis(s), &*search);
          if (!applied) return applied.error();
          search->keep_row();
          switch (w.state) {
            case ContactState::Active: ++result.applied; break;
            case ContactState::Archived: ++result.archived; break;
            case ContactState::Deleted: ++result.deleted; break;
          }
          applied_here.insert(*applied);
          OwnEntry copy = own_entry_of(w);
          copy.local_id = std::move(*applied);
          if (item.own_index)
            own.entries[*item.own_index] = std::move(copy);
          else
            own.entries.push_back(std::move(copy));
        }
        if (auto committed = guarded(c, [&](Connection&) {
              search->write();
              tx.commit();
            });
            !committed)
          return committed.error();
        from = to;
      }
      if (!peer_changed) own_written = std::async(std::launch::async, finish_own);
    }
    if (!peer_changed) break;
    if (reads == kPeerReads) return peers_moving_error();
  }
  if (auto w = own_written.valid() ? own_written.get() : finish_own(); !w) return w.error();
  kept_facts.valid = valid_entries && still_valid(own, {}, now_millis(s));
  keep_own_snapshot(p, std::move(own), own_identity, std::move(kept_facts));
  // The peers' signatures are not recorded: the files still hold entries not
  // applied, and the next poll must not take them for done.
  if (stopped) return stopped_error();
  // Winners left for a later pass keep the peers' files unseen, and that pass
  // is asked for now.
  std::optional<std::map<std::string, std::string>> seen;
  if (unseen_saves == 0)
    seen = std::move(*read_signatures);
  else
    request_pass(s);
  if (auto w = record_outcome(p, result.completed_at, std::move(seen)); !w) return w.error();
  return result;
}

}  // namespace

namespace {
// A run killed while it wrote our snapshot or settings left its temporary file
// in the shared folder, names and phones included, and nothing else ever
// removes it. Called under the pass lock, where no snapshot of ours is being
// written; the settings lock keeps the panel's writes out meanwhile.
void remove_own_stale_temporaries(const SyncPlace& p) {
  remove_stale_temporaries(p.root, snapshot_path(p, kOwnAppId));
  std::lock_guard lock(settings_mutex(p.root));
  remove_stale_temporaries(p.root, preferences_path(p));
}
}  // namespace

Result<ContactSyncResult> run(AppState& s, bool automatic) {
  SyncPlace p = sync_place(s);
  // One pass at a time for a sync folder: one asked for meanwhile (by the
  // worker after a save, or by a command) waits, then starts from what this
  // one wrote.
  std::lock_guard one_pass(pass_mutex(p.root));
  remove_own_stale_temporaries(p);
  bool had_peers = !enabled_peers(p).empty();
  auto r = pass(s, p, automatic);
  // A pass over a large book frees tens of megabytes of short-lived records;
  // handed back now, they do not stay with the process until the next pass.
  if (had_peers) malloc_trim(0);
  if (r) {
    if (had_peers)
      if (auto w = record_outcome(p, r->completed_at, std::nullopt); !w) return w.error();
    return r;
  }
  std::string failure = r.error().display();
  bool read = false;  // a settings file that cannot be read records nothing
  auto recorded = change_preferences(p, [&](Preferences& prefs) {
    read = true;
    prefs.last_error = limited(failure, 500);
  });
  if (!recorded && read) {
    // A folder that refuses writes (a read-only file system, say) cannot
    // hold its own failure: it is kept here for the status to show, saying
    // what stops the sync.
    const AppError& w = recorded.error();
    std::string text = "Contact Sync cannot write to the sync folder: " + w.detail;
    if (r.error().detail != w.detail) text += ". " + failure;
    keep_unrecorded_failure(p.root, limited(text, 500));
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

namespace {

Result<ContactSyncResult> poll_files(AppState& s, const SyncPlace& p) {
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

}  // namespace

Result<ContactSyncResult> poll(AppState& s) {
  SyncPlace p = sync_place(s);
  auto r = poll_files(s, p);
  if (!r) return r;
  // What passes of the worker changed since the last poll counts as this
  // poll's: the interface reloads the open page on the counts of a poll.
  ChangeCounts worker = take_worker_changes(p.root);
  r->applied += worker.applied;
  r->archived += worker.archived;
  r->deleted += worker.deleted;
  return r;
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
  auto r = run(s, true);
  if (r) note_worker_changes(s.paths.sync_root, ChangeCounts{r->applied, r->archived, r->deleted});
}

int64_t last_lock_hold_us() { return t_lock_hold_us; }

}  // namespace contact_sync
