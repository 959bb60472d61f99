#pragma once
// Small file systems for tests of what happens across file systems and on a
// full disk: a tmpfs mounted for the life of the object (root only).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class TmpfsMount {
 public:
  // Creates `dir` when missing and mounts a tmpfs of `bytes` on it. Not
  // mounted (see why_not) when the process may not mount.
  TmpfsMount(std::filesystem::path dir, uint64_t bytes);
  // Unmounts (lazily, so that a file a test left open does not keep the
  // mount) and removes the then empty mount point.
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const std::filesystem::path& dir() const { return dir_; }

  // Fills the file system until at most `leave` bytes are free, with one
  // file that free_up() removes again.
  void fill(uint64_t leave = 0);
  void free_up();
  uint64_t free_bytes() const;

 private:
  std::filesystem::path dir_;
  bool mounted_ = false;
  std::string why_not_;
};

// Mounts made before an app opens its database, kept until the app is gone:
// a test fixture inherits from it ahead of the app.
struct HeldMounts {
  std::vector<std::unique_ptr<TmpfsMount>> mounts;
  // The first mount that failed, or null when every one is mounted.
  const TmpfsMount* failed() const {
    for (const auto& m : mounts)
      if (!m->mounted()) return m.get();
    return nullptr;
  }
};

// In a test body: skips the test, with the reason, when a mount failed.
#define SKIP_UNLESS_MOUNTED(held)                                                     \
  do {                                                                                \
    if (const TmpfsMount* failed_mount = (held).failed())                             \
      GTEST_SKIP() << "needs a tmpfs mount: " << failed_mount->why_not();             \
  } while (0)
