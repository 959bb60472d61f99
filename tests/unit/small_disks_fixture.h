#pragma once
// The real core with some of its folders on file systems of their own: each
// named folder under the scratch directory ("data", "cache", "sync", or a
// folder a test writes its chosen files to) becomes a tmpfs of the given
// size, with what it held, and is unmounted after the app has gone.
#include <utility>
#include <vector>

#include "infrastructure/database/open_database.h"
#include "portability_fixture.h"
#include "tmpfs_mount.h"

namespace portability_test {

class AppOnMounts : public HeldMounts, public PortabilityApp {
 public:
  explicit AppOnMounts(const std::vector<std::pair<std::string, uint64_t>>& folders) {
    for (const auto& [name, bytes] : folders) move_onto_tmpfs(name, bytes);
  }

  // Unmounted (lazily: the database still has files open there) before the
  // scratch directory is removed, which a mount point would stop halfway.
  ~AppOnMounts() { mounts.clear(); }

  TmpfsMount& mount(const std::string& name) {
    for (auto& m : mounts)
      if (m->dir().filename() == name) return *m;
    throw std::runtime_error("no mount " + name);
  }
  // Fills the named folder's file system. For the data folder the
  // write-ahead log is emptied first, so that the next write must grow it.
  void fill(const std::string& name, uint64_t leave = 0) {
    if (name == "data") db([](Connection& c) { c.exec("PRAGMA wal_checkpoint(TRUNCATE)"); });
    mount(name).fill(leave);
  }

 private:
  // The data folder's database is closed while its folder moves, then opened
  // again from the tmpfs.
  void move_onto_tmpfs(const std::string& name, uint64_t bytes) {
    const fs::path folder = dir.path() / name;
    const fs::path aside = dir.path() / (name + ".aside");
    const bool data = folder == state->paths.data_dir;
    auto lock = state->db.lock();
    if (data) state->db.exchange_unlocked(Connection::open(":memory:"));
    if (fs::exists(folder)) fs::rename(folder, aside);
    mounts.push_back(std::make_unique<TmpfsMount>(folder, bytes));
    if (fs::exists(aside)) {
      fs::create_directories(folder);
      fs::copy(aside, folder, fs::copy_options::recursive);
      fs::remove_all(aside);
    }
    if (data) {
      auto reopened = open_database((folder / "parlivo.db").string(), clock->now_ms());
      if (!reopened.ok()) throw std::runtime_error("database did not open again: " + reopened.error().display());
      state->db.exchange_unlocked(std::move(reopened).value());
    }
  }
};

}  // namespace portability_test
