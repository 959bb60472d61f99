/*
 * Tests data export to CSV, JSON and xlsx, export field validation, paged export under cancel and
 * pause, backup schedules with their retention, and the removal of backup pass phrases. Most tests
 * push a path into `app.dialogs` and then call a command through `PortabilityApp`; the export
 * input leaves `outputPath` empty, so the pushed path is the only destination given. `run_jobs`
 * then drives the queue worker until no job is left, and the test inspects files and database
 * rows. `ProbeContext` calls `portability::run_export` directly and counts each control poll, so a
 * test can act between pages.
 */
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <zip.h>

#include "application/data_portability/branches.h"
#include "application/jobs/job_service.h"
#include "portability_fixture.h"

using namespace portability_test;

namespace {

// Builds the `input` envelope for `start_data_export`. Each call that uses it must follow a
// `dialogs.push`, because the empty `outputPath` gives no target of its own.
ojson export_input(const std::string& format, const std::vector<std::string>& fields, bool archived = false) {
  return {{"input", {{"format", format}, {"fields", fields}, {"includeArchived", archived}, {"outputPath", ""}}}};
}

// Returns one member's bytes, or an empty string when that member is absent. A missing archive
// fails the test through `EXPECT_NE` and also returns empty.
std::string zip_member(const fs::path& archive, const std::string& name) {
  int err = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  EXPECT_NE(z, nullptr);
  if (!z) return {};
  std::string out;
  if (zip_file_t* f = zip_fopen(z, name.c_str(), 0)) {
    char buf[8192];
    // Reads in 8 KiB chunks until `zip_fread` returns 0 at the end or a negative value on error.
    for (zip_int64_t n; (n = zip_fread(f, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    zip_fclose(f);
  }
  // The archive was opened read-only, so `zip_discard` closes it without writing anything back.
  zip_discard(z);
  return out;
}

// The first worksheet's rows as text (shared strings resolved).
std::vector<std::vector<std::string>> xlsx_rows(const fs::path& book) {
  // Both documents must outlive the loops, because the text read through their nodes comes from
  // their buffers.
  pugi::xml_document strings_doc, sheet_doc;
  std::string strings = zip_member(book, "xl/sharedStrings.xml");
  std::vector<std::string> shared;
  if (!strings.empty() && strings_doc.load_string(strings.c_str()))
    for (auto si : strings_doc.child("sst").children("si")) shared.push_back(si.child("t").text().get());
  std::string sheet = zip_member(book, "xl/worksheets/sheet1.xml");
  std::vector<std::vector<std::string>> rows;
  // A missing or unparsable sheet gives no rows rather than a failure, so the caller's size
  // assertion reports it.
  if (!sheet_doc.load_string(sheet.c_str())) return rows;
  for (auto row : sheet_doc.child("worksheet").child("sheetData").children("row")) {
    std::vector<std::string> cells;
    for (auto c : row.children("c")) {
      std::string ref = c.attribute("r").value();
      // Turns the letters of a cell reference into a 1-based column number. For example, "C4"
      // gives 3, and "AA1" gives 1×26+1 = 27.
      size_t col = 0;
      for (char ch : ref)
        if (ch >= 'A' && ch <= 'Z') col = col * 26 + static_cast<size_t>(ch - 'A' + 1);
      // Resizing to the column leaves an empty string in every skipped cell. A row such as B2, D2
      // therefore comes out as {"", b, "", d}.
      cells.resize(col);
      // Every `v` is taken as an index into the shared strings. `at` throws if the index is past
      // the table, for example when `sharedStrings.xml` was absent.
      cells[col - 1] = shared.at(static_cast<size_t>(std::stoi(c.child("v").text().get())));
    }
    rows.push_back(cells);
  }
  return rows;
}

// A job context for running the export branch by hand: the probe before each
// page calls `on_probe` with its number and answers with the flags it returns.
class ProbeContext final : public jobs::JobContext {
 public:
  // `on_probe` receives the 1-based number of each `poll_control` call, and the flags it returns
  // decide whether the run goes on.
  ProbeContext(std::string payload, std::function<jobs::JobControlFlags(int)> on_probe)
      : payload_(std::move(payload)), on_probe_(std::move(on_probe)) {}
  const std::string& job_id() const override { return id_; }
  const std::string& job_type() const override { return type_; }
  const std::string& payload_json() const override { return payload_; }
  int64_t attempt() const override { return 1; }
  int64_t max_attempts() const override { return 3; }
  const std::string& worker_id() const override { return id_; }
  // `probes` is incremented before `on_probe_` is called, so the first poll sees 1 and `probes`
  // ends as the total number of polls.
  Result<jobs::JobControlFlags> poll_control() override { return on_probe_(++probes); }
  Result<void> report_progress(int64_t, std::optional<int64_t>, std::optional<std::string>) override { return {}; }
  // Always reports sequence 1, which is the value the paging test later finds in
  // `job_checkpoints`.
  Result<int64_t> append_checkpoint(const std::string&) override { return 1; }
  // With no checkpoint, the run starts from the first page.
  Result<std::optional<std::string>> latest_checkpoint() override { return std::optional<std::string>(); }
  int probes = 0;

 private:
  // `job_id` and `worker_id` both return "job", the id of the `jobs` row the paging test inserts.
  std::string id_ = "job", type_ = "data_export", payload_;
  std::function<jobs::JobControlFlags(int)> on_probe_;
};

// `recordId` "rec" must match the `export_jobs` row that the branch completes. Only `display_name`
// is exported.
std::string export_payload(const fs::path& target, const std::string& format = "csv") {
  return ojson({{"recordId", "rec"}, {"format", format}, {"fields", {"display_name"}}, {"includeArchived", false},
                {"outputPath", target.string()}})
      .dump();
}

}  // namespace

// Each format with chosen fields in the chosen order: formula guard in CSV and
// xlsx only, CSV quoting, archived contacts only when asked, trashed never.
TEST(PortabilityExport, EachFormatWithChosenFields) {
  PortabilityApp app;
  // This name starts with "=", so CSV and xlsx must prefix it with an apostrophe, while JSON keeps
  // it as is.
  app.add_contact("c-1", "=SUM(A1)");
  // The comma, the quotes and the newline force CSV quoting, with each inner quote doubled.
  app.add_contact("c-2", "Tan, \"Mei\"\nline");
  app.add_contact("c-3", "Archived", true);
  app.add_contact("c-4", "Trashed", false, true);
  // A leading tab is expected to pass through unguarded in both CSV and xlsx.
  app.add_contact("c-5", "\tTab");
  app.db([](Connection& c) {
    insert_phone(c, "60123456789", "c-1", "+60123456789", false, 1);
    // c-1 has two phones. The export shows +60199999999, the number inserted with `true` and 2.
    insert_phone(c, "60199999999", "c-1", "+60199999999", true, 2);
  });
  const std::vector<std::string> fields{"phone", "display_name", "lifecycle_state"};

  // The upper-case ".CSV" extension is accepted, and the file name is listed later exactly as
  // given.
  fs::path csv = app.dir.path() / "out" / "contacts.CSV";
  app.dialogs.push(csv);
  // `includeArchived` is true here, so c-3 appears while trashed c-4 does not. That leaves four
  // data rows: c-1, c-2, c-3 and c-5.
  ojson started = app.ok("start_data_export", export_input("csv", fields, true));
  app.run_jobs();
  ASSERT_EQ(app.job_status(started["jobId"]), "completed");
  // The phone starts with "+", so it gets the apostrophe guard too. Contacts without a phone get
  // an empty first column.
  EXPECT_EQ(read_file(csv),
            "phone,display_name,lifecycle_state\n"
            "'+60199999999,'=SUM(A1),active\n"
            ",\"Tan, \"\"Mei\"\"\nline\",active\n"
            ",Archived,archived\n"
            ",\tTab,active\n");

  fs::path json = app.dir.path() / "out" / "contacts.json";
  app.dialogs.push(json);
  // Archived contacts are left out this time, so the JSON has three objects: c-1, c-2 and c-5.
  app.ok("start_data_export", export_input("json", fields));
  app.run_jobs();
  ojson rows = ojson::parse(read_file(json));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["display_name"], "=SUM(A1)");
  EXPECT_EQ(rows[0]["phone"], "+60199999999");
  // Each object holds only the three selected fields.
  EXPECT_EQ(rows[0].size(), 3u);

  fs::path book = app.dir.path() / "out" / "contacts.xlsx";
  app.dialogs.push(book);
  app.ok("start_data_export", export_input("xlsx", fields));
  app.run_jobs();
  auto sheet = xlsx_rows(book);
  // One header row plus the same three contacts as the JSON export.
  ASSERT_EQ(sheet.size(), 4u);
  EXPECT_EQ(sheet[0], fields);
  EXPECT_EQ(sheet[1], (std::vector<std::string>{"'+60199999999", "'=SUM(A1)", "active"}));
  // Row 3 is c-5. Its leading tab is kept, as in the CSV.
  EXPECT_EQ(sheet[3][1], "\tTab");

  ojson list = app.ok("list_data_exports");
  // The list is newest first, so index 2 is the first export, the CSV.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2]["fileName"], "contacts.CSV");
  EXPECT_EQ(list[2]["status"], "completed");
  // `rowCount` counts data rows only: 4, not counting the header.
  EXPECT_EQ(list[2]["rowCount"], 4);
  EXPECT_EQ(list[2]["byteSize"], fs::file_size(csv));
  EXPECT_EQ(list[2]["fields"], fields);
  // The queued audit event records only the field count and the format.
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type='export.queued' AND "
                      "summary_json_redacted='{\"fieldCount\":3,\"format\":\"csv\"}'"),
            1);
  // Every export renames its `.partial` file into place, so none of them may remain.
  for (const auto& e : fs::directory_iterator(app.dir.path() / "out"))
    EXPECT_EQ(e.path().string().find(".partial"), std::string::npos) << e.path();
}

