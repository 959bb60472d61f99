// A full disk says that the disk is full: which one (the data folder's, the
// cache's, the chosen folder's, the contact-sync folder's) and how much free
// space the work needs, through the commands, the jobs and the start-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "app/startup.h"
#include "application/background/queue_worker.h"
#include "small_disks_fixture.h"

using namespace portability_test;

namespace {

constexpr uint64_t MiB = 1ull << 20;
const std::string kDataFull = "the data folder's disk is full; this needs 4096000 bytes free";

bool starts_with(const ojson& v, const std::string& head) {
  return v.is_string() && v.get<std::string>().rfind(head, 0) == 0;
}

std::string random_bytes(size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

ojson contact_input(int n) {
  return {{"input",
           {{"firstName", "Ana"},
            {"lastName", "Lee"},
            {"displayName", ""},
            {"email", ""},
            {"phone", "+6012" + std::to_string(3000000 + n)},
            {"lifetimeValueMinor", 0},
            {"currencyCode", "MYR"},
            {"consentState", "unknown"}}}};
}

std::string last_error_detail(PortabilityApp& app, const std::string& job_id) {
  return app.db([&](Connection& c) {
    return c.scalar_text("SELECT last_error_detail_safe FROM jobs WHERE id=?1", job_id).value_or("-");
  });
}

// Commands refused for want of room in the data folder say so, and work
// again once space is freed, without a restart.
TEST(FullDisk, CommandsSayTheDataFolderIsFull) {
  AppOnMounts app({{"data", 16 * MiB}});
  SKIP_UNLESS_MOUNTED(app);
  struct Case {
    const char* command;
    std::function<ojson(int)> args;
  } cases[] = {
      {"create_contact", contact_input},
      {"start_data_backup",
       [&](int n) {
         app.dialogs.push(app.dir.path() / "chosen" / ("b" + std::to_string(n) + ".xlqbackup"));
         return ojson{{"input", {{"encryptionPassphrase", nullptr}}}};
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    app.fill("data");
    ojson e = app.err(c.command, c.args(++n));
    EXPECT_EQ(e["code"], "DATABASE_FULL");
    EXPECT_EQ(e["messageKey"], "errors.databaseFull");
    EXPECT_EQ(e["detailSafe"], kDataFull);
    app.mount("data").free_up();
    app.ok(c.command, c.args(++n));
  }
}

// Backups and exports whose chosen folder is full fail at once, saying so
// and how much the work needs (about the size of the book).
TEST(FullDisk, JobsWritingToAFullFolderSayTheChosenFolderIsFull) {
  AppOnMounts app({{"chosen", 1 * MiB}});
  SKIP_UNLESS_MOUNTED(app);
  for (int i = 0; i < 50; ++i) app.add_contact("c-" + std::to_string(i), "Contact " + std::to_string(i));
  write_file(app.resources() / "attachments" / "photo.bin", random_bytes(2 * MiB));
  const fs::path chosen = app.dir.path() / "chosen";
  struct Case {
    const char* name;
    std::function<ojson()> start;
  } cases[] = {
      {"backup",
       [&] {
         app.dialogs.push(chosen / "book.xlqbackup");
         return app.ok("start_data_backup", {{"input", {{"encryptionPassphrase", nullptr}}}});
       }},
      {"csv export",
       [&] {
         app.dialogs.push(chosen / "contacts.csv");
         return app.ok("start_data_export",
                       {{"input",
                         {{"format", "csv"},
                          {"fields", {"phone", "display_name"}},
                          {"includeArchived", false},
                          {"outputPath", ""}}}});
       }},
  };
  app.fill("chosen");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ojson started = c.start();
    app.run_jobs();
    EXPECT_EQ(app.job_status(started["jobId"]), "failed");
    EXPECT_EQ(app.job_error(started["jobId"]), "DATABASE_FULL");
    const std::string detail = last_error_detail(app, started["jobId"]);
    EXPECT_EQ(detail.rfind("the chosen folder's disk is full; this needs ", 0), 0u) << detail;
    // The need counts the book: the 2 MiB attachment at least.
    const auto need = std::stoull(detail.substr(detail.find("needs ") + 6));
    EXPECT_GE(need, 2 * MiB) << detail;
  }
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(chosen)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{".tmpfs-filler"});  // no partial files
}

// An import that meets a full data folder fails saying so, not "could not
// safely process its staged rows"; rows already written stay.
TEST(FullDisk, ImportJobSaysTheDataFolderIsFull) {
  AppOnMounts app({{"data", 24 * MiB}});
  SKIP_UNLESS_MOUNTED(app);
  std::string csv = "Name,Phone,Note\n";
  for (int i = 0; i < 4000; ++i)
    csv += "P" + std::to_string(i) + " Lee,+6012" + std::to_string(1000000 + i) + "," + std::string(400, 'n') + "\n";
  auto staged = app.call("stage_contact_import_paste", ojson{{"input", {{"content", csv}, {"label", nullptr}}}});
  ASSERT_TRUE(staged.is_ok()) << staged.value.dump();
  const std::string session = staged.value["session"]["id"];
  app.ok("prepare_contact_import", {{"input",
                                     {{"sessionId", session},
                                      {"mapping", {{"display_name", "Name"}, {"phone", "Phone"}, {"note", "Note"}}},
                                      {"existingPolicy", "skip"}}}});
  ojson started = app.ok("start_contact_import",
                         {{"input", {{"sessionId", session}, {"confirmed", true}, {"includeMissingRequired", false}}}});
  // Room to claim the job and write a batch or two, not the whole import.
  app.fill("data", 512 * 1024);
  app.run_jobs();
  const std::string job = started["jobId"];
  EXPECT_EQ(app.job_status(job), "failed");
  EXPECT_EQ(app.job_error(job), "DATABASE_FULL");
  EXPECT_EQ(last_error_detail(app, job), kDataFull);
}

// Jobs that cannot even be claimed while the data folder is full show why
// they wait, and run once space is back.
TEST(FullDisk, WaitingJobsShowWhyTheyWait) {
  AppOnMounts app({{"data", 16 * MiB}});
  SKIP_UNLESS_MOUNTED(app);
  app.add_contact("c-1", "Ana");
  app.dialogs.push(app.dir.path() / "chosen" / "contacts.csv");
  ojson started = app.ok("start_data_export", {{"input",
                                                {{"format", "csv"},
                                                 {"fields", {"phone", "display_name"}},
                                                 {"includeArchived", false},
                                                 {"outputPath", ""}}}});
  app.fill("data");
  EXPECT_EQ(app.queue.run_pass(), jobs::QueueWorker::PassResult::Error);
  auto listed = [&] {
    ojson page = app.ok("list_jobs", {{"query", {{"page", 1}, {"pageSize", 10}}}});
    for (const auto& j : page["data"])
      if (j["id"] == started["jobId"]) return j;
    return ojson(nullptr);
  };
  ojson waiting = listed();
  EXPECT_EQ(waiting["status"], "pending");
  EXPECT_EQ(waiting["attemptCount"], 0);
  EXPECT_EQ(waiting["lastErrorCode"], "DATABASE_FULL");
  EXPECT_EQ(waiting["lastErrorDetailSafe"], kDataFull);

  app.mount("data").free_up();
  app.run_jobs();
  ojson done = listed();
  EXPECT_EQ(done["status"], "completed");
  EXPECT_TRUE(done["lastErrorCode"].is_null());
}

// A restore preflight stages in the data folder: with that full it says so,
// with the room the unpacked archive needs, and leaves no staged files.
TEST(FullDisk, RestorePreflightSaysTheDataFolderIsFull) {
  AppOnMounts app({{"data", 16 * MiB}});
  SKIP_UNLESS_MOUNTED(app);
  app.add_contact("c-1", "Ana");
  write_file(app.resources() / "attachments" / "photo.bin", random_bytes(1 * MiB));
  const fs::path archive = app.dir.path() / "chosen" / "book.xlqbackup";
  ASSERT_EQ(app.job_status(app.backup_to(archive)["jobId"]), "completed");
  app.fill("data");
  ojson e = app.preflight(archive);
  EXPECT_EQ(e["code"], "DATABASE_FULL");
  ASSERT_TRUE(starts_with(e["detailSafe"], "the data folder's disk is full; this needs ")) << e.dump();
  const std::string detail = e["detailSafe"];
  EXPECT_GE(std::stoull(detail.substr(detail.find("needs ") + 6)), 1 * MiB);
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(DataPortabilityService::staging_root(*app.state), ec) || ec);
}

// A contact-sync pass whose folder is full says so instead of answering
// INTERNAL_ERROR "No space left on device".
TEST(FullDisk, SyncPassSaysTheSyncFolderIsFull) {
  AppOnMounts app({{"sync", 1 * MiB}});
  SKIP_UNLESS_MOUNTED(app);
  write_file(app.state->paths.application_dirs[0] / "com.tolvane.tarnello.desktop", "x");
  app.ok("contact_sync_update", {{"input", {{"mode", "live"}, {"appId", "tarnello"}, {"enabled", true}}}});
  app.add_contact("c-1", "Ana");
  app.fill("sync");
  ojson e = app.err("contact_sync_run", {{"automatic", false}});
  EXPECT_EQ(e["code"], "DATABASE_FULL");
  EXPECT_TRUE(starts_with(e["detailSafe"], "the contact-sync folder's disk is full; this needs ")) << e.dump();
}

// Sets environment variables for the life of the object.
class ScopedEnv {
 public:
  void set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Started again while the data folder's disk is full, the start-up failure
// says that the disk is full instead of "database operation failed".
TEST(FullDisk, StartUpSaysTheDataFolderIsFull) {
  TempDir dir;
  TmpfsMount data(dir.path() / "xdg-data", 8 * MiB);
  if (!data.mounted()) GTEST_SKIP() << "needs a tmpfs mount: " << data.why_not();
  ScopedEnv env;
  env.set("XDG_DATA_HOME", data.dir().string());
  env.set("XDG_CACHE_HOME", (dir.path() / "xdg-cache").string());
  env.set("XDG_CONFIG_HOME", (dir.path() / "xdg-config").string());
  env.set("HOME", (dir.path() / "home").string());
  {
    auto first = start_core(StartOptions{.memory_secrets = true});
    ASSERT_TRUE(first.ok()) << first.error().display();
  }
  data.fill();
  auto again = start_core(StartOptions{.memory_secrets = true});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().display(), "database storage is full: " + kDataFull);
  data.free_up();
  auto freed = start_core(StartOptions{.memory_secrets = true});
  EXPECT_TRUE(freed.ok()) << freed.error().display();
}

}  // namespace
