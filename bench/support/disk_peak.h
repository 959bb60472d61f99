#pragma once
// The largest disk space a run takes beside its inputs, sampled every few
// milliseconds on a thread of its own: the blocks allocated to the files under
// the given folders, plus files this process holds open without a name
// (scratch files unlinked at once), which no folder listing shows, less what
// they held when sampling began.
#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class DiskPeak {
 public:
  explicit DiskPeak(std::vector<std::filesystem::path> dirs) : dirs_(std::move(dirs)), thread_([this] { run(); }) {}
  ~DiskPeak() { stop(); }
  // Stops sampling; the peak in MiB.
  double stop() {
    if (thread_.joinable()) {
      stopping_ = true;
      thread_.join();
    }
    return (peak_ > baseline_ ? peak_ - baseline_ : 0) / 1048576.0;
  }

 private:
  static uint64_t blocks_under(const std::filesystem::path& dir) {
    uint64_t bytes = 0;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) bytes += static_cast<uint64_t>(st.st_blocks) * 512;
    }
    return bytes;
  }
  static uint64_t unnamed_open_files() {
    uint64_t bytes = 0;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return 0;
    while (dirent* e = ::readdir(d)) {
      struct stat st {};
      const std::string p = std::string("/proc/self/fd/") + e->d_name;
      if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0)
        bytes += static_cast<uint64_t>(st.st_blocks) * 512;
    }
    ::closedir(d);
    return bytes;
  }
  void run() {
    for (bool first = true; !stopping_; first = false) {
      uint64_t now = unnamed_open_files();
      for (const auto& dir : dirs_) now += blocks_under(dir);
      if (first) baseline_ = now;
      if (now > peak_) peak_ = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::vector<std::filesystem::path> dirs_;
  std::atomic<bool> stopping_{false};
  uint64_t baseline_ = 0, peak_ = 0;
  std::thread thread_;
};

}  // namespace bench