TEST(PortabilityExport, StartRefusesBadRequests) {
  PortabilityApp app;
  std::vector<std::string> thirty{"display_name", "first_name", "last_name", "display_name_custom", "phone", "email",
                                  "address", "postal_code", "country_name", "country_code", "company", "job_title",
                                  "preferred_language", "language_code", "birthday", "customer_type",
                                  "telegram_username", "telegram_user_id", "payment_terms_days",
                                  "lifetime_value_minor", "currency_code", "tax_number", "lead_source",
                                  "consent_state", "notes", "is_incomplete", "lifecycle_state", "variables_json",
                                  "created_at", "updated_at"};
  auto thirty_one = thirty;
  thirty_one.push_back("phone");
  struct Case {
    std::string format;
    std::vector<std::string> fields;
    std::string path, detail;
  } cases[] = {
      {"CSV", {"phone"}, "/tmp/a.csv", "unsupported export format"},
      {"csv", {}, "/tmp/a.csv", "select at least one export field"},
      {"csv", thirty_one, "/tmp/a.csv", "select at least one export field"},
      {"csv", {"phone", "phone"}, "/tmp/a.csv", "invalid or duplicate export field"},
      {"csv", {"nickname"}, "/tmp/a.csv", "invalid or duplicate export field"},
      {"json", {"phone"}, "/tmp/a.csv", "selected file has an invalid extension"},
      {"json", {"phone"}, "a.json", "selected file has an invalid extension"},
  };
  for (const auto& c : cases) {
    // Each case pushes its own path, because a refused request may still have taken the pushed
    // path.
    app.dialogs.push(fs::path(c.path));
    EXPECT_EQ(app.err("start_data_export", export_input(c.format, c.fields))["detailSafe"], c.detail) << c.detail;
  }
  // No refused request may leave a job queued.
  EXPECT_EQ(app.count("SELECT count(*) FROM jobs"), 0);
  // The extension check ignores case: ".JSON" passes for the json format.
  app.dialogs.push(fs::path("/tmp/x.JSON"));
  EXPECT_TRUE(app.ok("start_data_export", export_input("json", thirty)).contains("jobId"));
}

