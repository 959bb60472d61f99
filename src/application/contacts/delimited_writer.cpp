/*
 * Writes rows of quoted cells through a FILE stream whose 8 KB buffer lives in the object itself.
 * open must come before write_row. close reports flush and close errors, which the destructor
 * would drop.
 */
#include "application/contacts/delimited_writer.h"

#include <cerrno>
#include <cstring>

namespace contacts {

namespace {
AppError io_error() { return AppError::filesystem(std::strerror(errno)); }
}  // namespace

std::string quote_cell(std::string_view cell) {
  std::string out;
  out.reserve(cell.size() + 3);
  out.push_back('"');
  if (!cell.empty()) {
    char first = cell.front();
    // For example, =SUM(A1) is written as "'=SUM(A1)", and a"b is written as "a""b".
    if (first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r')
      out.push_back('\'');
  }
  for (char ch : cell) {
    if (ch == '"') out.push_back('"');
    out.push_back(ch);
  }
  out.push_back('"');
  return out;
}

DelimitedWriter::~DelimitedWriter() {
  if (file_) std::fclose(file_);
}

Result<void> DelimitedWriter::open(const std::filesystem::path& path, char delimiter) {
  delimiter_ = delimiter;
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return io_error();
  std::setvbuf(file_, buffer_, _IOFBF, sizeof buffer_);
  return put("\xEF\xBB\xBF");
}

Result<void> DelimitedWriter::put(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) return io_error();
  return {};
}

Result<void> DelimitedWriter::write_row(const std::vector<std::string>& cells) {
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line.push_back(delimiter_);
    line += quote_cell(cells[i]);
  }
  line += "\r\n";
  return put(line);
}

Result<void> DelimitedWriter::close() {
  if (!file_) return {};
  bool flushed = std::fflush(file_) == 0;
  // fclose may overwrite errno, so the flush's error is saved and restored so that it is the one
  // reported.
  int saved = errno;
  bool closed = std::fclose(file_) == 0;
  // Nulling the handle makes a second close succeed and keeps the destructor from closing the file
  // again.
  file_ = nullptr;
  if (!flushed) errno = saved;
  if (!flushed || !closed) return io_error();
  return {};
}

}  // namespace contacts
