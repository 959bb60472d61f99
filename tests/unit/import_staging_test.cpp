/*
 * Tests for staging contact imports, by paste through stage_text or by file through stage_file.
 * They cover the delimited reader's parsing, header cleaning, size and row limits, mapping
 * suggestions and file-entry checks. Each case stages into a TestApp and checks the command
 * outcome, the error code and detail text, and the import_sessions and import_rows counts. Every
 * refusal checked here must leave no session behind, and the table cases also require that no rows
 * are stored.
 */
#include <gtest/gtest.h>

#include "import_fixture.h"
#include "infrastructure/import_readers/csv_reader.h"

using namespace import_test;

namespace {

// Builds inputs of exact lengths at the limits, e.g. repeat("x,", 99) + "x" is one row of 100
// cells.
std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Counts every staged session in the app's database, so a refusal can be checked to have stored
// nothing.
int64_t session_count(TestApp& app) { return app.count("SELECT count(*) FROM import_sessions"); }

}  // namespace

// Delimited text through the paste command: the reader's quoting, line ends,
// byte-order mark, blank records and the staging limits, each on a small input.
TEST(ImportStaging, DelimitedTextTable) {
  // A null error means staging must succeed. Empty headers or rows turn those checks off, so the
  // limit cases below only check success.
  struct Case {
    const char* name;
    std::string content;
    const char* error;  // nullptr: staged
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;  // cells of the stored rows, in order
  };
  // Header line c1,…,c100, with 100 distinct names so header cleaning renames none. Appending
  // ",c101" gives the 101-column case.
  const std::string h100 = [] {
    std::string s;
    for (int i = 1; i <= 100; ++i) s += (i > 1 ? "," : "") + std::string("c") + std::to_string(i);
    return s;
  }();
  // The limits are checked in characters, not bytes: the 20,000-character cell is 60,000 bytes of
  // a three-byte character and stages. The last case is "a\n" plus 5,242,879 bytes, i.e. 5,242,881
  // bytes, one over 5 MiB.
  const std::vector<Case> cases = {
      {"quoted comma, doubled quote, line break",
       "Name,Phone\n\"Tan, \"\"Ah\"\"\r\nMing\",+60123456789\n",
       nullptr,
       {"Name", "Phone"},
       {{"Tan, \"Ah\"\r\nMing", "+60123456789"}}},
      {"CR LF, lone CR and BOM",
       "\xEF\xBB\xBFName,Phone\r\nA,1\rB,2\r\n",
       nullptr,
       {"Name", "Phone"},
       {{"A", "1"}, {"B", "2"}}},
      {"empty lines are not records; blank records are not stored",
       "Name,Phone,Email\n\nA,1,\n,,\n  , ,\nB,2,x\n",
       nullptr,
       {"Name", "Phone", "Email"},
       {{"A", "1", ""}, {"B", "2", "x"}}},
      {"cells keep their blanks", "Name,Phone\n  Ali  ,1\n", nullptr, {"Name", "Phone"}, {{"  Ali  ", "1"}}},
      {"header cleaning",
       " Name ,,phone,PHONE,Phone\na,b,c,d,e\n",
       nullptr,
       {"Name", "Column 2", "phone", "PHONE (2)", "Phone (3)"},
       {{"a", "b", "c", "d", "e"}}},
      {"numbered names stay distinct",
       "Phone,Phone,Phone (2)\n1,2,3\n",
       nullptr,
       {"Phone", "Phone (2)", "Phone (2) (2)"},
       {{"1", "2", "3"}}},
      {"first line decides TAB", "a\tb\tc,d\nx\ty\tz,w\n", nullptr, {"a", "b", "c,d"}, {{"x", "y", "z,w"}}},
      {"one TAB and one comma is comma", "a\tb,c\nx\ty,z\n", nullptr, {"a\tb", "c"}, {{"x\ty", "z"}}},
      {"100 columns", h100 + "\n" + repeat("x,", 99) + "x\n", nullptr, {}, {}},
      {"101 columns", h100 + ",c101\n" + repeat("x,", 100) + "x\n", "imports require 1 to 100 columns", {}, {}},
      {"header of 200 characters", std::string("\xEF\xBB\xBF") + repeat("h", 200) + "\nx\n", nullptr, {}, {}},
      {"header of 201 characters", repeat("h", 201) + "\nx\n", "an import header is too long", {}, {}},
      {"cell of 20,000 characters", "a\n" + repeat("\xE4\xB8\xAD", 20000) + "\n", nullptr, {}, {}},
      {"cell of 20,001 characters",
       "a\n" + repeat("x", 20001) + "\n",
       "an import cell is too large or contains invalid text",
       {},
       {}},
      {"NUL in a cell", std::string("a\nx\0y\n", 6), "an import cell is too large or contains invalid text", {}, {}},
      {"ragged row", "a,b\n1,2\n1,2,3\n", "a delimited row could not be read safely", {}, {}},
      {"blank line in a wider file is one field",
       "a,b\n1,2\n   \n",
       "a delimited row could not be read safely",
       {},
       {}},
      {"invalid UTF-8 in a row", "a,b\n1,\xC3\x28\n", "a delimited row could not be read safely", {}, {}},
      {"invalid UTF-8 in the header", "a,\xFF\n1,2\n", "the header row could not be read", {}, {}},
      {"quote never closed", "a,b\n\"1,2\n", "a delimited row could not be read safely", {}, {}},
      {"only a header", "Name,Phone\n", "the import contains no data rows", {}, {}},
      {"only blank rows", "Name,Phone\n,\n , \n", "the import contains no data rows", {}, {}},
      {"nothing but line breaks", "\n\r\n", "imports require 1 to 100 columns", {}, {}},
      {"empty paste", "", "pasted data must be between 1 byte and 5 MB", {}, {}},
      {"paste of 5 MiB + 1",
       "a\n" + std::string(5'242'880 - 1, 'x'),
       "pasted data must be between 1 byte and 5 MB",
       {},
       {}},
  };
  // A fresh TestApp per case keeps the session and row counts of one case from leaking into the
  // next.
  for (const auto& c : cases) {
    TestApp app;
    // Text that is not UTF-8 cannot travel in a JSON argument: it comes from a file.
    bool utf8 = import_readers::is_valid_utf8_text(c.content);
    auto out = utf8 ? stage_text(app, c.content, "Pasted") : stage_file(app, write_file(app, "case.csv", c.content));
    // A refusal must be a ServiceError with code IMPORT_ERROR and the exact detail text. Neither a
    // session nor any row may remain, so staging is all or nothing.
    if (c.error) {
      ASSERT_EQ(out.kind, CommandOutcome::Kind::ServiceError) << c.name << out.value.dump();
      EXPECT_EQ(out.value["code"], "IMPORT_ERROR") << c.name;
      EXPECT_EQ(detail_of(out.value), c.error) << c.name;
      EXPECT_EQ(session_count(app), 0) << c.name;
      EXPECT_EQ(app.count("SELECT count(*) FROM import_rows"), 0) << c.name;
      continue;
    }
    ASSERT_TRUE(out.is_ok()) << c.name << out.value.dump();
    if (!c.headers.empty()) {
      EXPECT_EQ(out.value["headers"], ojson(c.headers)) << c.name;
    }
    if (c.rows.empty()) continue;
    // Stored rows are numbered from 1 after blank records are dropped: in the blank-records case B
    // is the fifth record read but has rowNumber 2.
    auto rows = rows_of(app, out.value["session"]["id"]);
    ASSERT_EQ(rows.size(), c.rows.size()) << c.name;
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i]["rowNumber"], i + 1) << c.name;
      // A row just staged carries status "staged", resolution "skip" and no normalized value.
      EXPECT_EQ(rows[i]["status"], "staged");
      EXPECT_EQ(rows[i]["resolution"], "skip");
      EXPECT_TRUE(rows[i]["normalized"].is_null());
      // Raw cells are keyed by the cleaned header names, e.g. "PHONE (2)", not by the text in the
      // file.
      for (size_t k = 0; k < c.headers.size(); ++k)
        EXPECT_EQ(rows[i]["raw"][c.headers[k]], c.rows[i][k]) << c.name << " row " << i;
    }
    // totalRows equals the count of stored rows, so dropped blank records are not counted.
    EXPECT_EQ(out.value["session"]["totalRows"], c.rows.size()) << c.name;
  }
}

