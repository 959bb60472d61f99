/*
 * Tests get_privacy_overview and privacy::storage_summary. The overview is expected to hold four
 * sections in a fixed order: security, storage totals, the three retention policies, and the
 * twenty newest retention runs. Storage combines the size of the database file with a recursive
 * walk of data/resources. The helpers write files of exact sizes and insert queued retention runs
 * straight into the table. The storage tests fix three rules: only regular files count, a folder
 * that can't be listed is an error, and the scan limit caps the file count.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "application/privacy/privacy_overview.h"
#include "test_app.h"

namespace fs = std::filesystem;

namespace {

// The resources folder under the test app's temp directory, which the overview scans.
fs::path resources(TestApp& app) { return app.dir.path() / "data" / "resources"; }

// Parent folders are made first. The content is bytes copies of 'x', so the file size equals
// bytes.
void write_file(const fs::path& p, size_t bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << std::string(bytes, 'x');
}

// Inserts n queued dry-run audit_history runs, all at created_at. Ids end in a letter counting up
// from 'a', so 20 runs end at 't' and 5 end at 'e'.
void add_runs(TestApp& app, int n, int64_t created_at) {
  app.db([&](Connection& c) {
    for (int i = 0; i < n; ++i)
      c.execute(
          "INSERT INTO retention_runs(id, workspace_id, job_id, target, retention_days, dry_run, status, cutoff_at, "
          "created_at) VALUES (?1, 'local', NULL, 'audit_history', 30, 1, 'queued', 0, ?2)",
          "run-" + std::to_string(created_at) + "-" + std::string(1, static_cast<char>('a' + i)), created_at);
  });
}

}  // namespace

TEST(PrivacyOverview, FreshDatabaseShowsPoliciesAndNoResources) {
  TestApp app;
  ojson o = app.ok("get_privacy_overview");
  std::vector<std::string> keys;
  // The keys are gathered in iteration order, so comparing them to a fixed list checks the order
  // of the sections as well as their names.
  for (auto it = o.begin(); it != o.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"security", "storage", "policies", "recentRuns"}));
  EXPECT_EQ(o["security"]["appLockEnabled"], false);
  // Even a fresh database file has a non-zero size.
  EXPECT_GT(o["storage"]["databaseBytes"].get<uint64_t>(), 0u);
  EXPECT_EQ(o["storage"]["resourceBytes"], 0);
  EXPECT_EQ(o["storage"]["resourceFiles"], 0);
  EXPECT_EQ(o["storage"]["scanCapped"], false);
  // The three targets come in this order, each at 365 days and disabled.
  EXPECT_EQ(o["policies"], ojson::parse(R"([
    {"target":"audit_history","retentionDays":365,"isEnabled":false},
    {"target":"job_history","retentionDays":365,"isEnabled":false},
    {"target":"message_content","retentionDays":365,"isEnabled":false}])"));
  EXPECT_TRUE(o["recentRuns"].empty());
}

TEST(PrivacyOverview, RecentRunsAreTheTwentyNewest) {
  TestApp app;
  add_runs(app, 20, 1000);
  add_runs(app, 5, 2000);  // same millisecond: id descending
  ojson runs = app.ok("get_privacy_overview")["recentRuns"];
  // 25 runs exist and 20 come back. First are the five at 2000, ids e down to a. Then come the
  // runs at 1000, t down to f. The older batch's a to e fall off.
  ASSERT_EQ(runs.size(), 20u);
  EXPECT_EQ(runs[0]["id"], "run-2000-e");
  EXPECT_EQ(runs[4]["id"], "run-2000-a");
  EXPECT_EQ(runs[5]["id"], "run-1000-t");
  EXPECT_EQ(runs[19]["id"], "run-1000-f");
  EXPECT_TRUE(runs[0]["jobId"].is_null());
  EXPECT_TRUE(runs[0]["completedAt"].is_null());

  // A run started by the command carries its job and shows its fields in order.
  ojson started = app.ok("start_retention", {{"input", {{"target", "job_history"}, {"retentionDays", 90},
                                                         {"dryRun", true}, {"confirmed", false}}}});
  // The run was created at kStart; moving the clock shows createdAt keeps that value.
  app.clock->advance(1);
  ojson newest = app.ok("get_privacy_overview")["recentRuns"][0];
  // The whole object is compared, so field order and the absence of extra fields are checked too.
  // cutoffAt is kStart minus 90 × 86,400,000 ms. All counts start at 0, and completedAt is null
  // while the run is queued.
  EXPECT_EQ(newest, ojson::parse(R"({"id":")" + started["runId"].get<std::string>() + R"(","jobId":")" +
                                 started["jobId"].get<std::string>() +
                                 R"(","target":"job_history","retentionDays":90,"dryRun":true,"status":"queued",)"
                                 R"("eligibleRecords":0,"eligibleAttachments":0,"eligibleBytes":0,)"
                                 R"("processedRecords":0,"cutoffAt":)" +
                                 std::to_string(TestApp::kStart - 90 * 86'400'000LL) + R"(,"createdAt":)" +
                                 std::to_string(TestApp::kStart) + R"(,"completedAt":null})"));
  // Starting the run also set the job_history policy, index 1 in the fixed order, to 90 days and
  // enabled.
  ojson policy = app.ok("get_privacy_overview")["policies"][1];
  EXPECT_EQ(policy, ojson::parse(R"({"target":"job_history","retentionDays":90,"isEnabled":true})"));
}

TEST(PrivacyOverview, StorageCountsRegularFilesOnly) {
  TestApp app;
  // 100 + 20 + 3 gives 123 bytes over three files, counting nested and hidden folders. The two
  // symlinks that follow add nothing, so the linked file and folder are not counted twice.
  write_file(resources(app) / "attachments" / "a.png", 100);
  write_file(resources(app) / "attachments" / "deep" / "b.pdf", 20);
  write_file(resources(app) / ".retention" / "run" / "c.bin", 3);
  fs::create_symlink(resources(app) / "attachments" / "a.png", resources(app) / "link-to-file");
  fs::create_directory_symlink(resources(app) / "attachments", resources(app) / "link-to-dir");
  ojson s = app.ok("get_privacy_overview")["storage"];
  EXPECT_EQ(s["resourceBytes"], 123);
  EXPECT_EQ(s["resourceFiles"], 3);
  EXPECT_EQ(s["scanCapped"], false);
}

TEST(PrivacyOverview, UnlistableFolderFailsWithAFilesystemError) {
  // Root ignores permission bits, so the folder would list and the error could not happen.
  if (::geteuid() == 0) GTEST_SKIP() << "root lists every folder";
  TestApp app;
  fs::path locked = resources(app) / "locked";
  fs::create_directories(locked);
  // With no permissions the scan cannot list this folder.
  fs::permissions(locked, fs::perms::none);
  ojson e = app.err("get_privacy_overview");
  // Permissions are restored before the checks so the temp directory can still be removed.
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_EQ(e["code"], "FILESYSTEM_ERROR");
}

TEST(PrivacyOverview, ResourceScanStopsAtItsLimit) {
  // Calls storage_summary directly; the resources folder sits beside the database file in its own
  // temp directory.
  TempDir dir;
  fs::path db = dir.path() / "parlivo.db";
  // A 7-byte file stands as the database.
  write_file(db, 7);
  fs::path res = dir.path() / "resources";
  fs::create_directories(res / "a");
  fs::create_directories(res / "b");
  // 99,999 files: counted in full.
  for (uint64_t i = 0; i < privacy::kResourceScanLimit - 1; ++i)
    std::ofstream(res / (i % 2 ? "a" : "b") / std::to_string(i));
  // The files are split between two subfolders, so the full count also shows the walk recurses.
  auto below = privacy::storage_summary(db);
  ASSERT_TRUE(below.ok());
  EXPECT_EQ(below->database_bytes, 7u);
  EXPECT_EQ(below->resource_files, privacy::kResourceScanLimit - 1);
  EXPECT_FALSE(below->scan_capped);

  // Reaching the limit exactly sets scan_capped, even though no file was skipped.
  std::ofstream(res / "exactly");
  auto at = privacy::storage_summary(db);
  EXPECT_EQ(at->resource_files, privacy::kResourceScanLimit);
  EXPECT_TRUE(at->scan_capped);

  // One file past the limit: the count stays at the limit.
  std::ofstream(res / "a" / "more");
  auto above = privacy::storage_summary(db);
  EXPECT_EQ(above->resource_files, privacy::kResourceScanLimit);
  EXPECT_TRUE(above->scan_capped);

  // A database file that cannot be read counts as 0 bytes, without an error.
  auto missing = privacy::storage_summary(dir.path() / "nowhere" / "parlivo.db");
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->database_bytes, 0u);
  // No resources folder exists beside a missing path, so there are zero files.
  EXPECT_EQ(missing->resource_files, 0u);
}
