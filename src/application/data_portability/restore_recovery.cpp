// Start-up recovery of what a restore or a backup stopped by a kill left on
// disk: an exchange of the database and resources half done, and working
// files (database copies, plain archives) that must not outlive their run.
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "application/core/app_state.h"
#include "application/data_portability/archive_writer.h"
#include "application/data_portability/data_portability_service.h"
#include "application/data_portability/portability_paths.h"
#include "application/data_portability/restore_files.h"

namespace fs = std::filesystem;

namespace portability {

namespace {

// Whether the database at the live path is a restored copy whose restore
// never reached its end: it still holds its restore record as 'restoring'
// (the run marks it 'completed' once the restored file is open). A file
// that cannot be read counts as unfinished.
bool exchange_unfinished(const fs::path& live_db) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(live_db.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  bool unfinished = true;
  if (rc == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM restore_records WHERE status='restoring'", -1, &st, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      unfinished = sqlite3_column_int64(st, 0) > 0;
    sqlite3_finalize(st);
  }
  sqlite3_close_v2(db);
  return unfinished;
}

}  // namespace

// Removes the temporary names an archive or export may have at its
// destination: each name itself and the ZIP library's own temporary files
// ("<name>.XXXXXX") made while it writes it. Each folder is listed once,
// however many of the names lie in it.
void remove_temporaries(const std::vector<fs::path>& temps) {
  std::map<fs::path, std::set<std::string>> by_folder;
  for (const fs::path& t : temps) {
    remove_quietly(t);
    by_folder[t.has_parent_path() ? t.parent_path() : fs::path(".")].insert(t.filename().native());
  }
  for (const auto& [folder, names] : by_folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().native();
      if (name.size() <= 7 || name[name.size() - 7] != '.') continue;
      if (names.count(name.substr(0, name.size() - 7)) && !fs::is_directory(it->symlink_status(ec)))
        remove_quietly(it->path());
    }
  }
}

Result<void> recover_interrupted_exchange(const fs::path& live_db) {
  const RestoreFiles f = restore_files(live_db);
  const bool has_old_db = exists_no_follow(f.old_db);
  const bool has_old_resources = exists_no_follow(f.old_resources);
  std::error_code ec;
  auto put_resources_back = [&]() -> Result<void> {
    if (!has_old_resources) return {};
    fs::remove_all(f.live_resources, ec);
    if (ec) return AppError::filesystem(ec.message());
    fs::rename(f.old_resources, f.live_resources, ec);
    if (ec) return AppError::filesystem(ec.message());
    return {};
  };
  if (has_old_db) {
    if (exists_no_follow(live_db) && !exchange_unfinished(live_db)) {
      // The restore had finished; only the removal of the old copies was cut short.
      remove_quietly(f.old_resources);
      remove_quietly(f.old_db);
      return {};
    }
    // Stopped inside the exchange: the previous data comes back whole.
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(fs::path(live_db.native() + suffix), ec);
    fs::rename(f.old_db, live_db, ec);
    if (ec) return AppError::filesystem(ec.message());
    return put_resources_back();
  }
  // The resources were moved aside but the database never exchanged.
  return put_resources_back();
}

}  // namespace portability

namespace DataPortabilityService {

void remove_interrupted_work_files(AppState& state) {
  // Nothing runs yet: every backup's private working folder is a leftover.
  if (!state.paths.cache_dir.empty()) portability::remove_quietly(backup_scratch_root(state));

  // Temporary archives and exports at the destinations the user chose, for
  // the runs a kill stopped: their jobs still read 'running', as nothing
  // runs yet and the queue's recovery has not moved them on. Only those
  // destinations are listed, not those of every backup or export that ever
  // failed: a run that ended by itself took its temporary files with it, and
  // those of an earlier kill went at the start after it (a start stopped
  // before its recovery leaves the jobs 'running' for the next one).
  auto targets = state.db.with([](Connection& c) {
    std::vector<fs::path> out;
    {
      auto st = c.prepare(
          "SELECT b.safe_relative_path FROM jobs j JOIN backup_records b ON b.job_id=j.id "
          "WHERE j.status='running' AND b.status<>'completed'");
      while (st.step()) {
        const fs::path target(st.text(0));
        out.push_back(portability::temp_archive_path(target));
        // What earlier versions left beside the archive.
        out.push_back(portability::with_extension(target, "xlqbackup.plain.partial"));
        out.push_back(portability::with_extension(target, "xlqbackup.partial-dir"));
      }
    }
    auto st = c.prepare(
        "SELECT e.safe_relative_path,e.export_type FROM jobs j JOIN export_jobs e ON e.job_id=j.id "
        "WHERE j.status='running' AND e.status<>'completed' AND e.safe_relative_path IS NOT NULL");
    while (st.step()) out.push_back(portability::with_extension(fs::path(st.text(0)), st.text(1) + ".partial"));
    return out;
  });
  if (targets.ok()) {
    std::vector<fs::path> absolute;
    for (const fs::path& p : targets.value())
      if (p.is_absolute()) absolute.push_back(p);
    portability::remove_temporaries(absolute);
  }

  // The safety backups of restores: their temporary names in the backups folder.
  if (state.paths.data_dir.empty()) return;
  const fs::path backups = state.paths.data_dir / "backups";
  std::error_code ec;
  fs::directory_iterator it(backups, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().native();
    if (name.find(".partial") != std::string::npos) portability::remove_quietly(it->path());
  }
}

}  // namespace DataPortabilityService
