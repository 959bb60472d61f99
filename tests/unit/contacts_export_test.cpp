/*
 * Exercises the contact export and import-template commands end to end through the fixture's
 * TestApp. Each test queues a destination on app.dialogs, calls the command, and reads the written
 * file back as raw bytes. The first three bytes are checked as a UTF-8 byte order mark and
 * skipped, and lines splits the rest on CRLF so rows can be compared exactly. An empty dialog
 * queue answers as a cancelled save, so a path is pushed before every call that should write or
 * fail on its destination.
 */
#include <fstream>
#include <sstream>

#include "contacts_fixture.h"

namespace {

class ContactExportTest : public ContactsTest {
 protected:
  // Paths under app.dir are absolute, so they pass the local-path check that the bare relative
  // paths pushed later fail.
  std::filesystem::path target(const std::string& name) { return app.dir.path() / name; }
  static std::string read(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // Splits only on "\r\n", and text after the last CRLF is dropped, so a final row counts only if
  // the file ends with CRLF; a bare "\n" inside a quoted cell stays in its row. Example:
  // "h\r\nr\r\n" gives {"h", "r"}.
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    // pos is assigned in the loop condition before any use, and start moves two past each CRLF.
    for (size_t pos; (pos = text.find("\r\n", start)) != std::string::npos; start = pos + 2)
      out.push_back(text.substr(start, pos - start));
    return out;
  }
  // Overrides replace whole top-level keys of the input, so a "query" override replaces the entire
  // default query. Page 7 of size 3 lies past a one-row result, yet the first test still exports
  // that row, so a query export is not cut by these paging values.
  ojson export_args(const ojson& overrides = ojson::object()) {
    ojson in = {{"query", {{"page", 7}, {"pageSize", 3}}}};
    for (auto it = overrides.begin(); it != overrides.end(); ++it) in[it.key()] = it.value();
    return {{"input", in}};
  }
};

// The 26 fixed columns, quoted, in export order; custom columns follow with a "custom:" prefix,
// which is why the template test counts 26 + 2 = 28 cells.
constexpr const char* kHeader =
    "\"first_name\",\"last_name\",\"display_name\",\"display_name_custom\",\"email\",\"phone\",\"address\","
    "\"postcode\",\"country_name\",\"country_code\",\"company\",\"job_title\",\"birthday\",\"language_name\","
    "\"language_code\",\"currency_code\",\"tax_number\",\"lead_source\",\"consent_state\",\"notes\",\"contact_type\","
    "\"telegram_username\",\"telegram_user_id\",\"payment_terms_days\",\"is_incomplete\",\"lifecycle_state\"";

TEST_F(ContactExportTest, WritesTheLayoutWithEscapingAndCustomColumns) {
  // Custom columns follow sortOrder 1, 2, 3; the field with sortOrder 4 is deactivated below and
  // gets no column.
  std::string multi = field("tags", "multi_select", {"a", "b"}, 1)["id"];
  std::string num = field("score", "number", ojson::array(), 2)["id"];
  field("vip", "boolean", ojson::array(), 3);
  std::string hidden = field("hidden", "text", ojson::array(), 4)["id"];
  app.ok("deactivate_contact_custom_field", action(hidden));
  // Chosen to hit escaping: a leading '=' and '-', an embedded quote, and a newline inside a cell.
  make(1, {{"firstName", "=SUM(A1)"}, {"lastName", "Sa\"id"}, {"company", "-minus"}, {"notes", "line1\nline2"},
           {"customFields", {{{"fieldDefinitionId", multi}, {"value", {"a", "b"}}},
                             {{"fieldDefinitionId", num}, {"value", 3}}}}});
  app.dialogs.push(target("out.csv"));
  ojson r = app.ok("export_contacts", export_args());
  EXPECT_EQ(r, ojson({{"fileName", "out.csv"}, {"rows", 1}, {"cancelled", false}}));
  std::string text = read(target("out.csv"));
  ASSERT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  auto rows = lines(text.substr(3));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], std::string(kHeader) + ",\"custom:tags\",\"custom:score\",\"custom:vip\"");
  // Traced: "=SUM(A1)" and the display name built from it gain a leading apostrophe; the quote in
  // Sa"id is doubled; make(1) gives phone +6011 followed by 10000001, exported as '+601110000001;
  // MYR, Manual entry and unknown come from defaults; the multi-select joins as "a | b", the
  // number prints as "3", and the unset boolean is "".
  EXPECT_EQ(rows[1],
            "\"'=SUM(A1)\",\"Sa\"\"id\",\"'=SUM(A1) Sa\"\"id\",\"false\",\"\",\"'+601110000001\",\"\",\"\",\"\",\"\","
            "\"'-minus\",\"\",\"\",\"\",\"\",\"MYR\",\"\",\"Manual entry\",\"unknown\",\"line1\nline2\",\"\",\"\",\"\","
            "\"\",\"false\",\"active\",\"a | b\",\"3\",\"\"");
}