// A NUL in a header is refused at staging with the reason a data cell holding
// one gets, pasted or read from a file; before, the column was staged and then
// no mapping could name it.
TEST(ImportStaging, NulInAHeaderIsRefusedAsInACell) {
  // The length 29 is passed explicitly so the string keeps everything after the embedded NUL;
  // built from the literal alone it would stop at "Na".
  const std::string header_nul("Na\0me,Phone\nAli,+60123456789\n", 29);
  const std::string cell_nul("Name,Phone\nA\0li,+60123456789\n", 29);
  // Both inputs are staged both pasted and from a file, four stagings in all, each in a fresh app.
  for (const std::string& content : {header_nul, cell_nul}) {
    for (bool pasted : {true, false}) {
      TestApp app;
      auto out = pasted ? stage_text(app, content) : stage_file(app, write_file(app, "nul.csv", content));
      const std::string label = std::string(pasted ? "pasted " : "file ") + (&content == &header_nul ? "header" : "cell");
      ASSERT_EQ(out.kind, CommandOutcome::Kind::ServiceError) << label << " " << out.value.dump();
      EXPECT_EQ(out.value["code"], "IMPORT_ERROR") << label;
      EXPECT_EQ(detail_of(out.value), "an import cell is too large or contains invalid text") << label;
      EXPECT_EQ(session_count(app), 0) << label;
    }
  }
}

