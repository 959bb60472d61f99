#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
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

// Reads a sync file with up to four attempts 5 ms apart. `parse` reads the
// bytes from the source it is given (with the file's size as a hint) into the
// record, or fills its error text. Gives the record, nothing when the file is
// missing, or the error of the last attempt: true when the record was read,
// false when the file is missing.
Result<bool> read_sync_bytes(const std::filesystem::path& path,
                             const std::function<bool(const ByteSource&, size_t, std::string&)>& parse);

// Replaces a sync file atomically: a temporary file in the same folder,
// flushed to storage, then renamed over the target. The target is never
// removed first, so a failed write leaves the previous content in place.
Result<void> write_json(const std::filesystem::path& path, const std::string& bytes);
// The same, with the bytes handed over in pieces: `produce` calls `write` for
// each piece and gives false when a write failed (or it stopped for another
// reason, reported as the last write's error).
Result<void> write_json(
    const std::filesystem::path& path,
    const std::function<bool(const std::function<bool(std::string_view)>& write)>& produce);

bool connection_enabled(const SyncPlace& p, std::string_view a, std::string_view b);
std::vector<std::string> enabled_peers(const SyncPlace& p);

Result<Preferences> read_preferences(const SyncPlace& p);
Result<void> write_preferences(const SyncPlace& p, const Preferences& prefs);
Result<void> write_connection(const SyncPlace& p, std::string_view peer, bool enabled);

AppError io_error(const std::error_code& ec);

}  // namespace contact_sync
