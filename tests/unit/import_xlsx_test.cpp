/*
 * Checks how the XLSX import reader turns workbooks into staged import rows. Each test builds a
 * workbook in one of three ways: with libxlsxwriter, from a checked-in fixture, or as hand-written
 * SpreadsheetML zipped by zip_of. The workbook then goes through stage_file on a TestApp, or
 * straight to read_first_sheet_from_memory or number_text. Staged results are compared by header
 * list, suggested mapping and the raw row maps read back through rows_of. Direct reads are
 * compared by grid rows, column numbers and error codes. kBook and kRels describe a one-sheet
 * workbook whose sheet lives at xl/worksheets/sheet1.xml.
 */
#include <gtest/gtest.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <functional>

#include "import_fixture.h"
#include "infrastructure/import_readers/xlsx_reader.h"
#include "xlsx_fixture.h"

using namespace import_test;
using xlsx_test::zip_of;

namespace {

// Writes a workbook with libxlsxwriter; `fill` writes the sheets.
std::filesystem::path workbook(TestApp& app, const std::string& name, const std::function<void(lxw_workbook*)>& fill) {
  auto path = app.dir.path() / name;
  // libxlsxwriter writes the file only when workbook_close runs, so fill must add every sheet and
  // cell before that call. A close error fails the test, but the path is still returned.
  lxw_workbook* wb = workbook_new(path.c_str());
  fill(wb);
  EXPECT_EQ(workbook_close(wb), LXW_NO_ERROR);
  return path;
}

// Row objects compare as maps: their member order is not part of the result.
nlohmann::json as_map(const ojson& v) { return nlohmann::json::parse(v.dump()); }

// Reads the stored rows of the session that staging created, using the session id from the staged
// result.
ojson staged_rows(TestApp& app, const ojson& staged) { return rows_of(app, staged["session"]["id"]); }

std::filesystem::path fixture(const char* name) { return std::filesystem::path(PARLIVO_TEST_FIXTURES) / name; }

// Relationship rId1 points at worksheets/sheet1.xml, which is the target that kBook's single sheet
// names through r:id.
const std::string kRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)";
const std::string kBook =
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)";

}  // namespace

