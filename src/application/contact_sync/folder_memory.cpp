/*
 * Keeps per-folder state in one process-wide map, keyed by the root path's string. Each function
 * holds the map's mutex only for its own lookup or update. The pass and settings locks are
 * returned by reference, and callers hold them outside that mutex. Writers create a folder's entry
 * on first use. Readers that find no entry return empty values without creating one.
 */
#include "application/contact_sync/folder_memory.h"

#include <map>
#include <memory>
#include <utility>

namespace contact_sync {
namespace {

struct Folder {
  // No code here erases an entry, so the mutex a caller receives stays at the same address for the
  // life of the map.
  std::unique_ptr<std::mutex> pass = std::make_unique<std::mutex>();
  std::unique_ptr<std::mutex> settings = std::make_unique<std::mutex>();
  ChangeCounts worker_changes;
  std::optional<std::string> unrecorded;
};

struct Memory {
  std::mutex mutex;  // guards the map and every Folder's members but the two locks
  std::map<std::string, Folder> folders;
};

Memory& memory() {
  // A function-local static is initialized once, thread-safely, on the first call.
  static Memory m;
  return m;
}

}  // namespace

std::mutex& pass_mutex(const std::filesystem::path& root) {
  Memory& m = memory();
  std::lock_guard lock(m.mutex);
  return *m.folders[root.string()].pass;  // a map's elements never move
}

std::mutex& settings_mutex(const std::filesystem::path& root) {
  Memory& m = memory();
  std::lock_guard lock(m.mutex);
  return *m.folders[root.string()].settings;
}

void note_worker_changes(const std::filesystem::path& root, const ChangeCounts& c) {
  // A pass with no changes returns early, so it never creates an entry.
  if (c.applied + c.archived + c.deleted == 0) return;
  Memory& m = memory();
  std::lock_guard lock(m.mutex);
  ChangeCounts& held = m.folders[root.string()].worker_changes;
  held.applied += c.applied;
  held.archived += c.archived;
  held.deleted += c.deleted;
}

ChangeCounts take_worker_changes(const std::filesystem::path& root) {
  Memory& m = memory();
  std::lock_guard lock(m.mutex);
  auto it = m.folders.find(root.string());
  if (it == m.folders.end()) return {};
  // Reads the totals and resets them under one lock, so a concurrent note is counted by the next
  // take rather than lost.
  return std::exchange(it->second.worker_changes, ChangeCounts{});
}

void keep_unrecorded_failure(const std::filesystem::path& root, std::string text) {
  Memory& m = memory();
  std::lock_guard lock(m.mutex);
  m.folders[root.string()].unrecorded = std::move(text);
}

void forget_unrecorded_failure(const std::filesystem::path& root) {
  Memory& m = memory();
  std::lock_guard lock(m.mutex);
  auto it = m.folders.find(root.string());
  if (it != m.folders.end()) it->second.unrecorded.reset();
}

std::optional<std::string> unrecorded_failure(const std::filesystem::path& root) {
  Memory& m = memory();
  std::lock_guard lock(m.mutex);
  auto it = m.folders.find(root.string());
  if (it == m.folders.end()) return std::nullopt;
  return it->second.unrecorded;
}

}  // namespace contact_sync