// Pages are read by key: a contact trashed while the export runs never makes
// a later one disappear, and 1,000 contacts take two full pages, one empty
// page and three probes.
TEST(PortabilityExport, PagesByKeyWhileContactsChange) {
  PortabilityApp app;
  app.db([](Connection& c) {
    // The offset 10000 keeps every id at the same length, so string order of ids matches numeric
    // order.
    for (int i = 0; i < 1000; ++i) {
      ContactRow r;
      r.id = "c-" + std::to_string(10000 + i);
      r.display_name = "N" + std::to_string(i);
      insert_contact(c, r);
    }
  });
  fs::path target = app.dir.path() / "paged.csv";
  // Probe 2 runs after the first page has been written. It trashes c-10000 to c-10009, which are
  // already in the file; reading pages by key means later contacts are not skipped.
  ProbeContext job(export_payload(target), [&](int probe) {
    if (probe == 2)  // after the first page: trash contacts already written
      app.db([](Connection& c) { c.execute("UPDATE contacts SET deleted_at=1 WHERE id<'c-10010'"); });
    return jobs::JobControlFlags{};
  });
  // The record the branch completes.
  app.db([](Connection& c) {
    // `run_export` completes an existing job and export record, so both rows must exist under the
    // ids that `ProbeContext` and the payload use.
    c.execute("INSERT INTO jobs(id,workspace_id,job_type,status,priority,payload_json,created_at,updated_at) "
              "VALUES('job','local','data_export','pending',15,'{}',1,1)");
    c.execute("INSERT INTO export_jobs(id,job_id,export_type,created_at) VALUES('rec','job','csv',1)");
  });
  ASSERT_TRUE(portability::run_export(*app.state, job).ok());
  // 1,000 contacts make two full pages of 500 plus one empty page, and each page is preceded by
  // one probe, giving 3 probes.
  EXPECT_EQ(job.probes, 3);
  std::string text = read_file(target);
  // A header plus 1,000 rows makes 1001 newlines. The trashed contacts stay, because they were
  // written before they were trashed.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1001);
  EXPECT_EQ(app.count("SELECT row_count FROM export_jobs WHERE id='rec'"), 1000);
  EXPECT_EQ(app.count("SELECT count(*) FROM job_checkpoints WHERE job_id='job' AND sequence=1"), 1);
}

