/*
 * Mounts a size-limited tmpfs for tests and can fill it down to a chosen amount of free space with
 * one filler file. When the process is not root or the mount fails, the object records the reason,
 * stays unmounted, and its destructor does nothing.
 */
#include "tmpfs_mount.h"

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace {
const char* kFiller = ".tmpfs-filler";
}

TmpfsMount::TmpfsMount(fs::path dir, uint64_t bytes) : dir_(std::move(dir)) {
  if (geteuid() != 0) {
    why_not_ = "not running as root";
    return;
  }
  std::error_code ec;
  fs::create_directories(dir_, ec);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why_not_ = std::string("mount failed: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

TmpfsMount::~TmpfsMount() {
  if (!mounted_) return;
  ::umount2(dir_.c_str(), MNT_DETACH);
  std::error_code ec;
  fs::remove(dir_, ec);
  // The scratch folder around it, when its owner could not remove it while mounted.
  fs::remove(dir_.parent_path(), ec);
}

uint64_t TmpfsMount::free_bytes() const {
  struct statvfs s {};
  if (::statvfs(dir_.c_str(), &s) != 0) return 0;
  // Free space is the blocks available to unprivileged users times the fragment size; a failed
  // statvfs reports zero, which also ends fill's loop.
  return static_cast<uint64_t>(s.f_bavail) * s.f_frsize;
}

void TmpfsMount::fill(uint64_t leave) {
  std::ofstream out(dir_ / kFiller, std::ios::binary | std::ios::app);
  const std::string block(4096, 'f');
  while (free_bytes() > leave) {
    const uint64_t room = free_bytes() - leave;
    // Writes no more than the remaining room, so the last write stops at leave instead of
    // overshooting it; a failed write, as on a full disk, ends the loop.
    out.write(block.data(), static_cast<std::streamsize>(room < block.size() ? room : block.size()));
    out.flush();
    if (!out) break;
  }
}

void TmpfsMount::free_up() {
  std::error_code ec;
  fs::remove(dir_ / kFiller, ec);
}
