// Files the user chooses to write: never on the application's own files, and
// never half-written over an existing file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "common/atomic_file.h"

#include "portability_fixture.h"

using namespace portability_test;

namespace {

bool is_sqlite_file(const fs::path& p) { return read_file(p).rfind("SQLite format 3", 0) == 0; }

struct Writer {
  const char* command;
  ojson args;
  std::string name;  // the file chosen in the folder
  const char* refusal;
};

std::vector<Writer> writers() {
  return {
      {"export_contacts", {{"input", {{"query", {{"page", 1}, {"pageSize", 10}}}}}}, "parlivo.db",
       "the selected export destination is not a writable local path"},
      {"export_contacts", {{"input", {{"query", {{"page", 1}, {"pageSize", 10}}}}}}, "parlivo.db-wal",
       "the selected export destination is not a writable local path"},
      {"download_contact_import_template", {{"format", "csv"}}, "parlivo.db",
       "the selected template destination is not writable"},
      {"export_audit_events",
       {{"input", {{"query", ojson::object()}, {"format", "csv"}, {"outputPath", ""}, {"maxRows", 10}}}},
       "resources/audit.csv", "selected audit export path is invalid"},
      {"start_data_export",
       {{"input", {{"format", "csv"}, {"fields", {"display_name"}}, {"includeArchived", false}, {"outputPath", ""}}}},
       "backups/contacts.csv", "selected file has an invalid extension"},
      {"start_data_backup", {{"input", {{"encryptionPassphrase", nullptr}}}}, "resources/b.xlqbackup",
       "selected file has an invalid extension"},
      {"save_backup_schedule",
       {{"input", {{"id", nullptr}, {"frequency", "daily"}, {"destinationPath", ""}, {"retentionCount", 3},
                   {"isEnabled", true}}}},
       "backups", "the backup folder is not a local path"},
  };
}

}  // namespace

