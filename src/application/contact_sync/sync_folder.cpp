/*
 * Locates the shared sync folder's files under one root, detects installed sibling applications
 * from their desktop entries, and reads or writes the connection and preference files through
 * read_sync_bytes and write_json. The order of app_table matters: enabled_peers walks every entry
 * but the last, pairing each with kOwnAppId. Its answers are cached per root under a mutex and
 * keyed by the file_look of every connection file, so an unchanged folder costs only lstat calls.
 */
#include "application/contact_sync/sync_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "application/contact_sync/sync_json_reader.h"
#include "application/contact_sync/sync_json_writer.h"
#include "application/contacts/text_rules.h"

namespace contact_sync {
namespace fs = std::filesystem;

const std::vector<AppInfo>& app_table() {
  static const std::vector<AppInfo> table{{"oltrana", "Oltrana", "Oltrana.exe"},   {"tarnello", "Tarnello", "tarnello.exe"},
                                          {"bexford", "Bexford", "Bexford.exe"},   {"quenmar", "Quenmar", "Quenmar.exe"},
                                          {"velkari", "Velkari", "Velkari.exe"},   {"parlivo", "Parlivo", "Parlivo.exe"}};
  return table;
}

const AppInfo* find_app(std::string_view id) {
  for (const auto& a : app_table())
    if (id == a.id) return &a;
  return nullptr;
}

fs::path snapshot_path(const SyncPlace& p, std::string_view app_id) {
  return p.root / "snapshots" / (std::string(app_id) + ".json");
}

fs::path connection_path(const SyncPlace& p, std::string_view a, std::string_view b) {
  // Either argument order names the same file: ("tarnello", "bexford") and ("bexford", "tarnello")
  // both give "bexford--tarnello.json".
  if (b < a) std::swap(a, b);  // string_view compares bytes as unsigned
  return p.root / "connections" / (std::string(a) + "--" + std::string(b) + ".json");
}

fs::path preferences_path(const SyncPlace& p) { return p.root / "settings" / (std::string(kOwnAppId) + ".json"); }

bool detect_app(const SyncPlace& p, std::string_view app_id) {
  const AppInfo* app = find_app(app_id);
  if (!app) return false;
  std::string exe = app->executable;
  while (exe.size() >= 4 && exe.compare(exe.size() - 4, 4, ".exe") == 0) exe.resize(exe.size() - 4);
  // Installed siblings register a desktop entry named after their executable.
  std::string entry = "com.tolvane." + contacts::ascii_lower(exe) + ".desktop";
  // The first directory holding a regular file of that name answers true; an error while checking
  // counts as not found.
  for (const auto& dir : p.application_dirs) {
    std::error_code ec;
    if (fs::is_regular_file(dir / entry, ec)) return true;
  }
  return false;
}

bool connection_enabled(const SyncPlace& p, std::string_view a, std::string_view b, MissingFiles missing) {
  ConnectionSetting setting;
  auto r = read_sync_bytes(
      p.root, connection_path(p, a, b),
      [&](const ByteSource& bytes, size_t, std::string& e) { return parse_connection(bytes, setting, e); }, nullptr,
      missing);
  // False on a read error, on a missing file (*r false), or when the record says disabled.
  return r.ok() && *r && setting.enabled;
}

std::string file_look(const fs::path& path) {
  struct stat st {};
  // lstat reports on a link itself rather than its target. A failure still yields a look, e.g.
  // "-2;" for a missing file, so an absent file compares equal between calls.
  if (::lstat(path.c_str(), &st) != 0) return "-" + std::to_string(errno) + ";";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_mode) + ":" +
         std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ctim.tv_sec) + "." +
         std::to_string(st.st_ctim.tv_nsec) + ";";
}

namespace {

// The last answer of enabled_peers for each sync root, with the look of the
// connection files it was read from. While none of them changes, the answer
// stands: a folder without connection files would otherwise cost every
// caller (every poll, every pass) four reads and three pauses per peer.
struct PeerAnswers {
  std::mutex mutex;
  std::map<std::string, std::pair<std::string, std::vector<std::string>>> by_root;
};
PeerAnswers& peer_answers() {
  static PeerAnswers answers;
  return answers;
}

}  // namespace

std::vector<std::string> enabled_peers(const SyncPlace& p) {
  // Looked at before reading: a file changed while it is read looks
  // different at the next call, which reads it again.
  std::string look;
  // Looks are concatenated in table order, one per peer, so any file appearing, vanishing or being
  // replaced changes the key.
  for (size_t i = 0; i + 1 < app_table().size(); ++i) look += file_look(connection_path(p, kOwnAppId, app_table()[i].id));
  PeerAnswers& answers = peer_answers();
  {
    std::lock_guard lock(answers.mutex);
    auto it = answers.by_root.find(p.root.string());
    // The lock covers only the lookup; the slow reads below run unlocked.
    if (it != answers.by_root.end() && it->second.first == look) return it->second.second;
  }
  std::vector<std::string> out;
  for (size_t i = 0; i + 1 < app_table().size(); ++i)
    if (connection_enabled(p, kOwnAppId, app_table()[i].id)) out.emplace_back(app_table()[i].id);
  // Two threads that both missed may both read and store; the later store wins, holding an answer
  // read after its own look was taken.
  std::lock_guard lock(answers.mutex);
  answers.by_root[p.root.string()] = {std::move(look), out};
  return out;
}

Result<Preferences> read_preferences(const SyncPlace& p, MissingFiles missing) {
  Preferences prefs;
  auto r = read_sync_bytes(
      p.root, preferences_path(p),
      [&](const ByteSource& bytes, size_t, std::string& e) { return parse_preferences(bytes, prefs, e); }, nullptr,
      missing);
  if (!r) return r.error();
  // A missing preferences file is not an error: defaults are returned.
  if (!*r) return Preferences{};
  return prefs;
}

Result<void> write_preferences(const SyncPlace& p, const Preferences& prefs) {
  return write_json(p.root, preferences_path(p), encode_preferences(prefs));
}

Result<void> write_connection(const SyncPlace& p, std::string_view peer, bool enabled) {
  return write_json(p.root, connection_path(p, kOwnAppId, peer), encode_connection({enabled}));
}

}  // namespace contact_sync
