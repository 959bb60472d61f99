#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

// What the application keeps in memory for each sync folder between calls:
// the lock that lets one pass run at a time, the lock around every change of
// the settings file, the contact changes of passes
// the worker ran that no poll has reported yet, and the last failure that the
// folder refused to have written into the settings file.
namespace contact_sync {

// Held by a pass from its first read of the own snapshot and settings to its
// last write of them. Two passes at once would each start from the same own
// snapshot, and the one ending last would overwrite what the other recorded.
// Taken before the database connection lock, never while holding it.
std::mutex& pass_mutex(const std::filesystem::path& root);

// Held over each read-modify-write of this application's settings file and
// nothing else: the panel changes the mode while a pass may be running, and a
// pass records its outcome, each from its own thread. Taken inside the pass
// lock, never around the database connection lock or a snapshot's read.
std::mutex& settings_mutex(const std::filesystem::path& root);

struct ChangeCounts {
  uint64_t applied = 0, archived = 0, deleted = 0;
};
// A pass the worker ran changed contacts: the interface learns it from the
// next poll's counts, which make the open page reload.
void note_worker_changes(const std::filesystem::path& root, const ChangeCounts& c);
// The changes noted since the last call, cleared.
ChangeCounts take_worker_changes(const std::filesystem::path& root);

// The failure text of the last pass when it could not be written into the
// settings file (the folder refuses writes); forgotten once a settings file
// is written again.
void keep_unrecorded_failure(const std::filesystem::path& root, std::string text);
void forget_unrecorded_failure(const std::filesystem::path& root);
std::optional<std::string> unrecorded_failure(const std::filesystem::path& root);

}  // namespace contact_sync