TEST_F(ContactExportTest, TabSeparatedSelectionAndQueryModes) {
  std::string a = make(1, {{"firstName", "Alpha"}});
  std::string t = make(2, {{"firstName", "Trashed"}});
  app.ok("trash_contact", action(t));
  app.dialogs.push(target("sel.txt"));
  // Selection mode exports the trashed contact too; {t, a, t} yields 2 rows, in first-seen order,
  // tab-separated for txt.
  EXPECT_EQ(app.ok("export_contacts", export_args({{"contactIds", {t, a, t}}, {"format", "txt"}}))["rows"], 2);
  auto rows = lines(read(target("sel.txt")).substr(3));
  ASSERT_EQ(rows.size(), 3u);
  // "Lee" is the fixture's default last name, and the third cell is the display name starting with
  // T.
  EXPECT_EQ(rows[1].substr(0, 18), "\"Trashed\"\t\"Lee\"\t\"T");
  EXPECT_EQ(rows[2].substr(0, 8), "\"Alpha\"\t");

  app.dialogs.push(target("trash.csv"));
  ojson trash = export_args();
  // Query mode defaults to the active view, so the trashed contact is found only by asking for
  // "deleted".
  trash["input"]["query"]["lifecycleState"] = "deleted";
  EXPECT_EQ(app.ok("export_contacts", trash)["rows"], 1);

  app.dialogs.push(target("missing.csv"));
  // One unknown id fails the whole selection even though a exists.
  EXPECT_EQ(app.err("export_contacts", export_args({{"contactIds", {a, "nobody"}}}))["code"], "NOT_FOUND");
  // Nothing is left at the path: a failed export never leaves a file cut short.
  EXPECT_FALSE(std::filesystem::exists(target("missing.csv")));
  // No sibling with the .partial suffix survives the failure either.
  EXPECT_FALSE(std::filesystem::exists(target("missing.csv.partial")));
}

// Rows are inserted directly with created_at and updated_at equal to i, so c1249 is newest and
// c1000 oldest in the default order.
TEST_F(ContactExportTest, QueryExportPagesThroughEveryMatch) {
  app.db([](Connection& c) {
    Transaction tx(c);
    for (int i = 0; i < 250; ++i) {
      std::string id = "c" + std::to_string(1000 + i);
      // ?1 fills id, last_name and display_name; ?2 fills both timestamps.
      c.execute("INSERT INTO contacts(id, workspace_id, first_name, last_name, display_name, created_at, updated_at, "
                "source_id) VALUES (?1, 'local', 'N', ?1, ?1, ?2, ?2, 'source-manual')",
                id, i);
    }
    tx.commit();
  });
  app.dialogs.push(target("all.csv"));
  EXPECT_EQ(app.ok("export_contacts", export_args())["rows"], 250);
  auto rows = lines(read(target("all.csv")).substr(3));
  // All 250 matches plus the header, despite the page size of 3 in export_args.
  ASSERT_EQ(rows.size(), 251u);
  EXPECT_NE(rows[1].find("c1249"), std::string::npos);
  EXPECT_NE(rows[250].find("c1000"), std::string::npos);
}

