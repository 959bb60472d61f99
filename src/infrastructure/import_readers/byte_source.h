#pragma once
#include <cstddef>
#include <cstdio>
#include <string_view>

namespace import_readers {

// Where a delimited reader takes its bytes from: an open file read through a
// fixed buffer, or text already in memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Copies up to n bytes into buf; 0 at the end. Sets failed() on a read error.
  virtual size_t read(char* buf, size_t n) = 0;
  virtual bool failed() const { return false; }
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view text) : text_(text) {}
  size_t read(char* buf, size_t n) override;

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Reads a file the caller opened (and closes); never holds more than the
// reader's own 8 KiB buffer.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(std::FILE* f) : f_(f) {}
  size_t read(char* buf, size_t n) override;
  bool failed() const override { return failed_; }

 private:
  std::FILE* f_;
  bool failed_ = false;
};

}  // namespace import_readers
