/*
 * Keeps paths a queued job will write later, under one mutex: expect records each path once with
 * its time, and poll reports and forgets those whose file has appeared.
 */
#include "bridge/late_saves.h"

void LateSaves::expect(std::filesystem::path path) {
  std::lock_guard<std::mutex> l(m_);
  for (const auto& e : entries_)
    if (e.path == path) return;
  entries_.push_back({std::move(path), Clock::now()});
}

LateSaves::Poll LateSaves::poll() {
  std::lock_guard<std::mutex> l(m_);
  Poll out;
  const auto now = Clock::now();
  std::vector<Entry> still;
  for (auto& e : entries_) {
    std::error_code ec;
    // A landed path leaves the list, so it is reported once; one older than keep_ is dropped
    // unreported.
    if (std::filesystem::is_regular_file(e.path, ec))
      out.landed.push_back(std::move(e.path));
    else if (now - e.since < keep_)
      still.push_back(std::move(e));
  }
  entries_ = std::move(still);
  out.waiting = entries_.size();
  return out;
}
