#pragma once
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

// Writes delimited text files (CSV or tab-separated) in the contact file
// layout: UTF-8 with a byte order mark, every cell quoted, CR LF line ends,
// and cells that a spreadsheet would run as a formula defused with an apostrophe.
namespace contacts {

class DelimitedWriter {
 public:
  DelimitedWriter() = default;
  ~DelimitedWriter();
  DelimitedWriter(const DelimitedWriter&) = delete;
  DelimitedWriter& operator=(const DelimitedWriter&) = delete;

  // Creates or empties the file and writes the byte order mark.
  Result<void> open(const std::filesystem::path& path, char delimiter);
  Result<void> write_row(const std::vector<std::string>& cells);
  // Flushes and closes; the first write error is reported here at the latest.
  Result<void> close();

 private:
  Result<void> put(std::string_view bytes);
  std::FILE* file_ = nullptr;
  char delimiter_ = ',';
  char buffer_[8192];
};

// One cell as written: quoted, quotes doubled, formula guard applied.
std::string quote_cell(std::string_view cell);

}  // namespace contacts
