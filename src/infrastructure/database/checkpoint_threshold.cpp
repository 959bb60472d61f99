#include "infrastructure/database/checkpoint_threshold.h"

#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>

namespace {

std::atomic<int64_t> g_bound_for_testing{0};
std::mutex g_observer_mutex;
std::function<void(int64_t)> g_observer;
// Connections inside a pass: a pass begun inside another (a retention run
// started by a job of a longer pass) leaves the outer one's hook in place.
std::mutex g_passes_mutex;
std::set<sqlite3*> g_passes;
std::mutex g_pinned_mutex;
std::multiset<std::string> g_pinned;

int64_t file_size(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

}  // namespace

struct BoundedWalPass::Hook {
  int64_t bound_frames = 0;
  std::string db_path, wal_path;
  // A restart that a reader's old snapshot blocked waited out the busy
  // timeout; the next try comes a bound later, not at the next commit.
  int64_t restart_at = 0;
};

namespace {

// Called by SQLite after every commit with the number of frames in the log.
int on_commit(void* arg, sqlite3* db, const char* schema, int frames) {
  auto* hook = static_cast<BoundedWalPass::Hook*>(arg);
  {
    std::lock_guard<std::mutex> held(g_observer_mutex);
    if (g_observer) g_observer(file_size(hook->wal_path));
  }
  if (frames < hook->bound_frames) return SQLITE_OK;
  int log = 0, copied = 0;
  int rc = sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
  if (frames >= 2 * hook->bound_frames && frames >= hook->restart_at && (rc != SQLITE_OK || copied < log) &&
      !database_file_pinned(hook->db_path)) {
    if (sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr) != SQLITE_OK)
      hook->restart_at = frames + hook->bound_frames;
  }
  // A checkpoint that cannot run now runs after a later commit.
  return SQLITE_OK;
}

}  // namespace

BoundedWalPass::BoundedWalPass(Connection& c, int64_t bound_bytes) : c_(c) {
  {
    std::lock_guard<std::mutex> held(g_passes_mutex);
    if (g_passes.count(c.raw())) return;
  }
  try {
    usual_ = c.scalar("PRAGMA main.wal_autocheckpoint");
    if (c.scalar_text("PRAGMA main.journal_mode").value_or("") != "wal") return;
    const char* file = sqlite3_db_filename(c.raw(), "main");
    if (!file || !*file) return;
    int64_t bound = g_bound_for_testing.load();
    if (bound <= 0) bound = bound_bytes > 0 ? bound_bytes : kWalBoundBytes;
    int64_t page = c.scalar("PRAGMA main.page_size");
    hook_ = new Hook{bound / (page + 24), file, std::string(file) + "-wal"};
    if (hook_->bound_frames < 1) hook_->bound_frames = 1;
    // Replaces the automatic checkpoint for the pass (one hook per connection).
    sqlite3_wal_hook(c.raw(), on_commit, hook_);
    active_ = true;
    std::lock_guard<std::mutex> held(g_passes_mutex);
    g_passes.insert(c.raw());
  } catch (const DbError&) {
  }
}

BoundedWalPass::~BoundedWalPass() {
  if (!active_) {
    delete hook_;
    return;
  }
  {
    std::lock_guard<std::mutex> held(g_passes_mutex);
    g_passes.erase(c_.raw());
  }
  // Gives the usual automatic checkpoint back (it installs its own hook).
  sqlite3_wal_autocheckpoint(c_.raw(), static_cast<int>(usual_));
  const bool pinned = database_file_pinned(hook_->db_path);
  delete hook_;
  // Copies the log back and empties the file; with a reader still on an old
  // snapshot this waits up to the busy timeout, then copies what it can.
  if (!pinned) sqlite3_wal_checkpoint_v2(c_.raw(), "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

void pin_database_file(const std::string& path) {
  std::lock_guard<std::mutex> held(g_pinned_mutex);
  g_pinned.insert(path);
}

void unpin_database_file(const std::string& path) {
  std::lock_guard<std::mutex> held(g_pinned_mutex);
  if (auto it = g_pinned.find(path); it != g_pinned.end()) g_pinned.erase(it);
}

bool database_file_pinned(const std::string& path) {
  std::lock_guard<std::mutex> held(g_pinned_mutex);
  return g_pinned.count(path) != 0;
}

void set_wal_bound_for_testing(int64_t bytes) { g_bound_for_testing.store(bytes); }

void set_wal_size_observer(std::function<void(int64_t)> observer) {
  std::lock_guard<std::mutex> held(g_observer_mutex);
  g_observer = std::move(observer);
}
