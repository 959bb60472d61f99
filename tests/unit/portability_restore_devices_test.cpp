// A restore renames its staged files into the data folder: it must work
// whichever of the data and cache folders lies on a file system of its own
// (a cache on a tmpfs, a data folder on another disk).
#include <gtest/gtest.h>

#include "small_disks_fixture.h"

using namespace portability_test;

namespace {

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  return out;
}

class RestoreAcrossFileSystems : public ::testing::TestWithParam<const char*> {};

TEST_P(RestoreAcrossFileSystems, RestoreCompletesThroughTheJob) {
  AppOnMounts app({{GetParam(), 64ull << 20}});
  SKIP_UNLESS_MOUNTED(app);
  app.add_contact("c-1", "Ana");
  write_file(app.resources() / "attachments" / "a.bin", "as backed up");
  const fs::path archive = app.dir.path() / "chosen" / "book.xlqbackup";
  ASSERT_EQ(app.job_status(app.backup_to(archive)["jobId"]), "completed");

  app.add_contact("c-2", "Ben");
  write_file(app.resources() / "attachments" / "a.bin", "changed since");
  ojson pre = app.preflight(archive);
  ASSERT_EQ(pre["status"], "validated") << pre.dump();
  ojson job = app.ok("start_data_restore", {{"input", {{"restoreId", pre["id"]}, {"confirmed", true}}}});
  app.run_jobs();

  EXPECT_EQ(app.job_status(job["jobId"]), "completed") << app.job_error(job["jobId"]);
  EXPECT_EQ(app.contact_names(), std::vector<std::string>{"Ana"});
  EXPECT_EQ(read_file(app.resources() / "attachments" / "a.bin"), "as backed up");
  EXPECT_EQ(app.db([&](Connection& c) {
              return c.scalar_text("SELECT status FROM restore_records WHERE id=?1", pre["id"].get<std::string>());
            }),
            std::optional<std::string>("completed"));
  // The staged copy went with the run, and the exchange left no old copies.
  EXPECT_EQ(entries(DataPortabilityService::staging_root(*app.state)), std::vector<std::string>{});
  for (const char* leftover : {"parlivo.db.restore-old", "resources.restore-old"})
    EXPECT_FALSE(fs::exists(app.data_dir() / leftover)) << leftover;
}

INSTANTIATE_TEST_SUITE_P(EitherFolderOnItsOwn, RestoreAcrossFileSystems, ::testing::Values("cache", "data"));

// Staged copies a kill left in the data folder, and those earlier versions
// left in the cache, go at start-up; a queued restore keeps its own.
TEST(RestoreStaging, StartUpKeepsOnlyTheQueuedRestoresCopy) {
  PortabilityApp app;
  app.add_contact("c-1", "Ana");
  const fs::path archive = app.dir.path() / "chosen" / "book.xlqbackup";
  app.backup_to(archive);
  ojson queued = app.preflight(archive);
  app.ok("start_data_restore", {{"input", {{"restoreId", queued["id"]}, {"confirmed", true}}}});
  const std::string kept = "restore-" + queued["id"].get<std::string>();
  write_file(DataPortabilityService::staging_root(*app.state) / "restore-killed" / "database.sqlite", "copy");
  write_file(DataPortabilityService::former_staging_root(*app.state) / "restore-older" / "database.sqlite", "copy");

  DataPortabilityService::cleanup_at_startup(*app.state);

  EXPECT_EQ(entries(DataPortabilityService::staging_root(*app.state)), std::vector<std::string>{kept});
  EXPECT_EQ(entries(DataPortabilityService::former_staging_root(*app.state)), std::vector<std::string>{});
  EXPECT_EQ(fs::status(DataPortabilityService::staging_root(*app.state)).permissions() & fs::perms::all,
            fs::perms::owner_all);
}

}  // namespace
