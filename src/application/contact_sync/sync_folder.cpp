#include "application/contact_sync/sync_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "application/contact_sync/sync_json_reader.h"
#include "application/contact_sync/sync_json_writer.h"
#include "application/contacts/text_rules.h"
#include "common/uuid.h"

namespace contact_sync {
namespace fs = std::filesystem;

namespace {
constexpr int kAttempts = 4;
constexpr auto kPause = std::chrono::milliseconds(5);

// A file descriptor closed on scope exit.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_;
};

AppError errno_error(int err) { return io_error(std::error_code(err, std::generic_category())); }

// True when a writer may be between its temporary file and its rename: a
// file "<stem>.*.tmp" lies beside the target. Without one, a missing file is
// simply missing and further attempts would only sleep.
bool writer_in_progress(const fs::path& target) {
  std::error_code ec;
  std::string prefix = target.stem().string() + ".";
  for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() > prefix.size() + 4 && name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - 4, 4, ".tmp") == 0)
      return true;
  }
  return false;
}
}  // namespace

AppError io_error(const std::error_code& ec) { return AppError::internal(ec.message()); }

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
  for (const auto& dir : p.application_dirs) {
    std::error_code ec;
    if (fs::is_regular_file(dir / entry, ec)) return true;
  }
  return false;
}

Result<bool> read_sync_bytes(const fs::path& path,
                             const std::function<bool(const ByteSource&, size_t, std::string&)>& parse) {
  std::optional<AppError> last_error;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    if (attempt > 1) std::this_thread::sleep_for(kPause);
    last_error.reset();
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
      int err = errno;
      if (err == ENOENT || err == ENOTDIR) {
        if (!writer_in_progress(path)) return false;
        continue;
      }
      last_error = errno_error(err);
      continue;
    }
    struct stat st {};
    size_t size_hint = ::fstat(fd.get(), &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    // The file is parsed as it is read: a snapshot runs to a hundred
    // megabytes, which are never held in memory at once.
    int read_errno = 0;
    ByteSource source = [&](char* buffer, size_t size) -> std::ptrdiff_t {
      for (;;) {
        ssize_t n = ::read(fd.get(), buffer, size);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        read_errno = errno;
        return -1;
      }
    };
    std::string message;
    bool parsed = parse(source, size_hint, message);
    if (!parsed && read_errno == 0) {
      // A file that fails to read further on is reported as unreadable, not
      // as malformed at the place where parsing stopped.
      char rest[1 << 16];
      while (source(rest, sizeof rest) > 0) {
      }
    }
    if (read_errno != 0) {
      last_error = errno_error(read_errno);
      continue;
    }
    if (parsed) return true;
    last_error = AppError::validation("Contact Sync data is invalid: " + message);
  }
  if (last_error) return *last_error;
  return false;
}

Result<void> write_json(const fs::path& path, const std::string& bytes) {
  return write_json(path, [&](const std::function<bool(std::string_view)>& write) { return write(bytes); });
}

Result<void> write_json(const fs::path& path, const std::function<bool(const std::function<bool(std::string_view)>&)>& produce) {
  std::error_code ec;
  fs::path dir = path.parent_path();
  fs::create_directories(dir, ec);
  if (ec) return io_error(ec);
  fs::path tmp = dir / (path.stem().string() + "." + new_uuid_v7() + ".tmp");
  {
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) return errno_error(errno);
    auto discard = [&](int err) {
      ::unlink(tmp.c_str());
      return errno_error(err);
    };
    int write_errno = 0;
    auto write_all = [&](std::string_view bytes) {
      size_t done = 0;
      while (done < bytes.size()) {
        ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
          if (errno == EINTR) continue;
          write_errno = errno;
          return false;
        }
        done += static_cast<size_t>(n);
      }
      return true;
    };
    if (!produce(write_all)) return discard(write_errno != 0 ? write_errno : EIO);
    if (::fsync(fd.get()) != 0) return discard(errno);
    if (::close(fd.release()) != 0) return discard(errno);
  }
  // rename(2) replaces the target in one step; readers see the old or the new file.
  int err = 0;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    if (::rename(tmp.c_str(), path.c_str()) == 0) {
      Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (d.get() >= 0) ::fsync(d.get());  // makes the rename itself durable; best effort
      return {};
    }
    err = errno;
    if ((err != EACCES && err != EBUSY && err != EEXIST) || attempt == kAttempts) break;
    std::this_thread::sleep_for(kPause);
  }
  ::unlink(tmp.c_str());
  return errno_error(err);
}

bool connection_enabled(const SyncPlace& p, std::string_view a, std::string_view b) {
  ConnectionSetting setting;
  auto r = read_sync_bytes(connection_path(p, a, b), [&](const ByteSource& bytes, size_t, std::string& e) {
    return parse_connection(bytes, setting, e);
  });
  return r.ok() && *r && setting.enabled;
}

std::vector<std::string> enabled_peers(const SyncPlace& p) {
  std::vector<std::string> out;
  for (size_t i = 0; i + 1 < app_table().size(); ++i)
    if (connection_enabled(p, kOwnAppId, app_table()[i].id)) out.emplace_back(app_table()[i].id);
  return out;
}

Result<Preferences> read_preferences(const SyncPlace& p) {
  Preferences prefs;
  auto r = read_sync_bytes(preferences_path(p), [&](const ByteSource& bytes, size_t, std::string& e) {
    return parse_preferences(bytes, prefs, e);
  });
  if (!r) return r.error();
  if (!*r) return Preferences{};
  return prefs;
}

Result<void> write_preferences(const SyncPlace& p, const Preferences& prefs) {
  return write_json(preferences_path(p), encode_preferences(prefs));
}

Result<void> write_connection(const SyncPlace& p, std::string_view peer, bool enabled) {
  return write_json(connection_path(p, kOwnAppId, peer), encode_connection({enabled}));
}

}  // namespace contact_sync