// Cancel wins over pause; either stops before the next page, leaves no partial
// file and never touches the file already at the target.
TEST(PortabilityExport, CancelAndPauseStopBeforeTheNextPage) {
  PortabilityApp app;
  app.add_contact("c-1", "Ana");
  fs::path target = app.dir.path() / "keep.csv";
  // This existing file must survive a stopped export unchanged.
  write_file(target, "earlier export");
  struct Case {
    jobs::JobControlFlags flags;
    std::string text;
  } cases[] = {{{true, true}, "cancelled"}, {{true, false}, "paused"}};
  for (const auto& c : cases) {
    // Every probe returns the same flags, so the run stops at its first probe, before any page is
    // written.
    ProbeContext job(export_payload(target), [&](int) { return c.flags; });
    auto r = portability::run_export(*app.state, job);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().detail, c.text);
    EXPECT_EQ(read_file(target), "earlier export");
    EXPECT_FALSE(fs::exists(app.dir.path() / "keep.csv.partial"));
  }
}

// Schedules: validation, next runs, and the worker's step that queues due
// ones five at a time and names their files.
TEST(PortabilitySchedules, SaveValidatesAndQueuesDueBackups) {
  PortabilityApp app;
  const fs::path folder = app.dir.path() / "auto";
  // Returns the raw result value, either the error object or the saved schedule. Passing
  // `std::nullopt` pushes an empty choice.
  auto save = [&](ojson input, std::optional<fs::path> chosen) {
    app.dialogs.push(chosen);
    return app.call("save_backup_schedule", ojson{{"input", input}}).value;
  };
  ojson base = {{"frequency", "daily"}, {"destinationPath", ""}, {"retentionCount", 7}, {"isEnabled", true}};
  // Frequencies are matched case-sensitively, and "monthly" is refused. `retentionCount` must lie
  // between 1 and 30: 0 and 31 fail, while 7 and 30 pass.
  for (auto [key, value] : std::vector<std::pair<std::string, ojson>>{
           {"frequency", "Daily"}, {"frequency", "monthly"}, {"retentionCount", 0}, {"retentionCount", 31}}) {
    ojson in = base;
    in[key] = value;
    EXPECT_EQ(save(in, folder)["detailSafe"], "invalid backup schedule") << key << value;
  }
  EXPECT_EQ(save(base, fs::path("   "))["detailSafe"], "invalid backup schedule");
  // A path byte that is not valid UTF-8 gets its own validation error, which is compared here as
  // the whole error object.
  EXPECT_EQ(save(base, fs::path(std::string("/tmp/caf\xE9"))), ojson({{"code", "VALIDATION_ERROR"},
                                                                      {"detailSafe", "the backup folder is not a local path"},
                                                                      {"messageKey", "errors.validation"},
                                                                      {"retryable", false}}));
  // With no folder chosen, the save returns null and stores nothing.
  EXPECT_TRUE(save(base, std::nullopt).is_null());
  EXPECT_EQ(app.count("SELECT count(*) FROM backup_schedules"), 0);

  ojson weekly = base;
  weekly["frequency"] = "weekly";
  weekly["retentionCount"] = 30;
  ojson w = save(weekly, folder);
  // A weekly schedule's first run is 604,800,000 ms, or 7 days, after the save.
  EXPECT_EQ(w["nextRunAt"], TestApp::kStart + 604'800'000);
  EXPECT_TRUE(w["lastRunAt"].is_null());
  EXPECT_EQ(w["destinationPath"], folder.string());
  std::vector<std::string> ids{w["id"]};
  for (int i = 0; i < 5; ++i) {
    // Advancing the clock 1 ms gives each schedule a distinct creation time, so the newest-first
    // order is strict.
    app.clock->advance(1);
    ids.push_back(save(base, folder)["id"]);
  }
  ojson list = app.ok("list_backup_schedules");
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[5]["id"], w["id"]);  // newest created first

  // 700,000,000 ms is past the weekly due time (604,800,000 ms) and past every daily one
  // (86,400,001 to 86,400,005 ms), so all six schedules are due.
  const int64_t pass = TestApp::kStart + 700'000'000;
  // The first pass queues five jobs and the second queues the remaining one. This shows the limit
  // of five per pass.
  ASSERT_TRUE(DataPortabilityService::queue_due_backups(*app.state, pass).ok());
  EXPECT_EQ(app.count("SELECT count(*) FROM jobs WHERE job_type='backup'"), 5);
  ASSERT_TRUE(DataPortabilityService::queue_due_backups(*app.state, pass).ok());
  EXPECT_EQ(app.count("SELECT count(*) FROM jobs WHERE job_type='backup'"), 6);
  auto payload = ojson::parse(app.db([&](Connection& c) {
    // The weekly schedule's job is found by its schedule id inside the payload.
    return c.scalar_text("SELECT payload_json FROM jobs WHERE payload_json LIKE ?1", "%" + ids[0] + "%").value();
  }));
  EXPECT_EQ(payload["backupType"], "scheduled");
  EXPECT_EQ(payload["retentionCount"], 30);
  EXPECT_EQ(payload["encrypted"], false);
  const std::string out = payload["outputPath"];
  EXPECT_EQ(out.rfind((folder / ("Parlivo-" + ids[0] + "-")).string(), 0), 0u) << out;
  // ".xlqbackup" is 10 characters, so this checks the file name's suffix.
  EXPECT_EQ(out.substr(out.size() - 10), ".xlqbackup");
  ojson after = app.ok("list_backup_schedules")[5];
  EXPECT_EQ(after["lastRunAt"], pass);
  // The next run counts from the pass time: `pass` plus 7 days, not the old due time plus 7 days.
  EXPECT_EQ(after["nextRunAt"], pass + 604'800'000);
}

