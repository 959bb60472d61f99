#pragma once
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace imports {

// Limits of staged data.
inline constexpr size_t kMaxColumns = 100;
inline constexpr size_t kMaxHeaderChars = 200;
inline constexpr size_t kMaxCellChars = 20'000;
inline constexpr size_t kMaxDataRows = 100'000;
inline constexpr size_t kSampleRows = 10;

// Cleans the header row: 1 to 100 names, none holding a NUL (refused as such a
// data cell is), byte-order marks and blanks trimmed,
// empty names become "Column n", repeats (ignoring letter case) get " (2)",
// " (3)", ... Names stay distinct: a numbered name that meets a column's own
// name is numbered further.
Result<std::vector<std::string>> normalize_headers(const std::vector<std::string>& fields);

// Checks one data row: at most 100 cells, each at most 20,000 characters and without NUL.
Result<void> validate_cells(const std::vector<std::string>& cells);

// The proposed mapping (field key -> header name) in the alias table's order:
// for each field, the leftmost header whose trimmed lower-case text is one of its aliases.
std::vector<std::pair<std::string, std::string>> suggest_mapping(const std::vector<std::string>& headers);

// The 27 fixed import field keys, in the alias table's order.
const std::vector<std::string>& import_field_keys();

}  // namespace imports