// Cell texts by type, a hidden first sheet, the used range and blank rows.
TEST(ImportXlsx, CellsFromLibxlsxwriter) {
  TestApp app;
  // The first sheet is hidden and the second is active, yet every expectation below comes from the
  // first sheet. So the reader takes the first sheet in workbook order whatever its visibility.
  auto path = workbook(app, "written.xlsx", [](lxw_workbook* wb) {
    lxw_worksheet* hidden = workbook_add_worksheet(wb, "First");
    lxw_worksheet* visible = workbook_add_worksheet(wb, "Second");
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy-mm-dd");
    // Values start at C4: row 4 is the header row, column C the first column.
    worksheet_write_string(hidden, 3, 2, "Name", nullptr);
    worksheet_write_string(hidden, 3, 3, "Phone", nullptr);
    worksheet_write_number(hidden, 3, 4, 2024, nullptr);
    worksheet_write_string(hidden, 3, 5, "Active", nullptr);
    worksheet_write_string(hidden, 4, 2, "Ana", nullptr);
    // A large whole number, expected back as plain digits with no exponent.
    worksheet_write_number(hidden, 4, 3, 60123456789, nullptr);
    lxw_datetime day = {2024, 1, 1, 0, 0, 0};
    // A date-formatted number stages as its calendar date. The header cell above it is the number
    // 2024 without that format, so it stages as the text 2024.
    worksheet_write_datetime(hidden, 4, 4, &day, date);
    worksheet_write_boolean(hidden, 4, 5, 0, nullptr);
    // Row 6 empty, row 7 with a fraction and a time of day.
    worksheet_write_string(hidden, 6, 2, "  Ben  ", nullptr);
    worksheet_write_number(hidden, 6, 3, 0.1, nullptr);
    lxw_datetime noon = {2024, 1, 1, 12, 0, 0};
    // Noon on the same day still stages as 2024-01-01, because the time of day is dropped from a
    // date-formatted number.
    worksheet_write_datetime(hidden, 6, 4, &noon, date);
    worksheet_write_string(visible, 0, 0, "Other", nullptr);
    worksheet_write_string(visible, 1, 0, "x", nullptr);
    worksheet_activate(visible);
    worksheet_hide(hidden);
  });
  auto staged = stage_file(app, path);
  ASSERT_TRUE(staged.is_ok()) << staged.value.dump();
  EXPECT_EQ(staged.value["session"]["sourceType"], "xlsx");
  EXPECT_EQ(staged.value["session"]["originalFilename"], "written.xlsx");
  EXPECT_EQ(staged.value["headers"], ojson({"Name", "Phone", "2024", "Active"}));
  // Only Name and Phone are matched to fields; the 2024 and Active headers get no suggestion.
  EXPECT_EQ(staged.value["suggestedMapping"], ojson({{"display_name", "Name"}, {"phone", "Phone"}}));
  auto rows = staged_rows(app, staged.value);
  // There are two data rows: the header row and the empty sheet row are not counted, and the
  // second sheet's cells never appear.
  ASSERT_EQ(rows.size(), 2u);
  // The boolean written as 0 stages as the text false, and every value, numbers included, is a
  // string.
  EXPECT_EQ(as_map(rows[0]["raw"]),
            nlohmann::json({{"Name", "Ana"}, {"Phone", "60123456789"}, {"2024", "2024-01-01"}, {"Active", "false"}}));
  EXPECT_EQ(rows[1]["rowNumber"], 2);
  // Leading and trailing spaces survive. F7 was never written, and it stages as an empty string
  // rather than being left out of the map.
  EXPECT_EQ(as_map(rows[1]["raw"]),
            nlohmann::json({{"Name", "  Ben  "}, {"Phone", "0.1"}, {"2024", "2024-01-01"}, {"Active", ""}}));
}

// A workbook as a common spreadsheet program writes it.
TEST(ImportXlsx, SpreadsheetProgramFixture) {
  TestApp app;
  // Expected texts include an error value, #N/A, kept as written, and cells missing from a row
  // staged as empty strings.
  auto staged = stage_file(app, fixture("contacts-spreadsheet.xlsx"));
  ASSERT_TRUE(staged.is_ok()) << staged.value.dump();
  EXPECT_EQ(staged.value["headers"], ojson({"Name", "Phone", "Birthday", "Tags", "2024"}));
  auto rows = staged_rows(app, staged.value);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(as_map(rows[0]["raw"]), nlohmann::json({{"Name", "Siti Aminah"},
                                                    {"Phone", "60123456789"},
                                                    {"Birthday", "2024-01-01"},
                                                    {"Tags", "vip;kl"},
                                                    {"2024", "true"}}));
  EXPECT_EQ(as_map(rows[1]["raw"]), nlohmann::json({{"Name", "\xE9\x99\x88\xE5\xA4\xA7\xE6\x96\x87"},
                                                    {"Phone", "+60 12-345 6789"},
                                                    {"Birthday", "2024-01-01"},
                                                    {"Tags", ""},
                                                    {"2024", "#N/A"}}));
  EXPECT_EQ(
      as_map(rows[2]["raw"]),
      nlohmann::json(
          {{"Name", "Inline Person"}, {"Phone", "+60198765432"}, {"Birthday", ""}, {"Tags", ""}, {"2024", "0.1"}}));
}