// Every command that writes a chosen file refuses the application's data
// directory, however the path reaches it: directly, through "..", or
// through a link in a folder of the user's.
TEST(ChosenFileTargets, AppDataIsRefusedByEveryWriter) {
  PortabilityApp app;
  app.add_contact("c1", "Ada");
  const fs::path outside = app.dir.path() / "user";
  fs::create_directories(outside / "sub");
  fs::create_directory_symlink(app.data_dir(), outside / "link");
  fs::create_directories(app.data_dir() / "backups");
  const std::string db_before = read_file(app.data_dir() / "parlivo.db");
  for (const Writer& w : writers()) {
    for (const fs::path& chosen : {app.data_dir() / w.name, outside / "sub" / ".." / ".." / "data" / w.name,
                                   outside / "link" / w.name}) {
      app.dialogs.push(chosen);
      ojson e = app.err(w.command, w.args);
      EXPECT_EQ(e.value("code", ""), "VALIDATION_ERROR") << w.command << " " << chosen;
      EXPECT_EQ(e.value("detailSafe", ""), w.refusal) << w.command << " " << chosen;
    }
  }
  app.run_jobs();
  EXPECT_TRUE(is_sqlite_file(app.data_dir() / "parlivo.db"));
  EXPECT_EQ(app.count("SELECT count(*) FROM jobs"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM backup_schedules"), 0);
  EXPECT_EQ(app.contact_names(), std::vector<std::string>{"Ada"});
  EXPECT_FALSE(fs::exists(app.data_dir() / "resources" / "audit.csv"));
  EXPECT_FALSE(fs::exists(app.data_dir() / "parlivo.db.partial"));
}

// A folder outside whose name merely begins like the data directory's is
// not inside it.
TEST(ChosenFileTargets, NeighbourFolderWithTheSamePrefixIsAccepted) {
  PortabilityApp app;
  const fs::path neighbour = app.dir.path() / "data-exports";
  fs::create_directories(neighbour);
  app.dialogs.push(neighbour / "contacts.csv");
  app.ok("export_contacts", {{"input", {{"query", {{"page", 1}, {"pageSize", 10}}}}}});
  EXPECT_TRUE(fs::exists(neighbour / "contacts.csv"));
}

// A chosen file of the wrong kind is refused before anything is staged or queued; the
// dialog that asked for it names the extension it wanted.
TEST(ChosenFileTargets, AFileOfTheWrongKindIsRefusedBeforeAnythingIsStagedOrQueued) {
  PortabilityApp app;
  const fs::path folder = app.dir.path() / "user";
  fs::create_directories(folder);
  write_file(folder / "contacts.csv", "firstName,phone\nAda,+60123456789\n");
  ojson restore = app.preflight(folder / "contacts.csv");
  EXPECT_EQ(restore["code"], "VALIDATION_ERROR");
  EXPECT_EQ(restore["detailSafe"], "selected file has an invalid extension");
  app.dialogs.push(folder / "backup.zip");
  EXPECT_EQ(app.err("start_data_backup", {{"input", {{"encryptionPassphrase", nullptr}}}})["detailSafe"],
            "selected file has an invalid extension");
  EXPECT_EQ(app.count("SELECT count(*) FROM jobs"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM restore_records"), 0);
}

// A contact export that fails part-way leaves the file already at the
// chosen path as it was, and no temporary file beside it.
TEST(ChosenFileTargets, FailedContactExportKeepsTheExistingFile) {
  PortabilityApp app;
  app.add_contact("0190a000-0000-7000-8000-000000000001", "Ada");
  const fs::path target = app.dir.path() / "user" / "keep.csv";
  write_file(target, "the user's own file");
  app.dialogs.push(target);
  ojson e = app.err("export_contacts", {{"input",
                                         {{"query", {{"page", 1}, {"pageSize", 10}}},
                                          {"contactIds", {"0190a000-0000-7000-8000-000000000001",
                                                          "0190a000-0000-7000-8000-0000000000ff"}}}}});
  EXPECT_EQ(e["code"], "NOT_FOUND");
  EXPECT_EQ(read_file(target), "the user's own file");
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);

  // A successful export replaces it whole.
  app.dialogs.push(target);
  app.ok("export_contacts", {{"input", {{"query", {{"page", 1}, {"pageSize", 10}}}}}});
  EXPECT_NE(read_file(target).find("Ada"), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
}

// A command writing a chosen file and stopped by a kill leaves its temporary
// file beside the user's; the next start removes it (and only what such
// writes recorded), while a write that ended keeps no record.
TEST(ChosenFileTargets, StartUpRemovesWhatAKilledWriteLeft) {
  PortabilityApp app;
  app.add_contact("c1", "Ada");
  const fs::path records = app.state->paths.unfinished_writes_dir();
  const fs::path folder = app.dir.path() / "user";
  const fs::path target = folder / "contacts.csv";
  write_file(target, "the user's own file");

  // Ended writes, done or failed, leave no record.
  app.dialogs.push(folder / "done.csv");
  app.ok("export_contacts", {{"input", {{"query", {{"page", 1}, {"pageSize", 10}}}}}});
  app.dialogs.push(folder / "template.csv");
  app.ok("download_contact_import_template", {{"format", "csv"}});
  app.dialogs.push(folder / "audit.csv");
  app.ok("export_audit_events",
         {{"input", {{"query", ojson::object()}, {"format", "csv"}, {"outputPath", ""}, {"maxRows", 10}}}});
  app.dialogs.push(folder / "failed.csv");
  app.err("export_contacts",
          {{"input", {{"query", {{"page", 1}, {"pageSize", 10}}}, {"contactIds", {"0190a000-0000-7000-8000-0000000000ff"}}}}});
  EXPECT_TRUE(!fs::exists(records) || fs::is_empty(records));

  // A writer killed half-way: its process ends without unwinding.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    AtomicFile out(target, partial_beside(target), records);
    std::ofstream(out.temp_path()) << "half a fil";
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(fs::exists(partial_beside(target)));

  // Records that name something else than a temporary file of ours, as a
  // damaged or planted record might: no folder, no file without the
  // temporary ending, nothing relative, and a link only as the link.
  const fs::path kept_dir = folder / "dir.partial";
  fs::create_directories(kept_dir);
  const fs::path link = folder / "link.csv.partial";
  fs::create_symlink(target, link);
  const std::vector<std::string> planted = {target.native(), kept_dir.native(), "relative.csv.partial",
                                            link.native(), ""};
  for (size_t i = 0; i < planted.size(); ++i) write_file(records / ("planted-" + std::to_string(i)), planted[i]);

  remove_abandoned_temporaries(records);
  EXPECT_FALSE(fs::exists(partial_beside(target)));
  EXPECT_EQ(read_file(target), "the user's own file");
  EXPECT_TRUE(fs::is_directory(kept_dir));
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));  // the link itself, not what it leads to
  for (const char* name : {"done.csv", "template.csv", "audit.csv"}) EXPECT_TRUE(fs::exists(folder / name)) << name;
  EXPECT_TRUE(fs::is_empty(records));
}
