#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace import_readers {

// Bounds on the parts read out of a workbook. Each part is refused once it
// would grow past its bound, whatever size the archive claims for it, so a
// small file that inflates to gigabytes never reaches memory.
struct XlsxLimits {
  size_t max_sheet_bytes = 256u << 20;
  size_t max_shared_strings_bytes = 128u << 20;
  size_t max_small_part_bytes = 16u << 20;  // package and workbook relationships, workbook
};

enum class XlsxError {
  None,
  OpenFailed,       // not a ZIP archive, or no readable workbook part
  NoSheets,         // the workbook lists no sheet
  SheetUnreadable,  // the first sheet (or its shared strings) cannot be read or is too large
};

// One row's cells with a value, in ascending column order. The texts are kept
// one after another in one string (a sheet of 100,000 rows holds millions of
// cells, and a string of its own per cell would double the memory).
struct SheetRow {
  uint32_t row = 0;           // 1-based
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

// The cells with a value of one sheet, as texts (see cell_text rules in the
// reader). The used range is [first_row..last_row] x [first_col..last_col].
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

// Reads the first sheet in the workbook's own order (hidden or not).
XlsxResult read_first_sheet(const std::string& path, const XlsxLimits& limits = {});
XlsxResult read_first_sheet_from_memory(const void* data, size_t size, const XlsxLimits& limits = {});

// The text of a stored number: the shortest decimal that reads back as the same
// double, in plain notation; a whole number has no decimal point.
std::string number_text(std::string_view stored);

}  // namespace import_readers
