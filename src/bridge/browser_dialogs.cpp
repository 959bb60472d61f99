/*
 * Answers file dialogs for a browser-driven session. A save or a folder choice returns a path in
 * the downloads directory at once, with the file name made safe and numbered when taken. An open
 * dialog is queued, offered to the page through next_request, and blocks its caller until
 * answer_with_file or cancel answers it, the wait times out or shutdown is called. One mutex
 * guards the pending map, its order queue and the stopping flag, and a condition variable wakes
 * the waiting callers. A thread-local pointer lets a SavedScope collect the paths handed out on
 * its thread.
 */
#include "bridge/browser_dialogs.h"

#include <sodium.h>

#include "common/unicode_text.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Points at the paths of the innermost SavedScope on this thread, or is null when none is open;
// each scope restores the previous pointer, so scopes nest.
thread_local std::vector<fs::path>* t_saved = nullptr;

// 16 random bytes written as 32 lowercase hex characters; used for dialog ids and upload directory
// names.
std::string random_id() {
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    s.push_back(hex[c >> 4]);
    s.push_back(hex[c & 0xf]);
  }
  return s;
}

// An open dialog the page never answers gives up after this long, as a user
// walking away from a native dialog would not hold a command forever.
constexpr auto kOpenDialogWait = std::chrono::minutes(15);

// The longest name a Linux file system takes, in bytes.
constexpr size_t kMaxNameBytes = 255;
// A longer "extension" is part of the name rather than a type to keep.
constexpr size_t kMaxKeptExtensionBytes = 32;

// The longest start of `s` within `max` bytes that ends between two
// characters, so a cut never leaves half a UTF-8 sequence behind.
std::string utf8_prefix(const std::string& s, size_t max) {
  size_t end = 0;
  while (end < s.size()) {
    size_t len = 1;
    decode_utf8_at(s, end, len);
    // Stops before a character that would cross max. Example: with max 4 and text "ab" followed by
    // a 3-byte character, the result is "ab", not a split character.
    if (end + len > max) break;
    end += len;
  }
  return s.substr(0, end);
}

// `stem + tag + ext`, the stem shortened as far as the whole must be to fit
// in one file name; the extension (what the file is) stays.
std::string fitted_name(std::string stem, const std::string& tag, std::string ext) {
  // An extension over 32 bytes is moved into the stem and may be shortened with it.
  if (ext.size() > kMaxKeptExtensionBytes) {
    stem += ext;
    ext.clear();
  }
  // Example: a 300-byte stem with tag " (2)" and ext ".txt" leaves room for 247 bytes of stem, so
  // the whole name is 255 bytes.
  size_t room = kMaxNameBytes - tag.size() - ext.size();
  return utf8_prefix(stem, room) + tag + ext;
}

std::pair<std::string, std::string> stem_and_extension(const std::string& name) {
  fs::path p(name);
  // Follows std::filesystem rules: "a.tar.gz" gives "a.tar" and ".gz", and a leading-dot name such
  // as ".profile" has no extension.
  return {p.stem().string(), p.extension().string()};
}

}  // namespace

std::string safe_file_name(const std::string& name) {
  std::string base = name;
  size_t slash = base.find_last_of("/\\");
  // Either separator counts, so "a\b.txt" and "a/b.txt" both give "b.txt".
  if (slash != std::string::npos) base = base.substr(slash + 1);
  std::string out;
  for (char c : base)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out.push_back(c);
  if (out.empty() || out == "." || out == "..") out = "file";
  if (out.size() > kMaxNameBytes) {
    auto [stem, ext] = stem_and_extension(out);
    out = fitted_name(stem, "", ext);
  }
  return out;
}

fs::path free_path(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  fs::path first = dir / name;
  // An error during the existence check counts as the name being free.
  if (!fs::exists(first, ec)) return first;
  auto [stem, ext] = stem_and_extension(name);
  // Counts up from 1 with no upper bound until a name is free.
  for (int n = 1;; ++n) {
    fs::path candidate = dir / fitted_name(stem, " (" + std::to_string(n) + ")", ext);
    if (!fs::exists(candidate, ec)) return candidate;
  }
}

fs::path user_download_dir() {
  const char* home_env = std::getenv("HOME");
  // Without a usable HOME, the temporary directory is used as home.
  fs::path home = home_env && *home_env ? fs::path(home_env) : fs::temp_directory_path();
  auto expand = [&](std::string v) -> fs::path {
    // "$HOME/x" becomes home/x, and a bare "$HOME" gives the home directory; any other text is
    // taken as a path.
    if (v.rfind("$HOME", 0) == 0) return home / v.substr(v.size() > 5 && v[5] == '/' ? 6 : 5);
    return fs::path(v);
  };
  // The environment variable is used first, but only when it is an absolute path.
  if (const char* d = std::getenv("XDG_DOWNLOAD_DIR"); d && *d == '/') return d;
  const char* config_env = std::getenv("XDG_CONFIG_HOME");
  fs::path config = config_env && *config_env ? fs::path(config_env) : home / ".config";
  std::ifstream dirs(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(dirs, line)) {
    const std::string key = "XDG_DOWNLOAD_DIR=\"";
    // Only lines of the form XDG_DOWNLOAD_DIR="..." are read; the first one that expands to an
    // absolute path is returned.
    if (line.rfind(key, 0) != 0 || line.back() != '"') continue;
    fs::path p = expand(line.substr(key.size(), line.size() - key.size() - 1));
    if (p.is_absolute()) return p;
  }
  return home / "Downloads";
}

