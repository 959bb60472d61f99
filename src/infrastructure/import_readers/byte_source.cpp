/*
 * MemorySource copies from its view and advances a position, returning 0 once exhausted;
 * FileSource reads with fread.
 */
#include "infrastructure/import_readers/byte_source.h"

#include <algorithm>
#include <cstring>

namespace import_readers {

size_t MemorySource::read(char* buf, size_t n) {
  size_t k = std::min(n, text_.size() - pos_);
  if (k) std::memcpy(buf, text_.data() + pos_, k);
  pos_ += k;
  return k;
}

size_t FileSource::read(char* buf, size_t n) {
  size_t k = std::fread(buf, 1, n, f_);
  // A short read alone can be the end of the file; only ferror marks failure.
  if (k < n && std::ferror(f_)) failed_ = true;
  return k;
}

}  // namespace import_readers
