#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "infrastructure/import_readers/xlsx_cell_text.h"

namespace import_readers {

// Bounds on what reading a workbook may hold or walk. The sheet is read as a
// stream, so its own size bounds only the time spent on it, not the memory:
// that follows the cell bound and the width of the rows read.
struct XlsxLimits {
  size_t max_sheet_bytes = size_t(2) << 30;  // inflated sheet XML walked at most
  size_t max_shared_strings_bytes = 256u << 20;
  size_t max_small_part_bytes = 16u << 20;  // relationships, workbook, styles
  size_t max_cell_chars = 20'000;           // a longer cell text is cut here and marked
  size_t max_unordered_bytes = 128u << 20;  // rows held to put an unordered sheet in order
};

enum class XlsxError {
  None,
  OpenFailed,       // not a ZIP archive, or no readable workbook part
  NoSheets,         // the workbook lists no sheet
  SheetUnreadable,  // the first sheet (or its shared strings) is not well-formed or cannot be read
  SheetTooLarge,    // the first sheet or its shared strings pass a bound above
};

// One cell with a value. `text` is the cell's text (see xlsx_cell_text.h for
// numbers and dates); a text longer than max_cell_chars is given only up to
// that length and marked `truncated`. A shared string is handed out in place,
// never copied.
struct SheetCell {
  uint32_t col = 0;  // 1-based
  std::string_view text;
  bool truncated = false;
};

// The used range: the smallest rectangle holding every cell with a value.
struct SheetRange {
  uint32_t first_row = 0, last_row = 0, first_col = 0, last_col = 0;
  bool empty() const { return last_row == 0; }
  uint64_t width() const { return empty() ? 0 : uint64_t(last_col) - first_col + 1; }
  uint64_t height() const { return empty() ? 0 : uint64_t(last_row) - first_row + 1; }
};

// Called with each row holding a value, in ascending row order, its cells in
// ascending column order (a column written twice keeps its last value; a row
// written twice is one row). Returning false stops the reading, not an error.
using SheetRowFn = std::function<bool(uint32_t row, const std::vector<SheetCell>& cells)>;

// Reads the first sheet of a workbook in the workbook's own order (hidden or
// not). `scan` walks the whole sheet once, checking it and measuring its used
// range; `read_rows` then walks it again and hands over the rows of a band.
class XlsxSheetReader {
 public:
  explicit XlsxSheetReader(const XlsxLimits& limits = {});
  ~XlsxSheetReader();
  XlsxSheetReader(const XlsxSheetReader&) = delete;
  XlsxSheetReader& operator=(const XlsxSheetReader&) = delete;

  XlsxError open(const std::string& path);
  // `data` must outlive the reader.
  XlsxError open_memory(const void* data, size_t size);
  XlsxError scan(SheetRange& range);
  XlsxError read_rows(uint32_t first_row, uint32_t last_row, const SheetRowFn& on_row);

  // The scan and the read in one walk, for a sheet that states its used range
  // in a <dimension> element before its rows: `on_stated` gets that range as
  // the rows begin and says whether to take rows; every row is then handed
  // over while the rows come in ascending order, until `on_row` returns false.
  // `complete` tells whether the range was stated and taken and every row came
  // in ascending order; afterwards `scan` answers without walking again. The
  // caller compares the stated range with the scanned one before trusting the
  // rows.
  XlsxError scan_and_read(const std::function<bool(const SheetRange&)>& on_stated, const SheetRowFn& on_row,
                          bool& complete);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One row's cells with a value, in ascending column order, the texts one
// after another in one string.
struct SheetRow {
  uint32_t row = 0;            // 1-based
  std::vector<uint32_t> cols;  // 1-based, ascending, distinct
  std::vector<uint32_t> ends;  // end of each cell's text in `text`
  std::string text;

  size_t size() const { return cols.size(); }
  uint32_t col(size_t i) const { return cols[i]; }
  std::string_view cell(size_t i) const {
    size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(text).substr(begin, ends[i] - begin);
  }
  void add(uint32_t c, std::string_view t) {
    cols.push_back(c);
    text.append(t);
    ends.push_back(static_cast<uint32_t>(text.size()));
  }
};

// The whole first sheet in memory, for small workbooks (tests, fuzzing).
struct SheetGrid {
  uint32_t first_row = 0, last_row = 0, first_col = 0, last_col = 0;
  std::vector<SheetRow> rows;  // ascending row; rows without a value are absent
  bool empty() const { return rows.empty(); }
  uint64_t width() const { return empty() ? 0 : uint64_t(last_col) - first_col + 1; }
  uint64_t height() const { return empty() ? 0 : uint64_t(last_row) - first_row + 1; }
};

struct XlsxResult {
  XlsxError error = XlsxError::None;
  SheetGrid grid;
};

XlsxResult read_first_sheet(const std::string& path, const XlsxLimits& limits = {});
XlsxResult read_first_sheet_from_memory(const void* data, size_t size, const XlsxLimits& limits = {});

}  // namespace import_readers