BridgeDialogs::BridgeDialogs(std::optional<Paths> browser_paths) : browser_(std::move(browser_paths)) {}

BridgeDialogs::SavedScope::SavedScope() : previous_(t_saved) { t_saved = &paths_; }
BridgeDialogs::SavedScope::~SavedScope() { t_saved = previous_; }

std::optional<fs::path> BridgeDialogs::save_file(const std::string& suggested_name, const DialogFilter&) {
  // Any queued test answer is used up first, whatever the dialog.
  if (auto queued = scripted_.take()) return *queued;
  if (!browser_) return std::nullopt;
  std::error_code ec;
  fs::create_directories(browser_->downloads, ec);
  // Only a path is chosen and no file is created, so the name is free only as of the check.
  fs::path target = free_path(browser_->downloads, safe_file_name(suggested_name));
  // Recorded for the innermost SavedScope on this thread, if one is open.
  if (t_saved) t_saved->push_back(target);
  return target;
}

std::optional<fs::path> BridgeDialogs::pick_folder() {
  if (auto queued = scripted_.take()) return *queued;
  if (!browser_) return std::nullopt;
  std::error_code ec;
  fs::create_directories(browser_->downloads, ec);
  if (t_saved) t_saved->push_back(browser_->downloads);
  return browser_->downloads;
}

std::optional<fs::path> BridgeDialogs::open_file(const DialogFilter& filter) {
  if (auto queued = scripted_.take()) return *queued;
  if (!browser_) return std::nullopt;
  auto p = std::make_shared<Pending>();
  p->id = random_id();
  p->filter = filter;
  std::unique_lock<std::mutex> l(m_);
  // After shutdown, no new dialog is registered.
  if (stopping_) return std::nullopt;
  pending_[p->id] = p;
  order_.push_back(p->id);
  // Wakes on an answer, a cancel or shutdown, or else after 15 minutes; the shared_ptr keeps the
  // record alive for this waiter.
  cv_.wait_for(l, kOpenDialogWait, [&] { return p->answered || stopping_; });
  // The record is removed whatever ended the wait, so a later answer for this id returns false.
  pending_.erase(p->id);
  order_.erase(std::remove(order_.begin(), order_.end(), p->id), order_.end());
  // A cancel leaves the answer empty, so cancel, timeout and shutdown all give nullopt.
  return p->answered ? p->answer : std::nullopt;
}

ojson BridgeDialogs::next_request() {
  std::lock_guard<std::mutex> l(m_);
  // Goes oldest first; every id in order_ has an entry in pending_, because open_file adds and
  // removes both together under the lock.
  for (const auto& id : order_) {
    auto& p = pending_[id];
    if (p->shown || p->answered) continue;
    // Marked as shown, so each dialog is handed to the page only once.
    p->shown = true;
    ojson exts = ojson::array();
    for (const auto& e : p->filter.extensions) exts.push_back(e);
    return ojson{{"id", p->id}, {"filterName", p->filter.name}, {"extensions", exts}};
  }
  return nullptr;
}

bool BridgeDialogs::answer_with_file(const std::string& id, const std::string& file_name, const std::string& bytes,
                                     std::string* error) {
  {
    std::lock_guard<std::mutex> l(m_);
    auto it = pending_.find(id);
    // This first check releases the lock, so the file write below does not hold it.
    if (it == pending_.end() || it->second->answered) return false;
  }
  // Each file in a directory of its own, so the name the user chose is kept.
  std::error_code ec;
  // The random directory name keeps two uploads with the same file name apart.
  fs::path dir = browser_->uploads / random_id();
  fs::create_directories(dir, ec);
  fs::permissions(browser_->uploads, fs::perms::owner_all, ec);
  fs::path target = dir / safe_file_name(file_name);
  {
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      if (error) *error = "the file could not be stored";
      // A failed write returns true with the error text set, and the dialog stays unanswered.
      return true;
    }
  }
  std::lock_guard<std::mutex> l(m_);
  auto it = pending_.find(id);
  // Checked again, because the dialog may have timed out or been cancelled during the write.
  if (it == pending_.end() || it->second->answered) return false;
  it->second->answered = true;
  it->second->answer = target;
  cv_.notify_all();
  return true;
}

bool BridgeDialogs::cancel(const std::string& id) {
  std::lock_guard<std::mutex> l(m_);
  auto it = pending_.find(id);
  if (it == pending_.end() || it->second->answered) return false;
  it->second->answered = true;
  it->second->answer.reset();
  cv_.notify_all();
  return true;
}

void BridgeDialogs::shutdown() {
  std::lock_guard<std::mutex> l(m_);
  // Open dialogs still waiting return nullopt unless already answered, and new ones return at
  // once.
  stopping_ = true;
  cv_.notify_all();
}
