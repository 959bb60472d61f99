#pragma once
#include <filesystem>

#include "common/result.h"

namespace portability {

// A working directory that only this user can enter (0700, under a root
// that is 0700 too): restore staging and the scratch space of a backup hold
// a full readable copy of the data, the plain archive of an encrypted backup
// included. It is removed with everything in it when the object goes, unless
// released.
class PrivateDir {
 public:
  explicit PrivateDir(std::filesystem::path p) : path_(std::move(p)) {}
  ~PrivateDir();
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;

  // Creates the root's missing parents, makes the root private and creates
  // the directory itself; one that exists already (a leftover) is emptied.
  Result<void> create();
  void release() { released_ = true; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool released_ = false;
};

}  // namespace portability
