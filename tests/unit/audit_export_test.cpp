/*
 * Exercises the export_audit_events command end to end through TestApp. Audit rows are inserted
 * straight into the table, and a save-dialog answer is queued on app.dialogs before a call. Each
 * test then checks the returned summary, the bytes written and the audit.exported row that a
 * successful export adds about itself. The refusal tests queue an answer even for inputs that
 * fail, because the dialog is answered before the input is checked. The helpers read files back
 * byte for byte, split lines, build the input and count export records.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "audit_rows.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps every byte as written, so the size can be compared with the reported byteSize
// and the final newline can be checked.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// getline yields no empty element after a trailing newline, so "h\nr1\n" gives two lines: the
// header plus one line per row.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

// Builds the object form of the command input with an empty outputPath and maxRows 50000, the top
// of the accepted range. An empty query applies no filter.
ojson input(const std::string& format, ojson query = ojson::object()) {
  return {{"input", {{"query", query}, {"format", format}, {"outputPath", ""}, {"maxRows", 50000}}}};
}

// Only the chosen file is left in the folder.
std::vector<std::string> folder_names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // Sorted so the comparison with an expected list does not depend on the order in which the
  // directory is iterated.
  std::sort(out.begin(), out.end());
  return out;
}

// Only exports that wrote a file add an audit.exported row, so this count shows whether an export
// completed.
int64_t exported_rows(TestApp& app) { return app.count("SELECT count(*) FROM audit_events WHERE event_type = 'audit.exported'"); }

}  // namespace

TEST(AuditExport, CsvHoldsTheRedactedRowsWithFormulaGuard) {
  TestApp app;
  insert_profile(app, "p-1", "Tan, Mei", false);
  // The entity id starts with '-', so the CSV writes it as '-2+3. The profile's name contains a
  // comma and is quoted. Only the format and rowCount keys survive redaction, and the number 12 is
  // written as the string "12".
  insert_audit(app, {"contact.created", "contact", "-2+3", TestApp::kStart + 3,
                     R"({"format":"csv","rowCount":12,"body":"secret text"})", "local_profile", std::string("p-1")});
  // This row's time is the oldest, so it comes last. Its '=' entity id gets the apostrophe prefix.
  insert_audit(app, {"tag.saved", "tag", "=cmd|calc", -5, "{}"});
  // The '@' entity id is prefixed. The =HYPERLINK value sits inside a JSON field that begins with
  // '{', so that field is not prefixed.
  insert_audit(app, {"campaign.finalized", "campaign", "@k", TestApp::kStart + 1, R"j({"action":"=HYPERLINK(1)"})j"});
  // Neither folder exists yet; the export creates both.
  fs::path target = app.dir.path() / "out" / "nested" / "audit.csv";
  app.dialogs.push(target);

  ojson r = app.ok("export_audit_events", input("csv"));
  EXPECT_EQ(r["fileName"], "audit.csv");
  EXPECT_EQ(r["format"], "csv");
  // Three, not four: the export's own audit row is written after the file, so it is not in it.
  EXPECT_EQ(r["rowCount"], 3);
  EXPECT_EQ(r["truncated"], false);
  std::string text = read_file(target);
  EXPECT_EQ(r["byteSize"], text.size());

  auto lines = lines_of(text);
  // One header line and three rows, newest first (kStart+3, kStart+1, -5).
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(lines[0],
            "id,category,event_type,entity_type,entity_id,actor_type,actor_id,actor_name,occurred_at_utc_ms,"
            "metadata_json_redacted");
  // Matched with find because the row begins with its generated id. Quotes inside the JSON field
  // are doubled for CSV.
  EXPECT_NE(lines[1].find(",contact,contact.created,contact,'-2+3,local_profile,p-1,\"Tan, Mei\"," +
                          std::to_string(TestApp::kStart + 3) + ",\"{\"\"format\"\":\"\"csv\"\",\"\"rowCount\"\":\"\"12\"\"}\""),
            std::string::npos)
      << lines[1];
  EXPECT_EQ(lines[1].find("secret"), std::string::npos);
  // A row with no actor id gets the default actor local_user and two empty fields, for actor id
  // and actor name.
  EXPECT_NE(lines[2].find(",'@k,local_user,,," + std::to_string(TestApp::kStart + 1) +
                          ",\"{\"\"action\"\":\"\"=HYPERLINK(1)\"\"}\""),
            std::string::npos)
      << lines[2];
  // A negative time is never guarded; "{}" is written bare.
  EXPECT_NE(lines[3].find(",'=cmd|calc,local_user,,,-5,{}"), std::string::npos) << lines[3];

  // Nothing else, such as a working file, is left beside the export.
  EXPECT_EQ(folder_names(target.parent_path()), std::vector<std::string>{"audit.csv"});
}

// The JSON export is the list_audit_events data for the same query, indented by two spaces and
// with no trailing newline.
TEST(AuditExport, JsonIsThePrettyPrintedListing) {
  TestApp app;
  insert_audit(app, {"contact.created", "contact", "c-1", TestApp::kStart, R"({"count":3,"dryRun":true})"});
  fs::path target = app.dir.path() / "audit.json";
  app.dialogs.push(target);
  ojson r = app.ok("export_audit_events", input("json"));
  EXPECT_EQ(r["rowCount"], 1);
  std::string text = read_file(target);
  // This listing runs after the export, so its newest row is the export's own record. That row is
  // removed before comparing.
  ojson listed = app.ok("list_audit_events", {{"query", ojson::object()}})["data"];
  // The export's own row is newer and was written after the file.
  listed.erase(listed.begin());
  EXPECT_EQ(text, listed.dump(2));
  EXPECT_NE(text.find("\n  {\n    \"id\": "), std::string::npos);
  EXPECT_NE(text.back(), '\n');
  // The number 3 appears as the string "3", and dryRun is dropped by redaction.
  EXPECT_NE(text.find("\"value\": \"3\""), std::string::npos);
  EXPECT_EQ(text.find("dryRun"), std::string::npos);
}

// The two queued answers are used in order: the first by the CSV call, the second by the JSON
// call. No row has category restore.
TEST(AuditExport, EmptyResultStillWritesAndIsRecorded) {
  TestApp app;
  fs::path csv = app.dir.path() / "empty.csv";
  fs::path json = app.dir.path() / "empty.json";
  app.dialogs.push(csv);
  app.dialogs.push(json);
  EXPECT_EQ(app.ok("export_audit_events", input("csv", {{"category", "restore"}}))["rowCount"], 0);
  EXPECT_EQ(app.ok("export_audit_events", input("json", {{"category", "restore"}}))["rowCount"], 0);
  EXPECT_EQ(read_file(csv),
            "id,category,event_type,entity_type,entity_id,actor_type,actor_id,actor_name,occurred_at_utc_ms,"
            "metadata_json_redacted\n");
  EXPECT_EQ(read_file(json), "[]");
  // Both empty exports are still recorded.
  EXPECT_EQ(exported_rows(app), 2);
}

// With the profile context deleted there is no active profile, so the export records itself as
// local_user with a null actor id.
TEST(AuditExport, RecordsItselfWithTheActiveProfile) {
  TestApp app;
  app.db([](Connection& c) { c.exec("DELETE FROM workspace_profile_context"); });
  for (int i = 0; i < 12; ++i) insert_audit(app, {"tag.saved", "tag", "t", TestApp::kStart - 10});
  app.dialogs.push(app.dir.path() / "a.csv");
  app.ok("export_audit_events", input("csv", {{"category", "all"}}));
  auto row = app.db([](Connection& c) {
    auto st = c.prepare(
        "SELECT actor_type, actor_id, entity_type, event_category, summary_json_redacted, occurred_at FROM "
        "audit_events WHERE event_type = 'audit.exported'");
    st.step();
    return std::make_tuple(st.text(0), st.opt_text(1), st.text(2), st.text(3), st.text(4), st.i64(5));
  });
  EXPECT_EQ(std::get<0>(row), "local_user");
  EXPECT_FALSE(std::get<1>(row).has_value());
  EXPECT_EQ(std::get<2>(row), "audit_export");
  EXPECT_EQ(std::get<3>(row), "security");
  // The summary is compact with sorted keys. It holds the query's category, the format, the row
  // count and the truncation flag.
  EXPECT_EQ(std::get<4>(row), R"({"category":"all","format":"csv","rowCount":12,"truncated":false})");
  // The twelve rows are at kStart-10, and the export's record is stamped kStart.
  EXPECT_EQ(std::get<5>(row), TestApp::kStart);

  // Once p-9 is active, the next export's record carries local_profile, p-9 and its display name.
  insert_profile(app, "p-9", "Ravi", true);
  app.dialogs.push(app.dir.path() / "b.csv");
  app.ok("export_audit_events", input("csv"));
  ojson newest = app.ok("list_audit_events", {{"query", {{"eventType", "audit.exported"}}}})["data"][0];
  EXPECT_EQ(newest["actorType"], "local_profile");
  EXPECT_EQ(newest["actorId"], "p-9");
  EXPECT_EQ(newest["actorName"], "Ravi");
}

// Three business rows at kStart, kStart-1 and kStart-2. With maxRows 3 the export is complete;
// with 2 or 1 it is cut and flagged as truncated.
TEST(AuditExport, RowLimitAndTruncation) {
  TestApp app;
  for (int i = 0; i < 3; ++i) insert_audit(app, {"tag.saved", "tag", "t", TestApp::kStart - i});
  struct Case {
    int64_t max_rows;
    int64_t rows;
    bool truncated;
  };
  for (Case c : {Case{3, 3, false}, Case{2, 2, true}, Case{1, 1, true}}) {
    // Each export adds a row of its own; limit the query to the three rows.
    ojson in = input("csv", {{"category", "business"}});
    in["input"]["maxRows"] = c.max_rows;
    app.dialogs.push(app.dir.path() / "limit.csv");
    ojson r = app.ok("export_audit_events", in);
    EXPECT_EQ(r["rowCount"], c.rows) << c.max_rows;
    EXPECT_EQ(r["truncated"], c.truncated) << c.max_rows;
    // The file holds exactly the exported rows plus the header, for example 2 rows give 3 lines.
    EXPECT_EQ(lines_of(read_file(app.dir.path() / "limit.csv")).size(), static_cast<size_t>(c.rows + 1));
  }
  // Without maxRows the limit is 50,000 and the export succeeds.
  app.dialogs.push(app.dir.path() / "default.csv");
  // The object form without a maxRows key.
  ojson no_max = {{"input", {{"query", ojson::object()}, {"format", "csv"}, {"outputPath", ""}}}};
  EXPECT_EQ(app.ok("export_audit_events", no_max)["truncated"], false);
}

// Every case queues a path and is still refused after the dialog. The checks cover: a row limit
// outside 1 to 50000; a format other than exactly csv or json; a path that is relative, lacks a
// name or extension, or whose extension differs from the format; a bad page; a bad category.
TEST(AuditExport, RefusalsComeAfterTheDialogAndWriteNothing) {
  TestApp app;
  fs::path dir = app.dir.path() / "refused";
  struct Case {
    ojson args;
    fs::path chosen;
    const char* message;
  };
  // Copies the input and replaces one key in it.
  auto with = [](ojson in, const char* key, ojson v) {
    in["input"][key] = std::move(v);
    return in;
  };
  const std::vector<Case> cases = {
      {with(input("csv"), "maxRows", 0), dir / "a.csv", "audit export row limit must be between 1 and 50000"},
      {with(input("csv"), "maxRows", 50001), dir / "a.csv", "audit export row limit must be between 1 and 50000"},
      {input("CSV"), dir / "a.csv", "unsupported audit export format"},
      {input("xml"), dir / "a.xml", "unsupported audit export format"},
      {input("csv"), fs::path("relative/a.csv"), "selected audit export path is invalid"},
      {input("csv"), dir / "noextension", "selected audit export path is invalid"},
      {input("csv"), dir / ".csv", "selected audit export path is invalid"},
      {input("json"), dir / "a.csv", "selected audit export path is invalid"},
      {input("csv", {{"page", 0}}), dir / "a.csv", "invalid audit page"},
      {input("csv", {{"category", "Contact"}}), dir / "a.csv", "unsupported audit category"},
  };
  for (const Case& c : cases) {
    app.dialogs.push(c.chosen);
    ojson e = app.err("export_audit_events", c.args);
    EXPECT_EQ(e.value("detailSafe", ""), c.message) << c.args.dump() << " " << c.chosen;
  }
  // No refused case created the folder, wrote a file or added an export record.
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(exported_rows(app), 0);
}

TEST(AuditExport, CancelledDialogAnswersNull) {
  TestApp app;
  app.dialogs.push(std::nullopt);
  ojson r = app.ok("export_audit_events", input("csv"));
  // A cancelled dialog succeeds with null and records nothing.
  EXPECT_TRUE(r.is_null());
  EXPECT_EQ(exported_rows(app), 0);
  // An unknown format still shows the dialog first.
  EXPECT_TRUE(app.ok("export_audit_events", input("xml")).is_null());
}

// The extension is compared without regard to case, and the chosen name is reported as given. The
// old content is replaced by the export.
TEST(AuditExport, UpperCaseExtensionIsKeptAndAnExistingFileReplaced) {
  TestApp app;
  insert_audit(app, {"tag.saved", "tag", "t", TestApp::kStart - 1});
  fs::path target = app.dir.path() / "Audit.CSV";
  { std::ofstream(target) << "old content"; }
  app.dialogs.push(target);
  ojson r = app.ok("export_audit_events", input("csv"));
  EXPECT_EQ(r["fileName"], "Audit.CSV");
  EXPECT_EQ(read_file(target).rfind("id,category,", 0), 0u);
  // The folder holds only Audit.CSV besides the cache and data entries already in the app folder.
  EXPECT_EQ(folder_names(app.dir.path()), (std::vector<std::string>{"Audit.CSV", "cache", "data"}));
}

TEST(AuditExport, FailedWriteLeavesNoPartialAndNoRecord) {
  TestApp app;
  // Text that is not UTF-8 cannot be encoded as JSON.
  insert_audit(app, {"tag.saved", "tag", std::string("bad\xFF\xFEid"), TestApp::kStart - 1});
  fs::path target = app.dir.path() / "out" / "audit.json";
  fs::create_directories(target.parent_path());
  { std::ofstream(target) << "previous export"; }
  app.dialogs.push(target);
  ojson e = app.err("export_audit_events", input("json"));
  EXPECT_EQ(e["code"], "INTERNAL_ERROR");
  // The failed export left no working file, kept the previous export's bytes and added no record.
  EXPECT_EQ(folder_names(target.parent_path()), std::vector<std::string>{"audit.json"});
  EXPECT_EQ(read_file(target), "previous export");
  EXPECT_EQ(exported_rows(app), 0);
}

// A leftover file with the target name plus .partial is gone after the export, and the target
// holds the CSV.
TEST(AuditExport, StaleOldPartialIsOverwritten) {
  TestApp app;
  fs::path target = app.dir.path() / "audit.csv";
  { std::ofstream(app.dir.path() / "audit.csv.partial") << "left by a crash"; }
  app.dialogs.push(target);
  app.ok("export_audit_events", input("csv"));
  EXPECT_FALSE(fs::exists(app.dir.path() / "audit.csv.partial"));
  EXPECT_EQ(read_file(target).rfind("id,", 0), 0u);
}

TEST(AuditExport, ArrayFormOfTheInputIsRead) {
  TestApp app;
  app.dialogs.push(app.dir.path() / "arr.json");
  // The positional input form is [query, format, outputPath, maxRows], and the query here is
  // itself in positional form.
  ojson r = app.ok("export_audit_events", {{"input", ojson::array({ojson::array({"security"}), "json", "", 10})}});
  EXPECT_EQ(r["format"], "json");
  // plain returns the raw error text; the missing key is named in it.
  EXPECT_NE(app.plain("export_audit_events", {{"input", {{"query", ojson::object()}, {"outputPath", ""}}}})
                .find("missing field `format`"),
            std::string::npos);
}

namespace {
// Records what the save dialog was asked to show, then cancels.
struct RecordingDialogs final : DialogPort {
  // Hold the name and filter from the last save_file call.
  std::string suggested;
  DialogFilter filter;
  // The open and folder dialogs cancel without recording anything.
  std::optional<fs::path> open_file(const DialogFilter&) override { return std::nullopt; }
  std::optional<fs::path> save_file(const std::string& name, const DialogFilter& f) override {
    suggested = name;
    filter = f;
    return std::nullopt;
  }
  std::optional<fs::path> pick_folder() override { return std::nullopt; }
};
}  // namespace

// Uses its own dialog port instead of the TestApp queue. The suggested name carries a timestamp
// and the format's extension, and the filter offers only that extension.
TEST(AuditExport, SaveDialogSuggestsATimestampedNameAndOneFilter) {
  TestApp app;
  RecordingDialogs dialogs;
  CommandContext ctx{*app.state, ShellServices{&dialogs, nullptr}, nullptr};
  Invoke inv;
  inv.command = "export_audit_events";
  inv.args = input("json");
  // The recorder cancels, so the command succeeds with null.
  CommandOutcome out = invoke_command(ctx, inv);
  EXPECT_TRUE(out.is_ok());
  EXPECT_TRUE(out.value.is_null());
  EXPECT_EQ(dialogs.suggested, "Parlivo-audit-20251206-054640.json");
  EXPECT_EQ(dialogs.filter.name, "Redacted audit export");
  EXPECT_EQ(dialogs.filter.extensions, std::vector<std::string>{"json"});
}
