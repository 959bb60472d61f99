#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/contact_sync/snapshot_types.h"
#include "application/contact_sync/sync_json_reader.h"
#include "common/result.h"

// The shared sync folder: where its files lie, which sibling applications
// exist and are installed, and the one read and the one write procedure of
// every file in it.
namespace contact_sync {

struct SyncPlace {
  std::filesystem::path root;
  std::vector<std::filesystem::path> application_dirs;  // where desktop entries of installed siblings lie
};

struct AppInfo {
  const char* id;
  const char* name;
  const char* executable;  // as stored, ".exe" suffix included
};
// The five peers in their fixed order, then this application.
const std::vector<AppInfo>& app_table();
const AppInfo* find_app(std::string_view id);  // exact id

std::filesystem::path snapshot_path(const SyncPlace& p, std::string_view app_id);
std::filesystem::path connection_path(const SyncPlace& p, std::string_view a, std::string_view b);
std::filesystem::path preferences_path(const SyncPlace& p);

bool detect_app(const SyncPlace& p, std::string_view app_id);

// Sync files are at most this large. A snapshot holds at most a million
// entries; an entry of our own takes about a kilobyte, and one whose every
// text is at the contact book's length limits (notes of 10,000 characters)
// about 12 kB, so the largest snapshot the format allows in practice stays
// well under 16 GiB. The bound stops a file that keeps growing or pretends to
// be a snapshot of absurd size, never a real one.
inline constexpr uint64_t kMaxSyncFileBytes = uint64_t{16} << 30;

// How a read treats a missing file. `Wait` looks again (a writer may be
// between removing the file and renaming its new one into place). `Known`
// answers at once that it is missing when the last read found it missing and
// nothing was added to or removed from its folder since; for reads that only
// show the folder's state, which a fresh install would otherwise pay four
// attempts and three pauses per missing file for.
enum class MissingFiles { Wait, Known };

// Reads the sync file at `path` (inside `root`) with up to four attempts 5 ms
// apart: a writer replaces a file by rename, and a reader can meet the moment
// between. `parse` reads the bytes from the source it is given (with the
// file's size as a hint) into the record, or fills its error text. Gives true
// when the record was read, false when the file is missing at the last
// attempt, or the last attempt's error. Links (for the file or any folder
// below the root), devices, pipes and files over kMaxSyncFileBytes are refused.
Result<bool> read_sync_bytes(const std::filesystem::path& root, const std::filesystem::path& path,
                             const std::function<bool(const ByteSource&, size_t, std::string&)>& parse);
// The same, giving in `identity` the stat_identity of the file read ("" when none was).
Result<bool> read_sync_bytes(const std::filesystem::path& root, const std::filesystem::path& path,
                             const std::function<bool(const ByteSource&, size_t, std::string&)>& parse,
                             std::string* identity, MissingFiles missing = MissingFiles::Wait);

// The identity of a file: device, inode, size, modification and change times.
// Sync files are replaced by rename, never rewritten in place: while the
// identity stays the same, so do the bytes.
std::string stat_identity(const struct stat& st);

struct ByteRange {
  uint64_t offset = 0;
  uint64_t length = 0;
};
// Reads the given ranges of the sync file at `path` (inside `root`, reached as
// read_sync_bytes reaches it), handing each to `each` with its index, while
// the file is still the one of `identity`. Gives false when it no longer is
// (replaced, changed or gone), or when `each` refuses a range.
Result<bool> read_sync_ranges(const std::filesystem::path& root, const std::filesystem::path& path,
                              const std::string& identity, const std::vector<ByteRange>& ranges,
                              const std::function<bool(size_t, std::string_view)>& each);

// Replaces the sync file at `path` (inside `root`) atomically: a temporary
// file in the same folder, flushed to storage, then renamed over the target.
// The target is never removed first, so a failed write leaves the previous
// content in place. Missing folders are created; a folder below the root that
// is a link is refused, never written through.
Result<void> write_json(const std::filesystem::path& root, const std::filesystem::path& path, const std::string& bytes);
// The same, with the bytes handed over in pieces: `produce` calls `write` for
// each piece and gives false when a write failed (or it stopped for another
// reason, reported as the last write's error).
Result<void> write_json(
    const std::filesystem::path& root, const std::filesystem::path& path,
    const std::function<bool(const std::function<bool(std::string_view)>& write)>& produce);

// Removes what writes of `target` (inside `root`) that a stopped process
// left: the temporary files beside it named after its stem, a dot, a UUID
// version 7 and ".tmp". Only plain files of exactly that name are removed,
// never a link, a folder or another program's file, nor a temporary file a
// write still holds locked. For this application's own files only: a file two
// programs write (a connection) may have a temporary file of the other.
void remove_stale_temporaries(const std::filesystem::path& root, const std::filesystem::path& target);

bool connection_enabled(const SyncPlace& p, std::string_view a, std::string_view b,
                        MissingFiles missing = MissingFiles::Wait);
// The peers whose connection is enabled. The answer is kept with the look of
// the connection files (file_look) and given again while none of them changed.
std::vector<std::string> enabled_peers(const SyncPlace& p);

// How a file looks to the file system without reading it: its inode, type,
// size and times, or why it cannot be looked at. A file replaced by rename
// (the only way sync files are written) never looks the same again.
std::string file_look(const std::filesystem::path& path);

Result<Preferences> read_preferences(const SyncPlace& p, MissingFiles missing = MissingFiles::Wait);
Result<void> write_preferences(const SyncPlace& p, const Preferences& prefs);
Result<void> write_connection(const SyncPlace& p, std::string_view peer, bool enabled);

AppError io_error(const std::error_code& ec);

}  // namespace contact_sync