// The staged session, its stored mapping and the samples answered.
TEST(ImportStaging, SessionSuggestionAndSamples) {
  TestApp app;
  // " Mobile " is padded and "Telephone" follows it; the expected suggestion maps phone to the
  // trimmed "Mobile" only.
  std::string text = "Name, Mobile ,E-mail,Telephone\n";
  // Twelve rows P1 to P12 with phones ending in i % 10. Only ten samples come back, so sample 9 is
  // P10.
  for (int i = 1; i <= 12; ++i) text += "P" + std::to_string(i) + ",+6012345678" + std::to_string(i % 10) + ",,\n";
  auto staged = stage_text(app, text, "Pasted contacts");
  ASSERT_TRUE(staged.is_ok()) << staged.value.dump();
  const auto& v = staged.value;
  EXPECT_EQ(v["suggestedMapping"], ojson({{"display_name", "Name"}, {"phone", "Mobile"}}));
  EXPECT_EQ(v["sampleRows"].size(), 10u);
  EXPECT_EQ(v["sampleRows"][9]["Name"], "P10");
  auto s = v["session"];
  EXPECT_EQ(s["sourceType"], "paste");
  EXPECT_EQ(s["originalFilename"], "Pasted contacts");
  EXPECT_EQ(s["status"], "staged");
  EXPECT_EQ(s["totalRows"], 12);
  // A newly staged session has no job, completion time or country calling code yet.
  EXPECT_TRUE(s["jobId"].is_null() && s["completedAt"].is_null() && s["countryCallingCode"].is_null());
  // The stored mapping_json keeps the cleaned headers, with "Mobile" trimmed, alongside the
  // suggested mapping.
  EXPECT_EQ(app.db([&](Connection& c) {
    return *c.scalar_text("SELECT mapping_json FROM import_sessions WHERE id=?1", s["id"].get<std::string>());
  }),
            R"({"headers":["Name","Mobile","E-mail","Telephone"],"mapping":{"display_name":"Name","phone":"Mobile"}})");
  // Staging without a label stores a null originalFilename.
  auto unlabeled = stage_text(app, "Name,Phone\nA,1\n");
  EXPECT_TRUE(unlabeled.value["session"]["originalFilename"].is_null());
  // Staging alone writes no contact_import audit events.
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type LIKE 'contact_import.%'"), 0);
}

