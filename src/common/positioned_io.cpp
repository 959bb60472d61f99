/*
 * Loops pread and pwrite until a request is done, retrying any call a signal interrupted (EINTR).
 */
#include "common/positioned_io.h"

#include <unistd.h>

#include <cerrno>

ssize_t read_at(int fd, unsigned char* out, size_t n, uint64_t offset) {
  size_t got = 0;
  while (got < n) {
    // pread may return fewer bytes than asked; each pass resumes at offset + got.
    ssize_t r = ::pread(fd, out + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // Zero means end of file, so the count read so far is returned, not an error.
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

bool write_at(int fd, const unsigned char* data, size_t n, uint64_t offset) {
  while (n > 0) {
    ssize_t w = ::pwrite(fd, data, n, static_cast<off_t>(offset));
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
    offset += static_cast<uint64_t>(w);
  }
  return true;
}