// Retention keeps the schedule's newest N files and nothing else is touched.
TEST(PortabilitySchedules, RetentionKeepsTheNewestOfTheSchedule) {
  TempDir dir;
  const std::string s = "0190-s";
  auto file = [&](const std::string& name, int age_s) {
    write_file(dir.path() / name, "x");
    fs::last_write_time(dir.path() / name, fs::file_time_type::clock::now() - std::chrono::seconds(age_s));
  };
  // The five files are 100, 90, 80, 70 and 60 seconds old. With a retention of 3, only the files
  // ending in 02, 03 and 04 remain.
  for (int i = 0; i < 5; ++i) file("Parlivo-" + s + "-2025010" + std::to_string(i) + ".xlqbackup", 100 - i * 10);
  // These four files do not match the schedule's name pattern: one has no schedule id, one has
  // another id, one is a partial file and one has an upper-case extension. None of them may be
  // deleted.
  file("Parlivo-20250101-000000.xlqbackup", 1000);
  file("Parlivo-other-20250101.xlqbackup", 1000);
  file("Parlivo-" + s + "-x.xlqbackup.partial", 1000);
  file("Parlivo-" + s + "-y.XLQBACKUP", 1000);
  ASSERT_TRUE(DataPortabilityService::apply_retention((dir.path() / "new.xlqbackup").string(), s, 3).ok());
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"Parlivo-" + s + "-20250102.xlqbackup", "Parlivo-" + s + "-20250103.xlqbackup",
                                         "Parlivo-" + s + "-20250104.xlqbackup", "Parlivo-20250101-000000.xlqbackup",
                                         "Parlivo-other-20250101.xlqbackup", "Parlivo-" + s + "-x.xlqbackup.partial",
                                         "Parlivo-" + s + "-y.XLQBACKUP"}));
}

