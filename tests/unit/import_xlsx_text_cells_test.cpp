// Workbooks from strict writers: dates stored as ISO 8601 text cells, and
// the _xHHHH_ escapes SpreadsheetML uses for characters XML cannot carry.
#include <gtest/gtest.h>

#include "import_fixture.h"
#include "infrastructure/import_readers/xlsx_escapes.h"
#include "infrastructure/import_readers/xlsx_reader.h"
#include "xlsx_fixture.h"

using namespace import_test;
using namespace xlsx_test;

namespace {

std::string inline_cell(const std::string& ref, const std::string& text) {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

std::string decoded(std::string_view text) {
  import_readers::EscapedText e;
  std::string out;
  e.feed(text, out);
  e.finish(out);
  return out;
}

}  // namespace

// A date cell stored as ISO text stages as its calendar date when its time is
// midnight, as a date-formatted number does; a time of day keeps its text.
// A birthday column of such cells prepares as valid birthdays.
TEST(ImportXlsxTextCells, IsoDateCellsStageAsDates) {
  TestApp app;
  struct Col {
    const char* stored;
    const char* text;
  } cols[] = {
      {"2024-01-31T00:00:00", "2024-01-31"},
      {"2024-01-31", "2024-01-31"},
      {"2024-01-31T00:00", "2024-01-31"},
      {"2024-01-31T00:00:00.000", "2024-01-31"},
      {"2024-01-31T00:00:00Z", "2024-01-31"},
      {"2024-02-29T00:00:00", "2024-02-29"},
      {"2024-01-31T13:45:00", "2024-01-31T13:45:00"},
      {"1899-12-31T08:30:00", "1899-12-31T08:30:00"},
      {"2024-01-31T00:00:00.5", "2024-01-31T00:00:00.5"},
      {"2024-01-31T00:00:00+02:00", "2024-01-31T00:00:00+02:00"},
      {"2023-02-29T00:00:00", "2023-02-29T00:00:00"},
      {"2024-1-31", "2024-1-31"},
  };
  std::string header, data;
  for (size_t i = 0; i < std::size(cols); ++i) {
    std::string col(1, static_cast<char>('A' + i));
    header += inline_cell(col + "1", "C" + std::to_string(i));
    data += "<c r=\"" + col + "2\" t=\"d\"><v>" + cols[i].stored + "</v></c>";
  }
  auto out = stage_file(app, write_file(app, "iso.xlsx", book("<row r=\"1\">" + header + "</row><row r=\"2\">" + data +
                                                                  "</row>")));
  ASSERT_TRUE(out.is_ok()) << out.value.dump();
  for (size_t i = 0; i < std::size(cols); ++i)
    EXPECT_EQ(out.value["sampleRows"][0]["C" + std::to_string(i)], cols[i].text) << cols[i].stored;

  std::string people = "<row r=\"1\">" + inline_cell("A1", "Phone") + inline_cell("B1", "Birthday") +
                       inline_cell("C1", "Name") + "</row><row r=\"2\">" + inline_cell("A2", "+60123456789") +
                       "<c r=\"B2\" s=\"1\" t=\"d\"><v>1986-03-09T00:00:00</v></c>" + inline_cell("C2", "Ali") +
                       "</row>";
  out = stage_file(app, write_file(app, "strict.xlsx", book(people, {}, styles_xml({0, 14}))));
  ASSERT_TRUE(out.is_ok()) << out.value.dump();
  auto row = prepare(app, out.value["session"]["id"],
                     {{"phone", "Phone"}, {"birthday", "Birthday"}, {"display_name", "Name"}})["rows"][0];
  EXPECT_EQ(row["status"], "valid") << row.dump();
}

// Escapes are decoded in every kind of text cell: shared strings (plain and
// rich), inline strings and formula text results; numbers and error values
// never hold them.
TEST(ImportXlsxTextCells, EscapesAreDecodedInTextCells) {
  TestApp app;
  std::string sst = R"(<sst xmlns=")" + kMain + R"("><si><t>Name</t></si><si><t>line1_x000D__x000A_line2</t></si>)" +
                    R"(<si><r><t>tab_x0009_</t></r><r><rPr><b/></rPr><t>bold_x0009_</t></r></si></sst>)";
  std::string rows =
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>" + inline_cell("B1", "Inline") +
      "<c r=\"C1\" t=\"str\"><f>A1</f><v>Formula</v></c>" + inline_cell("D1", "Rich") + "</row>"
      "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c>" + inline_cell("B2", "_x005F_x000D_ and &#95;x0041_") +
      "<c r=\"C2\" t=\"str\"><v>_xD83D__xDE00_ _xD800_x _x41_</v></c><c r=\"D2\" t=\"s\"><v>2</v></c></row>";
  const std::string bytes = zip_of({{"xl/workbook.xml", workbook_xml()},
                                    {"xl/_rels/workbook.xml.rels", kBookRels},
                                    {"xl/sharedStrings.xml", sst},
                                    {"xl/styles.xml", styles_xml({0})},
                                    {"xl/worksheets/sheet1.xml", sheet_xml(rows)}});
  auto out = stage_file(app, write_file(app, "escaped.xlsx", bytes));
  ASSERT_TRUE(out.is_ok()) << out.value.dump();
  EXPECT_EQ(out.value["headers"], ojson({"Name", "Inline", "Formula", "Rich"}));
  auto sample = out.value["sampleRows"][0];
  EXPECT_EQ(sample["Name"], "line1\r\nline2");
  EXPECT_EQ(sample["Inline"], "_x000D_ and A");
  EXPECT_EQ(sample["Formula"], "\xF0\x9F\x98\x80 \xEF\xBF\xBDx _x41_");
  EXPECT_EQ(sample["Rich"], "tab\tbold\t");
}

// The decoder reads text however the XML parser splits it: every split of
// each text gives what the whole text gives.
TEST(ImportXlsxTextCells, EscapesSplitAnywhere) {
  struct Case {
    const char* stored;
    const char* text;
  } cases[] = {
      {"a_x000D_b", "a\rb"},
      {"_x005f_x000d_", "_x000d_"},
      {"__x0041_", "_A"},
      {"_x00_x0041_", "_x00A"},
      {"_x00E9__x4E2D_", "\xC3\xA9\xE4\xB8\xAD"},
      {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"},
      {"_xD83D_", "\xEF\xBF\xBD"},
      {"_xD83D_x", "\xEF\xBF\xBDx"},
      {"_xD83D__x0041_", "\xEF\xBF\xBD" "A"},
      {"_xDE00_", "\xEF\xBF\xBD"},
      {"_X0041_ _x004G_ _x0041", "_X0041_ _x004G_ _x0041"},
      {"_", "_"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) {
    const std::string stored = c.stored;
    EXPECT_EQ(decoded(stored), c.text) << stored;
    for (size_t cut = 0; cut <= stored.size(); ++cut) {
      import_readers::EscapedText e;
      std::string out;
      e.feed(std::string_view(stored).substr(0, cut), out);
      e.feed(std::string_view(stored).substr(cut), out);
      e.finish(out);
      EXPECT_EQ(out, c.text) << stored << " cut at " << cut;
    }
  }
}

// The cell bound counts the decoded characters: a cell of 20,000 escaped
// line breaks is within it, one more is not.
TEST(ImportXlsxTextCells, CellBoundCountsDecodedText) {
  std::string at_bound, over;
  for (int i = 0; i < 20'000; ++i) at_bound += "_x000A_";
  over = at_bound + "x";
  for (const auto& [text, cut] : {std::pair{at_bound, false}, std::pair{over, true}}) {
    const std::string bytes = book("<row r=\"1\">" + inline_cell("A1", text) + "</row>");
    import_readers::XlsxSheetReader reader;
    ASSERT_EQ(reader.open_memory(bytes.data(), bytes.size()), import_readers::XlsxError::None);
    bool truncated = false;
    size_t length = 0;
    ASSERT_EQ(reader.read_rows(1, 1,
                               [&](uint32_t, const std::vector<import_readers::SheetCell>& cells) {
                                 truncated = cells[0].truncated;
                                 length = cells[0].text.size();
                                 return true;
                               }),
              import_readers::XlsxError::None);
    EXPECT_EQ(truncated, cut) << text.size();
    EXPECT_EQ(length, 20'000u) << text.size();
  }
}