TEST_F(ContactExportTest, RefusalsAndTheCancelledDialog) {
  std::string a = make(1);
  // 501 copies of one id are refused, so the limit counts entries, not distinct contacts.
  std::vector<std::string> ids501(501, a);
  app.dialogs.push(target("x.csv"));
  EXPECT_EQ(app.err("export_contacts", export_args({{"contactIds", ids501}}))["detailSafe"],
            "selected contact export is limited to 500 records");
  app.dialogs.push(target("y.csv"));
  // Format names are case-sensitive: "TXT" is refused.
  EXPECT_EQ(app.err("export_contacts", export_args({{"format", "TXT"}}))["detailSafe"],
            "contact export format must be csv or txt");
  app.dialogs.push(target("z.csv"));
  ojson bad_query = export_args();
  bad_query["input"]["query"]["sort"] = "nope";
  EXPECT_EQ(app.err("export_contacts", bad_query)["detailSafe"], "invalid contact sort");
  // Refused exports write nothing. Each refused call still takes its pushed path, since the next
  // call finds the queue empty.
  EXPECT_FALSE(std::filesystem::exists(target("x.csv")));
  EXPECT_FALSE(std::filesystem::exists(target("y.csv")));

  // An empty dialog queue answers as cancelled.
  ojson cancelled = app.ok("export_contacts", export_args({{"format", "txt"}}));
  // A cancelled export writes nothing, reports 0 rows and a default name whose extension follows
  // the requested format.
  EXPECT_EQ(cancelled, ojson({{"fileName", "parlivo-contacts-20251206.txt"}, {"rows", 0}, {"cancelled", true}}));
  EXPECT_EQ(app.ok("export_contacts", export_args())["fileName"], "parlivo-contacts-20251206.csv");
  app.dialogs.push(std::filesystem::path("relative.csv"));
  EXPECT_EQ(app.err("export_contacts", export_args())["detailSafe"],
            "the selected export destination is not a writable local path");
  // A missing parent directory fails as a filesystem error rather than a path refusal.
  app.dialogs.push(target("no-such-dir") / "f.csv");
  EXPECT_EQ(app.err("export_contacts", export_args())["code"], "FILESYSTEM_ERROR");
  // Input with an empty id list and no query is rejected with a message naming the query field.
  EXPECT_NE(app.plain("export_contacts", {{"input", {{"contactIds", ojson::array()}}}}).find("query"),
            std::string::npos);
}

TEST_F(ContactExportTest, ImportTemplate) {
  field("score", "number", ojson::array(), 1);
  field("vip", "boolean", ojson::array(), 2);
  app.dialogs.push(target("template.txt"));
  ojson r = app.ok("download_contact_import_template", {{"format", "txt"}});
  EXPECT_EQ(r, ojson({{"fileName", "template.txt"}, {"rows", 1}, {"cancelled", false}}));
  auto rows = lines(read(target("template.txt")).substr(3));
  ASSERT_EQ(rows.size(), 2u);
  auto cells = [](const std::string& row) { return std::count(row.begin(), row.end(), '\t') + 1; };
  // Both rows have 28 cells: 26 fixed columns plus the two custom fields. A tab inside a quoted
  // cell would overcount; the sample has none.
  EXPECT_EQ(cells(rows[0]), 28);
  EXPECT_EQ(cells(rows[1]), 28);
  EXPECT_EQ(rows[1].substr(0, 50), "\"Sample\"\t\"Contact\"\t\"Sample Contact\"\t\"false\"\t\"sampl");
  // The sample phone gets the same leading apostrophe as exported phones.
  EXPECT_NE(rows[1].find("\"'+60123456789\""), std::string::npos);
  // Ends with payment terms 30, not incomplete, active, then one empty cell per custom field.
  EXPECT_TRUE(rows[1].ends_with("\t\"\"\t\"\"\t\"30\"\t\"false\"\t\"active\"\t\"\"\t\"\"")) << rows[1];

  // "TXT" with an empty queue answers as cancelled with a .csv default name rather than as a
  // format error.
  EXPECT_EQ(app.ok("download_contact_import_template", {{"format", "TXT"}}),
            ojson({{"fileName", "parlivo-contact-import-template.csv"}, {"rows", 0}, {"cancelled", true}}));
  app.dialogs.push(target("t.csv"));
  EXPECT_EQ(app.err("download_contact_import_template", {{"format", "tsv"}})["detailSafe"],
            "contact template format must be csv or txt");
  app.dialogs.push(std::filesystem::path("rel.csv"));
  EXPECT_EQ(app.err("download_contact_import_template", {{"format", "csv"}})["detailSafe"],
            "the selected template destination is not writable");
}

}  // namespace