TEST(ImportXlsx, RefusedWorkbooks) {
  TestApp app;
  // Wraps row XML in a minimal one-sheet workbook with no shared strings part, so each sheet case
  // differs from a readable workbook only in its sheet data.
  auto ws = [&](const std::string& data) {
    return zip_of({{"xl/workbook.xml", kBook},
                   {"xl/_rels/workbook.xml.rels", kRels},
                   {"xl/worksheets/sheet1.xml",
                    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
                        data + "</sheetData></worksheet>"}});
  };
  struct Case {
    std::string name;
    std::string bytes;
    const char* message;
  };
  // Archive, workbook and sheet failures each have their own message. Sheet XML that does not
  // close, a shared string index with no shared strings part, and a DOCTYPE all report the sheet
  // as unreadable.
  std::vector<Case> cases = {
      {"not-a-zip.xlsx", "hello", "the XLSX workbook could not be opened"},
      {"no-workbook.xlsx", zip_of({{"a.txt", "x"}}), "the XLSX workbook could not be opened"},
      {"no-sheets.xlsx",
       zip_of(
           {{"xl/workbook.xml",
             R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheets/></workbook>)"}}),
       "the workbook has no worksheets"},
      {"missing-sheet.xlsx", zip_of({{"xl/workbook.xml", kBook}, {"xl/_rels/workbook.xml.rels", kRels}}),
       "the first worksheet could not be read"},
      {"broken-sheet.xlsx", ws("<row><c r=\"A1\"><v>1</v></c>"), "the first worksheet could not be read"},
      {"bad-shared-string.xlsx", ws("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c></row>"),
       "the first worksheet could not be read"},
      {"doctype.xlsx",
       zip_of({{"xl/workbook.xml", kBook},
               {"xl/_rels/workbook.xml.rels", kRels},
               {"xl/worksheets/sheet1.xml", "<!DOCTYPE worksheet [<!ENTITY a \"aaaaaaaaaa\">]><worksheet><sheetData>"
                                            "<row><c t=\"inlineStr\"><is><t>&a;</t></is></c></row>"
                                            "</sheetData></worksheet>"}}),
       "the first worksheet could not be read"},
      {"empty.xlsx", ws(""), "the worksheet has no header row"},
      {"one-cell.xlsx",
       ws("<row r=\"1\"><c r=\"A1\" "
          "t=\"inlineStr\"><is><t>Name</t></is></c></row>"),
       "the import contains no data rows"},
      {"wide.xlsx",
       ws("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c "
          "r=\"CW1\"><v>1</v></c></row><row r=\"2\"><c "
          "r=\"A2\"><v>1</v></c></row>"),
       "imports require 1 to 100 columns"},
      {"tall.xlsx",
       ws("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"100002\"><c "
          "r=\"A100002\"><v>1</v></c></row>"),
       "an import is limited to 100,000 data rows"},
      {"long-header.xlsx",
       ws("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + std::string(201, 'h') + "</t></is></c></row>"),
       "an import header is too long"},
  };
  // Column CW is column 101 (3 × 26 + 23), one past the column limit. Row 100002 under a header in
  // row 1 spans 100,001 data rows by row number, one past the row limit.
  for (const auto& c : cases) {
    auto out = stage_file(app, write_file(app, c.name, c.bytes));
    // Every case must end as a service error, not a success, before its detail is compared.
    ASSERT_EQ(out.kind, CommandOutcome::Kind::ServiceError) << c.name << out.value.dump();
    EXPECT_EQ(detail_of(out.value), c.message) << c.name;
  }
  // The 100 columns wide and 100,001 rows tall edges are accepted.
  auto edge = stage_file(app, write_file(app, "edge.xlsx",
                                         ws("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c "
                                            "r=\"CV1\"><v>1</v></c></row>"
                                            "<row r=\"100001\"><c r=\"A100001\"><v>1</v></c></row>")));
  // CV is column 100, and row 100001 spans exactly 100,000 data rows, so both limits are
  // inclusive.
  ASSERT_TRUE(edge.is_ok()) << edge.value.dump();
  // The header holds all 100 columns even though only A1 and CV1 have values.
  EXPECT_EQ(edge.value["headers"].size(), 100u);
  // totalRows counts the one row that has cells, not the row-number span the limit checked.
  EXPECT_EQ(edge.value["session"]["totalRows"], 1);
  // Only the accepted edge workbook created a session; none of the refused files left one behind.
  EXPECT_EQ(app.count("SELECT count(*) FROM import_sessions"), 1);
}

// The sheet is read as it is inflated, one row at a time: rows that span the
// reader's chunks, prefixed names, comments and CDATA, a '>' inside an
// attribute value, and rows written twice or out of order all read as the
// whole sheet says; an unclosed sheet is refused.
TEST(ImportXlsx, SheetReadRowByRow) {
  // The commented-out si is not counted. So index 0 is "zero", and index 1 is the rich string
  // whose two runs join to "one".
  std::string shared =
      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>zero</t></si>)"
      R"(<!-- <si><t>not a string</t></si> --><si><r><t>o</t></r><r><t>ne</t></r></si></sst>)";
  // 100 << 10 is 102,400 bytes, placed inside row 1 and again between rows.
  std::string pad(100 << 10, ' ');  // more than one chunk of inflated bytes between rows
  // Row 1 has a '>' inside an attribute, a shared string and a CDATA inline string. Row 3 is
  // written twice, around row 2, with A3 set three times. Row 4 has no cells.
  std::string rows = "<x:row r=\"1\" note=\"a>b\"><x:c r=\"A1\" t=\"s\"><x:v>1</x:v></x:c>" + pad +
                     "<x:c r=\"B1\" t=\"inlineStr\"><x:is><x:t><![CDATA[<i>&amp;</i>]]></x:t></x:is></x:c></x:row>" +
                     "<!-- </x:sheetData> -->" + pad +
                     "<x:row r=\"3\"><x:c r=\"A3\"><x:v>3</x:v></x:c><x:c r=\"A3\"><x:v>4</x:v></x:c></x:row>"
                     "<x:row r=\"2\"><x:c r=\"B2\" t=\"s\"><x:v>0</x:v></x:c></x:row>"
                     "<x:row r=\"3\"><x:c r=\"B3\"><x:v>5</x:v></x:c><x:c r=\"A3\"><x:v>6</x:v></x:c></x:row>"
                     "<x:row r=\"4\"/>";
  auto book = [&](const std::string& sheet_tail) {
    const std::string rels =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
        R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>)";
    return zip_of({{"xl/workbook.xml", kBook},
                   {"xl/_rels/workbook.xml.rels", rels},
                   {"xl/sharedStrings.xml", shared},
                   {"xl/worksheets/sheet1.xml",
                    R"(<?xml version="1.0"?><x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>)" +
                        rows + sheet_tail}});
  };
  std::string bytes = book("</x:sheetData></x:worksheet>");
  // Read directly with the default limits, so the grid can be checked without staging.
  auto read = import_readers::read_first_sheet_from_memory(bytes.data(), bytes.size());
  ASSERT_EQ(read.error, import_readers::XlsxError::None);
  std::vector<std::vector<std::pair<uint32_t, std::string>>> got;
  // col(i) is the 1-based column number of the i-th stored cell, and cell(i) is its text.
  for (const auto& r : read.grid.rows) {
    got.emplace_back();
    for (size_t i = 0; i < r.size(); ++i) got.back().emplace_back(r.col(i), std::string(r.cell(i)));
  }
  using Row = std::vector<std::pair<uint32_t, std::string>>;
  // Rows come back in order 1, 2, 3. CDATA text is kept verbatim, so &amp; is not unescaped. In
  // row 3, the last value written to A3 (6) wins, and cells are sorted by column, so A3 precedes
  // B3.
  EXPECT_EQ(got, (std::vector<Row>{{{1, "one"}, {2, "<i>&amp;</i>"}}, {{2, "zero"}}, {{1, "6"}, {2, "5"}}}));
  // Row 4 has no cells, so it adds no grid row and does not raise last_row.
  EXPECT_EQ(read.grid.last_row, 3u);
  // An unclosed worksheet, a mismatched closing tag and a truncated final tag are each refused,
  // even though every row before them was read.
  for (const char* tail : {"</x:sheetData>", "</x:sheetData></x:sheet></x:worksheet>", "</x:sheetData></x:worksheet"}) {
    std::string broken = book(tail);
    EXPECT_EQ(import_readers::read_first_sheet_from_memory(broken.data(), broken.size()).error,
              import_readers::XlsxError::SheetUnreadable)
        << tail;
  }
}

// A part that inflates past its bound is refused while it is read, whatever
// size the archive claims for it.
TEST(ImportXlsx, InflationBounds) {
  std::string rows = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
  // 2 << 20 is 2,097,152 bytes, which inflates past the 1 << 20 (1,048,576) sheet bound set below.
  std::string padding(2 << 20,
                      ' ');  // 2 MiB of blanks: deflates to a few kilobytes
  std::string bytes = zip_of(
      {{"xl/workbook.xml", kBook},
       {"xl/_rels/workbook.xml.rels", kRels},
       {"xl/worksheets/sheet1.xml", R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
                                        padding + "<sheetData>" + rows + "</sheetData></worksheet>"}});
  // The archive is far smaller than the sheet it inflates to, so the bound must hold on inflated
  // bytes, not on archive size.
  EXPECT_LT(bytes.size(), 64u << 10);
  import_readers::XlsxLimits small;
  small.max_sheet_bytes = 1 << 20;
  EXPECT_EQ(import_readers::read_first_sheet_from_memory(bytes.data(), bytes.size(), small).error,
            import_readers::XlsxError::SheetTooLarge);
  // With default limits the same sheet reads, and its one cell gives a grid one column wide.
  auto fine = import_readers::read_first_sheet_from_memory(bytes.data(), bytes.size());
  EXPECT_EQ(fine.error, import_readers::XlsxError::None);
  EXPECT_EQ(fine.grid.width(), 1u);
  // Resetting to defaults and lowering only the small-part bound to 64 bytes catches the workbook
  // parts, whose XML is longer than that. The result is OpenFailed rather than a sheet error.
  small = {};
  small.max_small_part_bytes = 64;
  EXPECT_EQ(import_readers::read_first_sheet_from_memory(bytes.data(), bytes.size(), small).error,
            import_readers::XlsxError::OpenFailed);
}

TEST(ImportXlsx, NumberTexts) {
  struct Case {
    const char* stored;
    std::string text;
  };
  // number_text writes the stored number as plain decimal digits: no exponent, trailing zeros
  // dropped, and -0 as 0. Text that is not a number, and the empty string, pass through unchanged.
  const Case cases[] = {{"60123456789", "60123456789"},
                        {"2.50", "2.5"},
                        {"0.1", "0.1"},
                        {"1E-3", "0.001"},
                        {"-0", "0"},
                        {"45292.5", "45292.5"},
                        {"1.0E+15", "1000000000000000"},
                        // From 2^53 on, the shortest digits that read back as the same double.
                        {"9007199254740992", "9007199254740992"},
                        {"9007199254740993", "9007199254740992"},
                        {"3E+23", "300000000000000000000000"},
                        {"1E+21", "1000000000000000000000"},
                        {"9.2233720368547758E+18", "9223372036854776000"},
                        {"-1.5E-7", "-0.00000015"},
                        {"1.7976931348623157E+308", "17976931348623157" + std::string(292, '0')},
                        {"5E-324", "0." + std::string(323, '0') + "5"},
                        {"123.456", "123.456"},
                        {"abc", "abc"},
                        {"", ""}};
  // 9007199254740993 is 2^53 + 1, which no double holds, so it prints as 9007199254740992.
  // 9.2233720368547758E+18 prints as its shortest digits padded with zeros.
  for (const auto& c : cases) EXPECT_EQ(import_readers::number_text(c.stored), c.text) << c.stored;
}
