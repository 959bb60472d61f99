#pragma once
// A ZIP archive written front to back in one pass, for entries whose Deflate
// data, CRC-32 and sizes are all known before the entry begins (the backup
// compresses everything before it writes the archive). Every byte goes out
// once, in large writes, and is hashed on its way out, so the finished file
// is never read again for its SHA-256; its pages are handed to the disk while
// the rest is written, so the closing flush has little left to do.
//
// The layout is the ordinary one (local header and data for each entry, then
// the central directory): compression method Deflate, the given MS-DOS time
// and Unix mode on every entry, the UTF-8 flag on names that are not plain
// ASCII, no data descriptors, no comment. Zip64 fields are written only where
// a size or an offset does not fit 32 bits.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "application/data_portability/archive_files.h"
#include "common/result.h"

namespace portability {

struct ZipEntryInfo {
  std::string name;
  uint32_t crc = 0;
  uint64_t size = 0, compressed_size = 0;
};

class ZipStreamWriter {
 public:
  // Creates (or truncates) the file at `path`. A failure is a file-system error.
  static Result<ZipStreamWriter> create(const std::filesystem::path& path, uint16_t dos_time, uint16_t dos_date,
                                        uint32_t unix_mode);
  ZipStreamWriter(ZipStreamWriter&& o) noexcept;
  ZipStreamWriter& operator=(ZipStreamWriter&&) = delete;
  ZipStreamWriter(const ZipStreamWriter&) = delete;
  ~ZipStreamWriter();

  // Begins an entry; exactly `compressed_size` bytes of Deflate data follow.
  Result<void> begin_entry(const ZipEntryInfo& entry);
  Result<void> write(const unsigned char* data, size_t n);
  // Copies `n` bytes at `offset` of `fd` into the entry.
  Result<void> copy_from(int fd, uint64_t offset, uint64_t n);
  // Ends the entry begun last; an entry given fewer or more bytes than it
  // announced is a backup error.
  Result<void> end_entry();
  // Writes the central directory and the end records and closes the file.
  // Returns the SHA-256 of the whole file as 64 lower-case hex digits.
  Result<std::string> finish();

 private:
  ZipStreamWriter(int fd, uint16_t dos_time, uint16_t dos_date, uint32_t unix_mode);
  Result<void> put(const unsigned char* data, size_t n);
  Result<void> flush_buffer();

  struct Written {
    ZipEntryInfo info;
    uint64_t offset = 0;
  };

  // Full buffers are hashed and written by one thread each, in order, while
  // this one fills the next: reading, hashing and writing overlap.
  struct Sink;

  int fd_ = -1;
  uint16_t dos_time_, dos_date_;
  uint32_t unix_mode_;
  uint64_t offset_ = 0;  // bytes of the file so far, the buffer being filled included
  std::unique_ptr<Sink> sink_;
  unsigned char* buffer_ = nullptr;  // the buffer being filled, owned by the sink
  size_t buffered_ = 0;
  std::vector<Written> entries_;
  uint64_t entry_left_ = 0;
  bool in_entry_ = false;
};

}  // namespace portability
