// The one read and the one write procedure of every file in the sync folder.
//
// The folder is shared with other programs, so nothing in it is trusted to be
// what its name says: a folder may have been replaced by a link to somewhere
// else, a file by a link, a device or a pipe. Every file is reached from the
// sync root one folder at a time without following links, opened without
// blocking, and read only when it is a plain file of a sane size.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "application/contact_sync/sync_folder.h"
#include "application/core/disk_space.h"
#include "common/uuid.h"

namespace contact_sync {
namespace fs = std::filesystem;

namespace {
constexpr int kAttempts = 4;
constexpr auto kPause = std::chrono::milliseconds(5);

// A file descriptor closed on scope exit.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = o.release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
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

// A write fills "<stem of the target>.<UUID v7>.tmp" beside its target and
// renames it into place.
constexpr std::string_view kTemporarySuffix = ".tmp";

std::string temporary_name(const std::string& stem) {
  return stem + "." + new_uuid_v7() + std::string(kTemporarySuffix);
}

bool is_temporary_of(std::string_view name, std::string_view stem) {
  constexpr size_t kUuidChars = 36;
  if (name.size() != stem.size() + 1 + kUuidChars + kTemporarySuffix.size()) return false;
  if (name.substr(0, stem.size()) != stem || name[stem.size()] != '.') return false;
  if (name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix) return false;
  return is_uuid_v7_text(name.substr(stem.size() + 1, kUuidChars));
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Locks the temporary file `fd` just created as `name` in `dir` for as long as
// it is written (the lock goes with the last descriptor of it), so that the
// removal of stale temporaries leaves it alone, also when another process of
// ours removes them. False when that removal took the name between its
// creation and the lock: the file is no longer the one the name gives.
bool lock_temporary(int dir, const std::string& name, int fd) {
  int rc;
  do rc = ::flock(fd, LOCK_EX);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) return true;  // a file system without these locks: the pass lock still keeps our own apart
  struct stat mine {}, named {};
  return ::fstat(fd, &mine) == 0 && ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_file(mine, named);
}

// A file of the sync folder: the folders from the root down to it, its name,
// and its path below the root as shown in messages.
struct Place {
  std::vector<std::string> folders;
  std::string name;
  std::string shown;
};

std::optional<Place> place_of(const fs::path& root, const fs::path& path) {
  fs::path relative = path.lexically_relative(root);
  Place place;
  for (const auto& part : relative) {
    std::string s = part.string();
    if (s.empty() || s == ".") continue;
    if (s == "..") return std::nullopt;
    place.folders.push_back(std::move(s));
  }
  if (place.folders.empty()) return std::nullopt;
  place.name = std::move(place.folders.back());
  place.folders.pop_back();
  place.shown = relative.generic_string();
  return place;
}

AppError outside_root(const fs::path& path) {
  return AppError::internal("Contact Sync only uses files inside its sync folder, not " + path.string() + ".");
}
AppError not_a_folder(const std::string& shown) {
  return AppError::internal("Contact Sync does not use \"" + shown +
                            "\" in the sync folder: it is a link or not a folder.");
}
AppError not_a_file(const std::string& shown) {
  return AppError::internal("Contact Sync does not read \"" + shown +
                            "\" in the sync folder: it is a link or not a plain file.");
}
AppError too_large(const std::string& shown) {
  return AppError::internal("Contact Sync does not read \"" + shown + "\" in the sync folder: it is larger than " +
                            std::to_string(kMaxSyncFileBytes >> 30) + " GiB.");
}

// The folder that holds `place`, reached from the root one component at a
// time: a component that is a link (or not a folder) is refused, never
// followed. With `create`, missing folders are made (0777 less the umask).
// Gives the folder, an empty Fd when a folder is missing (without `create`),
// or the error.
Result<Fd> open_folder(const fs::path& root, const Place& place, bool create) {
  if (create) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return io_error(ec);
  }
  // The root itself is where the user's system puts it, links included.
  Fd dir(::open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    if (errno == ENOENT) return Fd();
    return errno_error(errno);
  }
  std::string shown;
  for (const auto& folder : place.folders) {
    shown += (shown.empty() ? "" : "/") + folder;
    for (int tries = 0;; ++tries) {
      Fd next(::openat(dir.get(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (next.get() >= 0) {
        dir = std::move(next);
        break;
      }
      int err = errno;
      if (err == ENOENT && create && tries == 0) {
        if (::mkdirat(dir.get(), folder.c_str(), 0777) == 0 || errno == EEXIST) continue;
        return errno_error(errno);
      }
      if (err == ENOENT) return Fd();
      if (err == ENOTDIR || err == ELOOP) return not_a_folder(shown);
      return errno_error(err);
    }
  }
  return dir;
}

enum class Attempt { Read, Missing, Failed };

// One attempt at reading the file: the record, its absence, or an error.
Attempt read_once(const fs::path& root, const Place& place,
                  const std::function<bool(const ByteSource&, size_t, std::string&)>& parse,
                  std::optional<AppError>& error, std::string* identity) {
  auto folder = open_folder(root, place, false);
  if (!folder) {
    error = folder.error();
    return Attempt::Failed;
  }
  if (folder->get() < 0) return Attempt::Missing;
  // Not following a link, and not waiting for a writer when the name is a pipe.
  Fd fd(::openat(folder->get(), place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    int err = errno;
    if (err == ENOENT) return Attempt::Missing;
    error = err == ELOOP ? not_a_file(place.shown) : errno_error(err);
    return Attempt::Failed;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    error = errno_error(errno);
    return Attempt::Failed;
  }
  if (!S_ISREG(st.st_mode)) {
    error = not_a_file(place.shown);
    return Attempt::Failed;
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxSyncFileBytes) {
    error = too_large(place.shown);
    return Attempt::Failed;
  }
  if (identity) *identity = stat_identity(st);
  // The file is parsed as it is read: a snapshot runs to hundreds of
  // megabytes, which are never held in memory at once. A file that grows while
  // it is read stops being read at the bound.
  int read_errno = 0;
  bool over = false;
  uint64_t total = 0;
  ByteSource source = [&](char* buffer, size_t size) -> std::ptrdiff_t {
    for (;;) {
      ssize_t n = ::read(fd.get(), buffer, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        read_errno = errno;
        return -1;
      }
      total += static_cast<uint64_t>(n);
      if (total > kMaxSyncFileBytes) {
        over = true;
        return -1;
      }
      return n;
    }
  };
  std::string message;
  // The parser stops at its first fault; nothing after it is read.
  bool parsed = parse(source, static_cast<size_t>(st.st_size), message);
  if (over) {
    error = too_large(place.shown);
    return Attempt::Failed;
  }
  if (read_errno != 0) {
    error = errno_error(read_errno);
    return Attempt::Failed;
  }
  if (parsed) return Attempt::Read;
  error = AppError::validation("Contact Sync data is invalid: " + message);
  return Attempt::Failed;
}


Result<bool> read_with_attempts(const fs::path& root, const Place& place,
                                const std::function<bool(const ByteSource&, size_t, std::string&)>& parse,
                                std::string* identity);
}  // namespace

AppError io_error(const std::error_code& ec) {
  // A full disk says so: the sync folder's, with at least a database write's room.
  if (disk_space::is_no_space(ec)) return disk_full_error(DiskPlace::SyncFolder, disk_space::kDatabaseWriteBytes);
  return AppError::internal(ec.message());
}

std::string stat_identity(const struct stat& st) {
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
         std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
}

Result<bool> read_sync_bytes(const fs::path& root, const fs::path& path,
                             const std::function<bool(const ByteSource&, size_t, std::string&)>& parse) {
  return read_sync_bytes(root, path, parse, nullptr);
}

namespace {
// Files found missing by their last read, with the look of their folder then.
// While the folder looks the same nothing was added to it or removed from it,
// so the file is still missing.
class KnownMissing {
 public:
  bool still(const std::string& path, const std::string& folder_look) {
    std::lock_guard lock(mutex_);
    auto it = looks_.find(path);
    return it != looks_.end() && it->second == folder_look;
  }
  // This process wrote `written` into `folder`, whose look went from
  // `before` to `after` meanwhile: what was missing there and known while the
  // folder looked `before` is still missing (the written file aside).
  void carry(const fs::path& written, const std::string& before, const std::string& after) {
    std::lock_guard lock(mutex_);
    looks_.erase(written.string());
    const fs::path folder = written.parent_path();
    for (auto& [path, look] : looks_)
      if (look == before && fs::path(path).parent_path() == folder) look = after;
  }
  void set(const std::string& path, std::optional<std::string> folder_look) {
    std::lock_guard lock(mutex_);
    if (folder_look)
      looks_[path] = std::move(*folder_look);
    else
      looks_.erase(path);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> looks_;
};
KnownMissing& known_missing() {
  static KnownMissing k;
  return k;
}
}  // namespace

Result<bool> read_sync_bytes(const fs::path& root, const fs::path& path,
                             const std::function<bool(const ByteSource&, size_t, std::string&)>& parse,
                             std::string* identity, MissingFiles missing) {
  auto place = place_of(root, path);
  if (!place) return outside_root(path);
  // Looked at before reading: a file added while it is read changes the
  // folder's look, and the next read looks for it again.
  const std::string folder_look = file_look(path.parent_path());
  if (missing == MissingFiles::Known && known_missing().still(path.string(), folder_look)) {
    if (identity) identity->clear();
    return false;
  }
  auto result = read_with_attempts(root, *place, parse, identity);
  known_missing().set(path.string(), result.ok() && !*result ? std::optional(folder_look) : std::nullopt);
  return result;
}

namespace {
Result<bool> read_with_attempts(const fs::path& root, const Place& place,
                                const std::function<bool(const ByteSource&, size_t, std::string&)>& parse,
                                std::string* identity) {
  // A writer replaces a file by removing it and renaming its temporary file
  // into place: a reader meeting that moment finds no file, and finds the new
  // one a few milliseconds later. Every attempt's outcome replaces the last.
  std::optional<AppError> last_error;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    if (attempt > 1) std::this_thread::sleep_for(kPause);
    last_error.reset();
    if (identity) identity->clear();
    if (read_once(root, place, parse, last_error, identity) == Attempt::Read) return true;
  }
  if (last_error) return *last_error;
  return false;
}
}  // namespace

Result<bool> read_sync_ranges(const fs::path& root, const fs::path& path, const std::string& identity,
                              const std::vector<ByteRange>& ranges,
                              const std::function<bool(size_t, std::string_view)>& each) {
  auto place = place_of(root, path);
  if (!place) return outside_root(path);
  auto folder = open_folder(root, *place, false);
  if (!folder) return folder.error();
  if (folder->get() < 0) return false;
  Fd fd(::openat(folder->get(), place->name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ELOOP) return false;
    return errno_error(errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno_error(errno);
  if (!S_ISREG(st.st_mode) || identity.empty() || stat_identity(st) != identity) return false;
  // Ranges that lie close together are read in one piece of up to 1 MiB:
  // a pass may want a hundred thousand entries of a file.
  constexpr uint64_t kSpan = uint64_t{1} << 20;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  std::string bytes;
  for (size_t i = 0; i < ranges.size();) {
    const uint64_t start = ranges[i].offset;
    size_t j = i;
    uint64_t end = start;
    for (; j < ranges.size(); ++j) {
      const ByteRange& r = ranges[j];
      if (r.offset < end || r.offset > size || r.length > size - r.offset) {
        if (j == i) return false;  // out of order or beyond the file: not the file described
        break;
      }
      if (j > i && r.offset + r.length - start > kSpan) break;
      end = r.offset + r.length;
    }
    bytes.resize(end - start);
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::pread(fd.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(start + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno_error(errno);
      if (n == 0) return false;  // shorter than it was
      done += static_cast<size_t>(n);
    }
    for (; i < j; ++i)
      if (!each(i, std::string_view(bytes).substr(ranges[i].offset - start, ranges[i].length))) return false;
  }
  // Still the same file after reading: nothing was written into it meanwhile.
  if (::fstat(fd.get(), &st) != 0) return errno_error(errno);
  return stat_identity(st) == identity;
}

void remove_stale_temporaries(const fs::path& root, const fs::path& target) {
  auto place = place_of(root, target);
  if (!place) return;
  auto folder = open_folder(root, *place, false);
  if (!folder || folder->get() < 0) return;
  const int dir = folder->get();
  const std::string stem = target.stem().string();
  std::vector<std::string> names;
  {
    const int listed = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (listed < 0) return;
    DIR* entries = ::fdopendir(listed);
    if (!entries) {
      ::close(listed);
      return;
    }
    while (const dirent* e = ::readdir(entries))
      if (is_temporary_of(e->d_name, stem)) names.emplace_back(e->d_name);
    ::closedir(entries);
  }
  for (const auto& name : names) {
    // Only a plain file is opened and removed; a link, a folder or anything
    // else of that name is not ours to touch.
    struct stat named {};
    if (::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)) continue;
    Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
    // A write still filling it holds its lock.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
    // Removed only while the name still gives the file looked at.
    if (::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(named, opened)) continue;
    ::unlinkat(dir, name.c_str(), 0);
  }
}

Result<void> write_json(const fs::path& root, const fs::path& path, const std::string& bytes) {
  return write_json(root, path, [&](const std::function<bool(std::string_view)>& write) { return write(bytes); });
}

Result<void> write_json(const fs::path& root, const fs::path& path,
                        const std::function<bool(const std::function<bool(std::string_view)>&)>& produce) {
  auto place = place_of(root, path);
  if (!place) return outside_root(path);
  const std::string folder_before = file_look(path.parent_path());
  // Everything below happens inside the folder reached without following a
  // link: a folder swapped for a link never receives the file.
  auto folder = open_folder(root, *place, true);
  if (!folder) return folder.error();
  const int dir = folder->get();
  std::string tmp;
  Fd held;  // keeps the temporary file locked until it is renamed or removed
  {
    Fd fd;
    for (int attempt = 1;; ++attempt) {
      tmp = temporary_name(path.stem().string());
      fd = Fd(::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
      if (fd.get() < 0) return errno_error(errno);
      if (lock_temporary(dir, tmp, fd.get())) break;
      if (attempt == kAttempts) return errno_error(ENOENT);
    }
    held = Fd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    auto discard = [&](int err) {
      ::unlinkat(dir, tmp.c_str(), 0);
      return errno_error(err);
    };
    int write_errno = 0;
    uint64_t written = 0;
    auto discard_full = [&](int err) {
      // The new file is about as large as the one it replaces, and at least
      // what went in before the disk filled.
      struct stat old {};
      const uint64_t before = ::fstatat(dir, place->name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0
                                ? static_cast<uint64_t>(old.st_size)
                                : 0;
      AppError e = discard(err);
      if (!names_full_disk(e)) return e;
      return disk_full_error(DiskPlace::SyncFolder,
                                 std::max({written, before, disk_space::kDatabaseWriteBytes}));
    };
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
        written += static_cast<uint64_t>(n);
      }
      return true;
    };
    if (!produce(write_all)) return discard_full(write_errno != 0 ? write_errno : EIO);
    if (::fsync(fd.get()) != 0) return discard_full(errno);
    if (::close(fd.release()) != 0) return discard_full(errno);
  }
  // rename(2) replaces the target in one step (a link in its place included,
  // which is replaced, not followed); readers see the old or the new file.
  int err = 0;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    if (::renameat(dir, tmp.c_str(), dir, place->name.c_str()) == 0) {
      ::fsync(dir);  // makes the rename itself durable; best effort
      // Our own write does not make the status wait again for the files
      // still missing beside it (a change of mode or of one connection).
      known_missing().carry(path, folder_before, file_look(path.parent_path()));
      return {};
    }
    err = errno;
    if ((err != EACCES && err != EBUSY && err != EEXIST) || attempt == kAttempts) break;
    std::this_thread::sleep_for(kPause);
  }
  ::unlinkat(dir, tmp.c_str(), 0);
  return errno_error(err);
}

}  // namespace contact_sync
