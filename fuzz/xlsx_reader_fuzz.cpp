// Fuzz target of the workbook reader: any bytes as an archive; the reader must
// end within its part bounds and hand out a well-formed grid.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "infrastructure/import_readers/xlsx_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  import_readers::XlsxLimits limits;
  limits.max_sheet_bytes = 4u << 20;
  limits.max_shared_strings_bytes = 1u << 20;
  limits.max_small_part_bytes = 256u << 10;
  auto result = import_readers::read_first_sheet_from_memory(data, size, limits);
  if (result.error != import_readers::XlsxError::None) {
    if (!result.grid.empty()) abort();
    return 0;
  }
  const auto& g = result.grid;
  uint32_t prev_row = 0;
  for (const auto& row : g.rows) {
    if (row.row <= prev_row || row.row < g.first_row || row.row > g.last_row || row.size() == 0) abort();
    if (row.ends.size() != row.size() || row.ends.back() != row.text.size()) abort();
    prev_row = row.row;
    uint32_t prev_col = 0;
    for (size_t i = 0; i < row.size(); ++i) {
      uint32_t col = row.col(i);
      if (col <= prev_col || col < g.first_col || col > g.last_col) abort();
      if (i > 0 && row.ends[i] < row.ends[i - 1]) abort();
      prev_col = col;
    }
  }
  return 0;
}
