#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// Reads and writes at a fixed offset of a file descriptor, so that several
// threads can work on one file without sharing a file position.

// Reads up to n bytes at `offset`; the count read (short only at the end of
// the file), or -1 with errno set.
ssize_t read_at(int fd, unsigned char* out, size_t n, uint64_t offset);

// Writes all n bytes at `offset`; false with errno set on failure.
bool write_at(int fd, const unsigned char* data, size_t n, uint64_t offset);