// Mapping suggestions in the words the three interface languages' users
// would write as headers, and the lookup rules (trim, case, leftmost).
TEST(ImportStaging, MappingSuggestions) {
  struct Case {
    std::string header_line;
    ojson expected;
  };
  const Case cases[] = {
      {"First Name,Last Name,Full Name",
       {{"first_name", "First Name"}, {"last_name", "Last Name"}, {"display_name", "Full Name"}}},
      {"  EMAIL ADDRESS  ,Telephone,WhatsApp", {{"phone", "Telephone"}, {"email", "EMAIL ADDRESS"}}},
      {"Title,Job Title", {{"job_title", "Title"}}},
      {"Phone Number,first_name,country_code", {{"country_code", "country_code"}}},
      {"Phone,Phone", {{"phone", "Phone"}}},
      {"Nama,Telefon,E-mel", ojson::object()},                                 // Malay words are not aliases
      {"\xE5\xA7\x93\xE5\x90\x8D,\xE7\x94\xB5\xE8\xAF\x9D", ojson::object()},  // nor Chinese ones
      {"Lifecycle,Consent State,Payment Terms,DOB,Zip Code,Tax ID,Source,Labels,Remarks,Organisation",
       {{"company", "Organisation"},
        {"tags", "Labels"},
        {"note", "Remarks"},
        {"postcode", "Zip Code"},
        {"birthday", "DOB"},
        {"tax_number", "Tax ID"},
        {"lead_source", "Source"},
        {"consent_state", "Consent State"},
        {"payment_terms_days", "Payment Terms"},
        {"lifecycle_state", "Lifecycle"}}},
  };
  // One app serves all cases; each staging creates its own session.
  TestApp app;
  for (const auto& c : cases) {
    // The data row gets as many commas as the header so its column count matches, since ragged
    // rows are refused. Its leading "x" keeps it from being a blank record; e.g. "Title,Job Title"
    // gives "x,".
    std::string row(std::count(c.header_line.begin(), c.header_line.end(), ','), ',');
    auto out = stage_text(app, c.header_line + "\nx" + row + "\n");
    ASSERT_TRUE(out.is_ok()) << c.header_line << out.value.dump();
    EXPECT_EQ(out.value["suggestedMapping"], c.expected) << c.header_line;
  }
}

// The file entry: size bounds, names, extensions and the dialog.
TEST(ImportStaging, FileEntry) {
  TestApp app;
  // With no file chosen the command returns null and stages nothing.
  EXPECT_TRUE(app.ok("stage_contact_import_file").is_null());  // cancelled dialog
  EXPECT_EQ(session_count(app), 0);
  std::string csv = "Name,Phone\nA,+60123456789\n";
  // The extension is matched without regard to case, while sourceType is reported in lower case
  // and the file name is kept as given.
  auto upper = stage_file(app, write_file(app, "Contacts.CSV", csv));
  ASSERT_TRUE(upper.is_ok()) << upper.value.dump();
  EXPECT_EQ(upper.value["session"]["sourceType"], "csv");
  EXPECT_EQ(upper.value["session"]["originalFilename"], "Contacts.CSV");
  // A .txt file is read as tab-separated here, giving the two headers.
  auto txt = stage_file(app, write_file(app, "list.TXT", "Name\tPhone\nA\t1\n"));
  ASSERT_TRUE(txt.is_ok());
  EXPECT_EQ(txt.value["session"]["sourceType"], "txt");
  EXPECT_EQ(txt.value["headers"], ojson({"Name", "Phone"}));

  struct Case {
    std::filesystem::path path;
    const char* code;
    const char* message;
  };
  // A directory with a .csv name passes the extension checks and is refused with the size-bound
  // message.
  std::filesystem::create_directories(app.dir.path() / "folder.csv");
  // Only the missing file expects FILESYSTEM_ERROR. Its empty message makes the loop skip the
  // detail check.
  const Case cases[] = {
      {write_file(app, "empty.csv", ""), "IMPORT_ERROR", "the import file must be between 1 byte and 50 MB"},
      {app.dir.path() / "folder.csv", "IMPORT_ERROR", "the import file must be between 1 byte and 50 MB"},
      {write_file(app, "book.xls", csv), "IMPORT_ERROR",
       "only CSV, tab-separated TXT, and XLSX contact imports are supported"},
      {write_file(app, "book.ods", csv), "IMPORT_ERROR",
       "only CSV, tab-separated TXT, and XLSX contact imports are supported"},
      {write_file(app, "contacts", csv), "IMPORT_ERROR", "the import file requires an extension"},
      {write_file(app, ".csv", csv), "IMPORT_ERROR", "the import file requires an extension"},
      {write_file(app, std::string("bad\xFF.csv"), csv), "IMPORT_ERROR", "the import file name must be valid Unicode"},
      {app.dir.path() / "missing.csv", "FILESYSTEM_ERROR", ""},
      {"relative.csv", "IMPORT_ERROR", "the selected import file is not a readable local file"},
  };
  for (const auto& c : cases) {
    auto out = stage_file(app, c.path);
    ASSERT_EQ(out.kind, CommandOutcome::Kind::ServiceError) << c.path;
    EXPECT_EQ(out.value["code"], c.code) << c.path;
    if (*c.message) {
      EXPECT_EQ(detail_of(out.value), c.message) << c.path;
    }
  }
  // The two sessions are the .CSV and .TXT stagings above; no refused case adds one.
  EXPECT_EQ(session_count(app), 2);
}

