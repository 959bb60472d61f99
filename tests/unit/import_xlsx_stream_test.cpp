// The spreadsheet reader as a stream: limits applied while reading, shared
// strings kept once, sheets larger than memory, date-formatted numbers, and
// the texts of numbers.
#include <gtest/gtest.h>

#include <fstream>

#include "import_fixture.h"
#include "infrastructure/import_readers/xlsx_reader.h"
#include "xlsx_fixture.h"

using namespace import_test;
using namespace xlsx_test;
using import_readers::XlsxError;

namespace {

// The peak resident size of this process since the last reset, in bytes.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }
size_t peak_rss() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

std::string inline_cell(const std::string& ref, const std::string& text) {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

// One long shared string referenced by many cells: the string is held once,
// each cell hands it out in place, and staging stops at the first cell over
// the cell limit without ever copying the string per cell.
TEST(ImportXlsxStream, LongSharedStringIsHeldOnce) {
  std::string big(4u << 20, 'x');
  std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>";
  for (int r = 2; r <= 201; ++r) {
    std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\">" + inline_cell("A" + n, "a") + "<c r=\"B" + n + "\" t=\"s\"><v>2</v></c></row>";
  }
  std::string bytes = book(rows, {"Name", "Note", big});
  ASSERT_LT(bytes.size(), 64u << 10);

  import_readers::XlsxSheetReader reader;
  ASSERT_EQ(reader.open_memory(bytes.data(), bytes.size()), XlsxError::None);
  import_readers::SheetRange range;
  ASSERT_EQ(reader.scan(range), XlsxError::None);
  std::vector<const char*> starts;
  ASSERT_EQ(reader.read_rows(2, 201,
                             [&](uint32_t, const std::vector<import_readers::SheetCell>& cells) {
                               EXPECT_TRUE(cells[1].truncated);
                               EXPECT_EQ(cells[1].text.size(), 20'000u);
                               starts.push_back(cells[1].text.data());
                               return true;
                             }),
            XlsxError::None);
  ASSERT_EQ(starts.size(), 200u);
  for (const char* s : starts) EXPECT_EQ(s, starts.front());

  TestApp app;
  auto path = write_file(app, "long-shared.xlsx", bytes);
  reset_peak_rss();
  size_t before = peak_rss();
  auto out = stage_file(app, path);
  size_t grown = peak_rss() - before;
  ASSERT_EQ(out.kind, CommandOutcome::Kind::ServiceError) << out.value.dump();
  EXPECT_EQ(detail_of(out.value), "an import cell is too large or contains invalid text");
  EXPECT_EQ(app.count("SELECT count(*) FROM import_sessions"), 0);
  // Copying the string into each of the 200 cells would take 800 MiB.
  EXPECT_LT(grown, 96u << 20);
}

// The cell limit holds for every kind of cell as it is read; the header row
// keeps its own message.
TEST(ImportXlsxStream, CellLimitWhileReading) {
  TestApp app;
  std::string e_acute = "\xC3\xA9";
  struct Case {
    std::string name;
    std::string header, data;  // the cells of A1 and A2
    std::vector<std::string> shared;
    const char* message;  // nullptr: staged
  };
  auto v = [](const std::string& ref, const std::string& type, const std::string& value) {
    return "<c r=\"" + ref + "\" t=\"" + type + "\"><v>" + value + "</v></c>";
  };
  const Case cases[] = {
      {"inline-20000", inline_cell("A1", "N"), inline_cell("A2", repeat(e_acute, 20'000)), {}, nullptr},
      {"inline-20001", inline_cell("A1", "N"), inline_cell("A2", repeat(e_acute, 20'001)), {},
       "an import cell is too large or contains invalid text"},
      {"shared-20000", inline_cell("A1", "N"), v("A2", "s", "0"), {repeat(e_acute, 20'000)}, nullptr},
      {"shared-20001", inline_cell("A1", "N"), v("A2", "s", "0"), {repeat(e_acute, 20'001)},
       "an import cell is too large or contains invalid text"},
      {"formula-text-20001", inline_cell("A1", "N"), v("A2", "str", std::string(20'001, 'f')), {},
       "an import cell is too large or contains invalid text"},
      {"header-20001", inline_cell("A1", std::string(20'001, 'h')), inline_cell("A2", "x"), {},
       "an import header is too long"},
      {"shared-header-20001", v("A1", "s", "0"), inline_cell("A2", "x"), {std::string(20'001, 'h')},
       "an import header is too long"},
      // A NUL written as an escape: refused in a header as in a data cell.
      {"header-nul-escape", inline_cell("A1", "Na_x0000_me"), inline_cell("A2", "x"), {},
       "an import cell is too large or contains invalid text"},
      {"shared-header-nul-escape", v("A1", "s", "0"), inline_cell("A2", "x"), {"Na_x0000_me"},
       "an import cell is too large or contains invalid text"},
      {"data-nul-escape", inline_cell("A1", "N"), inline_cell("A2", "x_x0000_y"), {},
       "an import cell is too large or contains invalid text"},
  };
  for (const auto& c : cases) {
    std::string rows = "<row r=\"1\">" + c.header + "</row><row r=\"2\">" + c.data + "</row>";
    auto out = stage_file(app, write_file(app, c.name + ".xlsx", book(rows, c.shared)));
    if (!c.message) {
      ASSERT_TRUE(out.is_ok()) << c.name << out.value.dump().substr(0, 200);
      auto raw = rows_of(app, out.value["session"]["id"])[0]["raw"];
      EXPECT_EQ(raw["N"].get<std::string>().size(), 40'000u) << c.name;
    } else {
      ASSERT_EQ(out.kind, CommandOutcome::Kind::ServiceError) << c.name;
      EXPECT_EQ(detail_of(out.value), c.message) << c.name;
    }
  }
}

// A sheet whose XML inflates past 256 MiB but whose cells are within every
// limit stages: the sheet is walked as it is inflated, never held whole.
TEST(ImportXlsxStream, SheetLargerThanMemoryCapStages) {
  TestApp app;
  size_t pieces = 0;
  const std::string pad(1u << 20, ' ');
  std::string bytes = zip_parts({
      {"xl/workbook.xml", workbook_xml(), {}},
      {"xl/_rels/workbook.xml.rels", kBookRels, {}},
      {"xl/sharedStrings.xml", shared_strings_xml({}), {}},
      {"xl/styles.xml", styles_xml({0}), {}},
      {"xl/worksheets/sheet1.xml", "",
       [&](std::string& out) {
         // 300 MiB of blanks between the rows, as generated sheets indent them.
         if (pieces == 0) {
           out = R"(<worksheet xmlns=")" + kMain + R"("><sheetData><row r="1">)" + inline_cell("A1", "Name") +
                 "</row>";
         } else if (pieces <= 300) {
           out = pad;
         } else {
           out = "<row r=\"2\">" + inline_cell("A2", "Ana") + "</row></sheetData></worksheet>";
         }
         return ++pieces <= 301;
       }},
  });
  ASSERT_LT(bytes.size(), 8u << 20);
  auto out = stage_file(app, write_file(app, "large.xlsx", bytes));
  ASSERT_TRUE(out.is_ok()) << out.value.dump();
  EXPECT_EQ(out.value["session"]["totalRows"], 1);
  EXPECT_EQ(out.value["sampleRows"][0]["Name"], "Ana");
}

// Where a bound of the reader is still reached, the sheet is reported as too
// large, not as unreadable: a single tag larger than any a spreadsheet writes,
// a sheet past the bound on inflated bytes, and an unordered sheet whose rows
// cannot be gathered within the memory bound.
TEST(ImportXlsxStream, TooLargeSheets) {
  TestApp app;
  std::string huge_tag = "<row r=\"1\" spans=\"" + std::string(17u << 20, '1') + "\">" + inline_cell("A1", "N") +
                         "</row><row r=\"2\">" + inline_cell("A2", "x") + "</row>";
  auto out = stage_file(app, write_file(app, "huge-tag.xlsx", book(huge_tag)));
  ASSERT_EQ(out.kind, CommandOutcome::Kind::ServiceError);
  EXPECT_EQ(detail_of(out.value), "the first worksheet is too large to import");

  std::string rows = "<row r=\"1\">" + inline_cell("A1", "N") + "</row>" + std::string(2u << 20, ' ') +
                     "<row r=\"2\">" + inline_cell("A2", "x") + "</row>";
  std::string bytes = book(rows);
  import_readers::XlsxLimits small;
  small.max_sheet_bytes = 1u << 20;
  EXPECT_EQ(import_readers::read_first_sheet_from_memory(bytes.data(), bytes.size(), small).error,
            XlsxError::SheetTooLarge);

  std::string unordered;
  for (int r = 40; r >= 2; --r) {
    std::string n = std::to_string(r);
    unordered += "<row r=\"" + n + "\">" + inline_cell("A" + n, std::string(1000, 'u')) + "</row>";
  }
  unordered += "<row r=\"1\">" + inline_cell("A1", "N") + "</row>";
  bytes = book(unordered);
  small = {};
  small.max_unordered_bytes = 16u << 10;
  EXPECT_EQ(import_readers::read_first_sheet_from_memory(bytes.data(), bytes.size(), small).error,
            XlsxError::SheetTooLarge);
  auto whole = import_readers::read_first_sheet_from_memory(bytes.data(), bytes.size());
  ASSERT_EQ(whole.error, XlsxError::None);
  EXPECT_EQ(whole.grid.rows.size(), 40u);
  EXPECT_EQ(whole.grid.rows.front().cell(0), "N");
}

// Numbers under a date format stage as their calendar date; other numbers,
// times of day and durations stay numbers.
TEST(ImportXlsxStream, DateFormattedCells) {
  TestApp app;
  struct Col {
    const char* header;
    unsigned format;  // the cell's number format id
    const char* stored;
    const char* text;
  };
  const Col cols[] = {
      {"General", 0, "45292", "45292"},
      {"Builtin14", 14, "45292", "2024-01-01"},
      {"DateTime22", 22, "45292.75", "2024-01-01"},
      {"Slashes", 164, "31480", "1986-03-09"},
      {"USLocale", 165, "45351", "2024-02-29"},
      {"Decimal", 166, "45292", "45292"},
      {"Elapsed", 167, "1.5", "1.5"},
      {"TimeOfDay", 20, "0.75", "0.75"},
      {"AmPm", 168, "0.5", "0.5"},
      {"Text", 49, "45292", "45292"},
      {"Quirk", 14, "60", "1900-02-29"},
      {"NotADay", 14, "0", "0"},
  };
  std::vector<unsigned> xfs;
  std::string header, data;
  for (size_t i = 0; i < std::size(cols); ++i) {
    std::string col(1, static_cast<char>('A' + i));
    xfs.push_back(cols[i].format);
    header += inline_cell(col + "1", cols[i].header);
    data += "<c r=\"" + col + "2\" s=\"" + std::to_string(i) + "\"><v>" + cols[i].stored + "</v></c>";
  }
  std::string styles = styles_xml(
      xfs, {{164, "dd/mm/yyyy"}, {165, "[$-409]mmm d, yyyy"}, {166, "0.00"}, {167, "[h]:mm"}, {168, "h:mm AM/PM"}});
  std::string rows = "<row r=\"1\">" + header + "</row><row r=\"2\">" + data + "</row>";
  auto out = stage_file(app, write_file(app, "dates.xlsx", book(rows, {}, styles)));
  ASSERT_TRUE(out.is_ok()) << out.value.dump();
  auto raw = out.value["sampleRows"][0];
  for (const auto& c : cols) EXPECT_EQ(raw[c.header], c.text) << c.header;

  // The 1904 date system counts from 1 January 1904.
  std::string one = "<row r=\"1\">" + inline_cell("A1", "Birthday") + "</row><row r=\"2\"><c r=\"A2\" s=\"1\"><v>0</v></c></row>"
                    "<row r=\"3\"><c r=\"A3\" s=\"1\"><v>43830</v></c></row>";
  out = stage_file(app, write_file(app, "dates1904.xlsx", book(one, {}, styles_xml({0, 14}), true)));
  ASSERT_TRUE(out.is_ok()) << out.value.dump();
  EXPECT_EQ(out.value["sampleRows"][0]["Birthday"], "1904-01-01");
  EXPECT_EQ(out.value["sampleRows"][1]["Birthday"], "2024-01-01");

  // A birthday column formatted as dates prepares as valid birthdays.
  std::string people = "<row r=\"1\">" + inline_cell("A1", "Phone") + inline_cell("B1", "Birthday") +
                       inline_cell("C1", "Name") + "</row><row r=\"2\">" + inline_cell("A2", "+60123456789") +
                       "<c r=\"B2\" s=\"1\"><v>31480</v></c>" + inline_cell("C2", "Ali") + "</row>";
  out = stage_file(app, write_file(app, "birthdays.xlsx", book(people, {}, styles_xml({0, 14}))));
  ASSERT_TRUE(out.is_ok()) << out.value.dump();
  auto row = prepare(app, out.value["session"]["id"], {{"phone", "Phone"}, {"birthday", "Birthday"}, {"display_name", "Name"}})["rows"][0];
  EXPECT_EQ(row["status"], "valid") << row.dump();
}

TEST(ImportXlsxStream, SerialDates) {
  struct Case {
    const char* stored;
    bool date1904;
    const char* date;  // nullptr: not a day a spreadsheet shows
  };
  const Case cases[] = {
      {"1", false, "1900-01-01"},         {"59", false, "1900-02-28"},
      {"60", false, "1900-02-29"},        {"61", false, "1900-03-01"},
      {"45292", false, "2024-01-01"},     {"45292.5", false, "2024-01-01"},
      {"45292.9999999999", false, "2024-01-02"},
      {"2958465", false, "9999-12-31"},   {"2958466", false, nullptr},
      {"0", false, nullptr},              {"0.5", false, nullptr},
      {"-1", false, nullptr},             {"abc", false, nullptr},
      {"0", true, "1904-01-01"},          {"1", true, "1904-01-02"},
      {"43830", true, "2024-01-01"},      {"2957003", true, "9999-12-31"},
      {"2957004", true, nullptr},         {"-1", true, nullptr},
  };
  for (const auto& c : cases) {
    auto got = import_readers::serial_date_text(c.stored, c.date1904);
    if (c.date) {
      EXPECT_EQ(got.value_or("none"), c.date) << c.stored << (c.date1904 ? " (1904)" : "");
    } else {
      EXPECT_FALSE(got) << c.stored << " gave " << got.value_or("");
    }
  }
}

TEST(ImportXlsxStream, DateFormats) {
  const std::pair<const char*, bool> codes[] = {
      {"dd/mm/yyyy", true},        {"dd/mm/yyyy;@", true},        {"[$-409]mmm d, yyyy", true},
      {"yyyy-mm-dd", true},        {"m/d/yy h:mm", true},         {"mmmm", true},
      {"[$-F800]dddd, mmmm dd, yyyy", true},                      {"d-mmm", true},
      {"0.00", false},             {"General", false},            {"[h]:mm", false},
      {"[mm]:ss", false},          {"h:mm AM/PM", false},         {"hh:mm:ss", false},
      {"mm:ss", false},            {"h:mm A/P", false},           {"0 \"days\"", false},
      {"#,##0 \\d", false},        {"0.00E+00", false},           {"[Red]0.00", false},
      {"@", false},                {"0;\"d\"0", false},           {"_(* #,##0_);_(* (#,##0)", false},
  };
  for (const auto& [code, date] : codes) EXPECT_EQ(import_readers::is_date_format_code(code), date) << code;
  for (unsigned id : {14u, 15u, 16u, 17u, 22u, 30u, 31u, 57u})
    EXPECT_TRUE(import_readers::is_date_format_id(id)) << id;
  for (unsigned id : {0u, 1u, 2u, 10u, 11u, 18u, 19u, 20u, 21u, 45u, 46u, 47u, 49u, 32u, 55u})
    EXPECT_FALSE(import_readers::is_date_format_id(id)) << id;
}

// A sheet that states its used range is staged in one walk; the stated range
// is only trusted once the walk has found the real one. Whatever the sheet
// states (the right range, a wrong one, none), staging gives the same rows or
// the same error.
TEST(ImportXlsxStream, StatedRangeGivesTheSameOutcome) {
  TestApp app;
  auto row = [](int r, const std::string& cells) { return "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>"; };
  auto num = [](const std::string& ref, const std::string& v) { return "<c r=\"" + ref + "\"><v>" + v + "</v></c>"; };
  std::string header = row(2, inline_cell("B2", "Name") + inline_cell("C2", "Phone"));
  struct Case {
    std::string name;
    std::string rows;
    std::string right;  // the range the rows really use
  };
  std::string wide_cells;
  for (int c = 0; c < 101; ++c) wide_cells += "<c><v>1</v></c>";
  const Case cases[] = {
      {"plain", header + row(3, inline_cell("B3", "Ana") + num("C3", "60123456789")) + row(5, num("C5", "7")),
       "B2:C5"},
      {"data-left-of-header", header + row(3, inline_cell("A3", "x") + inline_cell("B3", "Ana")), "A2:C3"},
      {"data-right-of-header", header + row(3, inline_cell("D3", "x")), "B2:D3"},
      {"unordered", header + row(4, num("B4", "4")) + row(3, num("B3", "3")) + row(4, num("C4", "5")), "B2:C4"},
      {"written-twice", header + row(3, num("B3", "1")) + row(3, num("B3", "2")), "B2:C3"},
      {"cell-error-then-wide", header + row(3, inline_cell("B3", std::string(20'001, 'x'))) + row(4, wide_cells),
       "A2:CW4"},
      {"cell-error-then-broken", header + row(3, inline_cell("B3", std::string(20'001, 'x'))) + "<row><c>", "B2:C3"},
      {"header-error", row(2, inline_cell("B2", std::string(201, 'h'))) + row(3, num("B3", "1")), "B2:B3"},
      {"rows-over-limit", header + row(3, num("B3", "1")) + row(100'003, num("B100003", "1")), "B2:C100003"},
      {"cell-error-before-limit",
       header + row(3, inline_cell("B3", std::string(20'001, 'x'))) + row(100'003, num("B100003", "1")),
       "B2:C100003"},
      {"no-data", header, "B2:C2"},
  };
  auto outcome = [&](const std::string& file, const std::string& bytes) {
    auto out = stage_file(app, write_file(app, file, bytes));
    if (!out.is_ok()) return "error: " + detail_of(out.value);
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& r : rows_of(app, out.value["session"]["id"])) rows.push_back(nlohmann::json::parse(r["raw"].dump()));
    return out.value["headers"].dump() + " " + rows.dump();
  };
  for (const auto& c : cases) {
    std::string expected = outcome(c.name + "-none.xlsx", book(c.rows));
    for (const std::string& stated : {c.right, std::string("A1:C3"), std::string("C2:C9"), std::string("B2:B2")})
      EXPECT_EQ(outcome(c.name + "-stated.xlsx", book(c.rows, {}, styles_xml({0}), false, stated)), expected)
          << c.name << " stated " << stated;
  }
  EXPECT_EQ(outcome("check.xlsx", book(cases[0].rows, {}, styles_xml({0}), false, "B2:C5")),
            R"(["Name","Phone"] [{"Name":"Ana","Phone":"60123456789"},{"Name":"","Phone":"7"}])");
}
