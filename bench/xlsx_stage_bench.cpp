// Staging workbooks at the edges of the import limits, each timed once with
// the process's peak RSS during the stage:
//  - wide numbers: 100 columns x 100,000 rows of number cells (the sheet XML
//    inflates to a few hundred MiB, far more than the memory staging may use);
//  - one long shared string: a 16 MiB string referenced by 2,000 cells (a
//    file of a few KiB that must be refused by the cell limit, not by memory).
#include <xlsxwriter.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "application/core/app_state.h"
#include "application/imports/import_service.h"
#include "infrastructure/database/open_database.h"
#include "modules/module_registry.h"
#include "support/bench_db.h"
#include "support/peak_memory.h"

namespace {

// Clock value handed to open_database for each staging database.
constexpr int64_t kNow = 1'700'000'000'000;

// Unset gives the fallback; an empty or non-numeric value gives 0 through atoi.
int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : fallback;
}

void write_wide_numbers(const std::string& path, int rows, int cols) {
  lxw_workbook_options options = {};
  // Constant-memory mode makes libxlsxwriter write each row out as it goes, which requires rows to
  // be written in order, as the loops below do.
  options.constant_memory = LXW_TRUE;
  lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
  lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
  for (int c = 0; c < cols; ++c)
    worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), ("Column " + std::to_string(c + 1)).c_str(), nullptr);
  // Row 0 holds the headers, so data rows run from 1 to rows; for r=1 and c=1 the cell is
  // 60,123,457,790.25, since c%3 adds 0.25 to two columns in every three.
  for (int r = 1; r <= rows; ++r)
    for (int c = 0; c < cols; ++c)
      worksheet_write_number(ws, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                             60'123'456'789.0 + r * 1000.0 + c + (c % 3 ? 0.25 : 0), nullptr);
  workbook_close(wb);
}

// Written part by part with libzip: the sheet's 2,000 cells all refer to one
// shared string of 16 MiB.
void write_long_shared_string(const std::string& path) {
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  // Keeps its trailing slash as the prefix of relationship types; the workbook namespace below
  // strips it.
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  // A1 refers to shared string 0 and rows 2 to 2001 refer to string 1, giving the 2,000 cells that
  // point at the long string.
  std::string sheet = R"(<worksheet xmlns=")" + main + R"("><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row>)";
  for (int r = 2; r <= 2001; ++r)
    sheet += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" t=\"s\"><v>1</v></c></row>";
  sheet += "</sheetData></worksheet>";
  std::vector<std::pair<std::string, std::string>> parts = {
      {"xl/workbook.xml", R"(<workbook xmlns=")" + main + R"(" xmlns:r=")" +
                              rel.substr(0, rel.size() - 1) +
                              R"("><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type=")" +
           rel + R"(worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type=")" + rel +
           R"(sharedStrings" Target="sharedStrings.xml"/></Relationships>)"},
      {"xl/sharedStrings.xml", R"(<sst xmlns=")" + main + R"("><si><t>Note</t></si><si><t>)" +
                                   std::string(16u << 20, 'x') + "</t></si></sst>"},
      {"xl/worksheets/sheet1.xml", sheet},
  };
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (const auto& [name, text] : parts)
    zip_file_add(z, name.c_str(), zip_source_buffer(z, text.data(), text.size(), 0), ZIP_FL_OVERWRITE);
  zip_close(z);
}

// Reads the entry's uncompressed size from the archive directory without inflating it; returns 0
// if the entry is missing.
uint64_t inflated_sheet_bytes(const std::string& path) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  zip_stat_t st;
  uint64_t size = zip_stat(z, "xl/worksheets/sheet1.xml", 0, &st) == 0 ? st.size : 0;
  zip_discard(z);
  return size;
}

// CPU time used by every thread of the process, in milliseconds, to compare with the wall time of
// the stage.
double cpu_ms() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void stage(const char* label, const std::string& file) {
  BenchDir dir;
  auto conn = open_database((dir.path / "parlivo.db").string(), kNow);
  if (!conn.ok()) std::exit(1);
  AppPaths paths;
  paths.data_dir = dir.path;
  AppState state(std::move(conn).value(), std::make_shared<SystemClock>(), nullptr, nullptr, paths);
  install_modules(state);
  imports::ImportService svc(state);
  // The peak is reset just before staging, and base records it right after, so the reported peak
  // belongs to the stage alone.
  bench::reset_peak();
  double base = bench::peak_mib();
  double c0 = cpu_ms();
  auto t0 = std::chrono::steady_clock::now();
  auto out = svc.stage_file(file);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  // A successful stage reports its total row count; a refusal prints the error text instead.
  std::string result =
      out.ok() ? std::to_string(out.value()["session"]["totalRows"].get<int64_t>()) + " rows staged"
               : "refused: " + out.error().display();
  std::printf("  %-20s %8.0f ms (cpu %7.0f ms)   peak RSS %7.1f MiB (%.1f MiB before)   %s\n", label, ms,
              cpu_ms() - c0, bench::peak_mib(), base, result.c_str());
}

}  // namespace

int main() {
  // PARLIVO_XLSX_BENCH_ROWS scales the wide workbook (default 100,000 rows).
  int rows = env_int("PARLIVO_XLSX_BENCH_ROWS", 100'000);
  BenchDir files;
  std::string wide = (files.path / "wide-numbers.xlsx").string();
  std::string shared = (files.path / "long-shared-string.xlsx").string();
  // The width is fixed at 100 columns; only the row count comes from the environment.
  write_wide_numbers(wide, rows, 100);
  write_long_shared_string(shared);
  std::printf("wide numbers: %.1f MiB file, sheet XML %.1f MiB inflated, %d rows x 100 columns\n",
              std::filesystem::file_size(wide) / 1048576.0, inflated_sheet_bytes(wide) / 1048576.0, rows);
  std::printf("long shared string: %.1f KiB file\n", std::filesystem::file_size(shared) / 1024.0);
  stage("wide numbers", wide);
  stage("long shared string", shared);
  return 0;
}