// The size bound at its edge: 50 MiB is accepted, one byte more is not.
TEST(ImportStaging, FileSizeBoundary) {
  TestApp app;
  std::string exact = "Name,Phone\n";
  // Reserving one byte past 50 MiB lets the file be built without repeated reallocation.
  exact.reserve(52'428'801);
  // Each filler row is 600 bytes: "a," plus 597 x plus a line break.
  std::string row = "a," + std::string(597, 'x') + "\n";
  while (exact.size() + row.size() <= 52'428'800) exact += row;
  // The last row pads to exactly 52,428,800 bytes. After the 11-byte header and 87,381 filler
  // rows, 189 bytes remain: "a," plus 186 x plus "\n", hence the subtracted 3.
  exact += "a," + std::string(52'428'800 - exact.size() - 3, 'x') + "\n";
  ASSERT_EQ(exact.size(), 52'428'800u);
  auto at_limit = stage_file(app, write_file(app, "exact.csv", exact));
  ASSERT_TRUE(at_limit.is_ok()) << at_limit.value.dump();
  // One more line break makes the file one byte over 50 MiB.
  auto over = stage_file(app, write_file(app, "over.csv", exact + "\n"));
  ASSERT_EQ(over.kind, CommandOutcome::Kind::ServiceError);
  EXPECT_EQ(detail_of(over.value), "the import file must be between 1 byte and 50 MB");
}

// The row limit counts records read, blank ones included, and refuses the
// 100,001st even when it is blank; empty lines do not count.
TEST(ImportStaging, RowLimit) {
  std::string base = "Name,Phone\n";
  base.reserve(2'000'000);
  // Records 1 to 99,999 are data. With the blank record below, exactly 100,000 records are read.
  for (int i = 0; i < 99'999; ++i) base += "a,1\n";
  base += ",\n\n\n";  // the 100,000th record is blank; empty lines are not records
  TestApp app;
  auto ok = stage_text(app, base);
  ASSERT_TRUE(ok.is_ok()) << ok.value.dump();
  // The blank 100,000th record counts toward the limit but is not stored, so 99,999 rows remain.
  EXPECT_EQ(ok.value["session"]["totalRows"], 99'999);
  // A further blank record is the 100,001st read, and it is refused although it holds nothing.
  auto over = stage_text(app, base + ",\n");
  ASSERT_EQ(over.kind, CommandOutcome::Kind::ServiceError);
  EXPECT_EQ(detail_of(over.value), "an import is limited to 100,000 data rows");
  // Only the first staging created a session.
  EXPECT_EQ(session_count(app), 1);
}
