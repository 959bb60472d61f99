#include "common/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "common/uuid.h"

namespace fs = std::filesystem;

namespace {

AppError os_error(const std::string& what, int err) { return AppError::filesystem(what + ": " + std::strerror(err)); }

// Removes a file or link at p (not a folder), ignoring its absence.
void unlink_quietly(const fs::path& p) {
  if (!p.empty()) ::unlink(p.c_str());
}

Result<void> sync_path(const fs::path& path, int flags, const char* what) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return os_error(what, errno);
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  // Some file systems cannot sync a folder; the rename itself has happened.
  if (rc != 0 && !(err == EINVAL && (flags & O_DIRECTORY))) return os_error(what, err);
  return {};
}

// The path made absolute and free of links and "..", as far as it exists;
// the part that does not exist yet is appended lexically normalised.
fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) abs = p;
  fs::path out = fs::weakly_canonical(abs, ec);
  if (ec) out = abs.lexically_normal();
  return out.lexically_normal();
}

// Writes the record of a temporary name: a file of its own, named afresh,
// holding the name. Without it a kill leaves the temporary file as before,
// so a record that cannot be written does not stop the write.
fs::path write_record(const fs::path& records, const fs::path& temp) {
  if (records.empty()) return {};
  std::error_code ec;
  fs::create_directories(records, ec);
  const fs::path record = records / new_uuid_v7();
  int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return {};
  const std::string& text = temp.native();
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!written) {
    unlink_quietly(record);
    return {};
  }
  return record;
}

bool ends_with_partial(const fs::path& p) {
  static constexpr std::string_view kPartial = ".partial";
  const std::string name = p.filename().native();
  return name.size() > kPartial.size() && name.compare(name.size() - kPartial.size(), kPartial.size(), kPartial) == 0;
}

}  // namespace

AtomicFile::AtomicFile(fs::path target, fs::path temp, fs::path records)
    : target_(std::move(target)), temp_(std::move(temp)) {
  // A leftover of an earlier run, or a link someone placed there: writing
  // through it would write elsewhere.
  std::error_code ec;
  auto st = fs::symlink_status(temp_, ec);
  if (!ec && st.type() != fs::file_type::not_found && !fs::is_directory(st)) unlink_quietly(temp_);
  record_ = write_record(records, temp_);
}

AtomicFile::AtomicFile(fs::path target) : AtomicFile(target, partial_beside(target)) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      record_(std::move(other.record_)),
      done_(other.done_) {
  other.done_ = true;
  other.record_.clear();
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  if (done_) return;
  done_ = true;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(temp_, ec))) unlink_quietly(temp_);
  drop_record();
}

// Once the temporary name is gone (moved into place or removed).
void AtomicFile::drop_record() {
  unlink_quietly(record_);
  record_.clear();
}

Result<void> AtomicFile::commit() {
  if (done_) return AppError::filesystem("the file was already finished");
  if (auto r = sync_file(temp_); !r.ok()) {
    discard();
    return r.error();
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    int err = errno;
    discard();
    return os_error("cannot move the finished file into place", err);
  }
  done_ = true;
  drop_record();
  // The finished file is in place: reporting a failed flush of the folder
  // entry as a failed write would record a complete file as missing.
  (void)sync_directory(target_.has_parent_path() ? target_.parent_path() : fs::path("."));
  return {};
}

fs::path partial_beside(const fs::path& target) { return fs::path(target.native() + ".partial"); }

void remove_abandoned_temporaries(const fs::path& records) {
  if (records.empty()) return;
  std::error_code ec;
  fs::directory_iterator it(records, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path record = it->path();
    if (!it->is_regular_file(ec)) continue;
    std::ifstream in(record, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const fs::path temp(text);
    std::error_code st_ec;
    if (temp.is_absolute() && ends_with_partial(temp) && !fs::is_directory(fs::symlink_status(temp, st_ec)))
      unlink_quietly(temp);
    unlink_quietly(record);
  }
}

Result<void> sync_file(const fs::path& path) { return sync_path(path, O_RDONLY, "cannot flush the written file"); }

Result<void> sync_directory(const fs::path& dir) {
  return sync_path(dir, O_RDONLY | O_DIRECTORY, "cannot flush the folder");
}

bool path_within(const fs::path& path, const fs::path& dir) {
  if (path.empty() || dir.empty()) return false;
  const fs::path p = resolved(path);
  const fs::path d = resolved(dir);
  auto pi = p.begin();
  for (auto di = d.begin(); di != d.end(); ++di, ++pi) {
    if (di->empty() && std::next(di) == d.end()) break;  // a trailing "/" of the folder
    if (pi == p.end() || *pi != *di) return false;
  }
  return true;
}
