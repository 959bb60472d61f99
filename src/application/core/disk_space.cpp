/*
 * Estimates free and used disk space, and turns a failure caused by a full disk or a spent quota
 * into a disk-full error that names a folder's disk and the bytes the work needs. free_bytes
 * climbs to the nearest existing parent before asking statvfs. size_of adds up regular files
 * without following links. place and place_among hand back any other error unchanged, and
 * otherwise pick the place to report, using free_bytes to compare folders.
 */
#include "application/core/disk_space.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

namespace disk_space {

std::optional<uint64_t> free_bytes(const fs::path& path) {
  fs::path p = path;
  std::error_code ec;
  while (!p.empty() && !fs::exists(p, ec)) {
    // A root path is its own parent, so the climb stops there instead of looping; a relative path
    // with no existing parent ends empty and gives none.
    if (p == p.parent_path()) break;
    p = p.parent_path();
  }
  if (p.empty()) return std::nullopt;
  struct statvfs s {};
  if (::statvfs(p.c_str(), &s) != 0) return std::nullopt;
  // f_bavail counts the blocks an unprivileged writer may use, in units of f_frsize.
  return static_cast<uint64_t>(s.f_bavail) * s.f_frsize;
}

uint64_t size_of(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  // symlink_status does not follow a link, so a link at the path is neither a file nor a folder
  // and counts 0.
  if (ec) return 0;
  if (fs::is_regular_file(st)) {
    const auto n = fs::file_size(path, ec);
    return ec ? 0 : n;
  }
  if (!fs::is_directory(st)) return 0;
  uint64_t total = 0;
  // An error while walking ends the walk and returns the total counted so far.
  for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code one;
    // is_regular_file follows links, so the is_symlink test keeps linked files out of the total.
    if (it->is_regular_file(one) && !it->is_symlink(one)) total += it->file_size(one);
  }
  return total;
}

bool is_no_space(const std::error_code& ec) {
  // Only these two categories carry errno values; another category's value could equal ENOSPC by
  // chance.
  if (!ec || (ec.category() != std::generic_category() && ec.category() != std::system_category())) return false;
  return ec.value() == ENOSPC || ec.value() == EDQUOT;
}

bool is_no_space(const AppError& e) {
  if (e.kind == ErrorKind::DatabaseFull) return true;
  if (e.kind != ErrorKind::Filesystem && e.kind != ErrorKind::Backup && e.kind != ErrorKind::Internal &&
      e.kind != ErrorKind::Database)
    return false;
  // These kinds carry the system's text: std::error_code's message, or a
  // library's message that ends with it ("Write error: No space left on device").
  for (int err : {ENOSPC, EDQUOT})
    if (e.detail.find(std::strerror(err)) != std::string::npos) return true;
  return false;
}

AppError place(AppError e, DiskPlace where, uint64_t needed_bytes) {
  if (names_full_disk(e) || !is_no_space(e)) return e;
  return disk_full_error(where, needed_bytes);
}

AppError place_among(AppError e, const std::vector<Folder>& folders, uint64_t needed_bytes) {
  if (names_full_disk(e) || !is_no_space(e) || folders.empty()) return e;
  const Folder* fullest = nullptr;
  uint64_t least = 0;
  for (const Folder& f : folders) {
    if (f.path.empty()) continue;
    auto room = free_bytes(f.path);
    // A folder whose free space cannot be read is skipped.
    if (room && (!fullest || *room < least)) {
      fullest = &f;
      least = *room;
    }
  }
  // For example, with 1 MiB free on the data folder, 2 GiB on the cache and 4 MiB needed, the data
  // folder is named; with 10 MiB on the data folder, nothing is short, so the first folder's place
  // is used.
  const DiskPlace where = fullest && least < needed_bytes ? fullest->place : folders.front().place;
  return disk_full_error(where, needed_bytes);
}

AppError place_in_app_folders(AppError e, const AppPaths& paths, uint64_t needed_bytes) {
  // The data folder comes first, so it is the one named when neither folder is short.
  return place_among(std::move(e), {{DiskPlace::DataFolder, paths.data_dir}, {DiskPlace::CacheFolder, paths.cache_dir}},
                     needed_bytes);
}

}  // namespace disk_space
