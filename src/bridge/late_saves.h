#pragma once
#include <chrono>
#include <filesystem>
#include <mutex>
#include <vector>

// Saves whose file is written after the command that chose the place has
// answered: an export or a backup is only queued by its command, and the job
// writes the file later (complete, by a rename). The bridge keeps these paths
// and tells the page about each one once its file is there, so a browser user
// learns where the file went. A path whose file never comes (the job failed or
// was cancelled) is forgotten after `keep`.
class LateSaves {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LateSaves(Clock::duration keep = std::chrono::hours(1)) : keep_(keep) {}

  void expect(std::filesystem::path path);

  struct Poll {
    std::vector<std::filesystem::path> landed;  // files that exist now, each reported once
    size_t waiting = 0;                         // paths still expected
  };
  Poll poll();

 private:
  struct Entry {
    std::filesystem::path path;
    Clock::time_point since;
  };
  Clock::duration keep_;
  std::mutex m_;
  std::vector<Entry> entries_;
};