// A pass phrase leaves the secret store once its job can no longer run: after
// the last failed attempt, on cancel, and at start-up for jobs already final.
TEST(PortabilitySecrets, PassPhraseGoesWhenTheJobIsFinal) {
  PortabilityApp app;
  auto secret_of = [&](const ojson& started) {
    auto got = app.secrets->get_secret("backup-passphrase-" + started["recordId"].get<std::string>());
    return std::get<std::optional<std::string>>(got).has_value();
  };
  // The target's folder cannot be created: a file stands in its way.
  write_file(app.dir.path() / "blocker", "x");
  app.dialogs.push(app.dir.path() / "blocker" / "b.xlqbackup");
  // The folder cannot be created, so each attempt fails with an I/O error.
  ojson failing = app.ok("start_data_backup", {{"input", {{"encryptionPassphrase", "a long enough pass phrase"}}}});
  app.run_jobs();
  // After the first failed attempt the job is pending for a retry, and the pass phrase stays
  // stored for it.
  EXPECT_EQ(app.job_status(failing["jobId"]), "pending");  // a retry waits
  EXPECT_TRUE(secret_of(failing));
  for (int i = 0; i < 2; ++i) {
    // Advancing 10 minutes before each pass lets the waiting retry run, so these two passes make
    // the second and third attempts.
    app.clock->advance(600'000);
    app.run_jobs();
  }
  EXPECT_EQ(app.job_status(failing["jobId"]), "failed");
  EXPECT_EQ(app.job_error(failing["jobId"]), "PORTABILITY_IO_FAILED");
  // Once the job has failed for good, its pass phrase is gone.
  EXPECT_FALSE(secret_of(failing));

  app.dialogs.push(app.dir.path() / "c.xlqbackup");
  ojson cancelled = app.ok("start_data_backup", {{"input", {{"encryptionPassphrase", "a long enough pass phrase"}}}});
  // Cancelling through `JobService` removes the pass phrase at once.
  ASSERT_TRUE(jobs::JobService::control(*app.state, {cancelled["jobId"].get<std::string>(), "cancel"}).ok());
  EXPECT_FALSE(secret_of(cancelled));

  app.dialogs.push(app.dir.path() / "d.xlqbackup");
  ojson stranded = app.ok("start_data_backup", {{"input", {{"encryptionPassphrase", "a long enough pass phrase"}}}});
  app.db([&](Connection& c) {
    // This sets the status directly in the database, bypassing the service. The secret therefore
    // stays until `cleanup_at_startup` runs.
    c.execute("UPDATE jobs SET status='failed' WHERE id=?1", stranded["jobId"].get<std::string>());
  });
  EXPECT_TRUE(secret_of(stranded));
  DataPortabilityService::cleanup_at_startup(*app.state);
  EXPECT_FALSE(secret_of(stranded));
}

// The worker's pass turns a due schedule into a backup file in its folder.
TEST(PortabilitySchedules, WorkerWritesTheScheduledBackup) {
  PortabilityApp app;
  const fs::path folder = app.dir.path() / "auto";
  app.dialogs.push(folder);
  ojson s = app.ok("save_backup_schedule",
                   {{"input", {{"frequency", "daily"}, {"destinationPath", ""}, {"retentionCount", 1}, {"isEnabled", true}}}});
  // One day later the daily schedule is due. The worker passes in `run_jobs` both queue its backup
  // and run it.
  app.clock->advance(86'400'000);
  app.run_jobs();
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path().filename().string());
  // With retention 1 and a single run, exactly one file exists, named after the schedule.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rfind("Parlivo-" + s["id"].get<std::string>() + "-", 0), 0u);
  ojson list = app.ok("list_data_backups");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["backupType"], "scheduled");
  EXPECT_EQ(list[0]["status"], "completed");
}
