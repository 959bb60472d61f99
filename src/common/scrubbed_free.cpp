#include "common/scrubbed_free.h"

#include <malloc.h>
#include <sodium.h>

#include <cstdlib>
#include <new>

namespace {
thread_local bool t_scrub = false;

// What the standard library's operator new does, from malloc: the program
// replaces the allocation functions together with the deallocation functions
// below, so every block comes from the same allocator it goes back to, also
// where a runtime brings operator new of its own (AddressSanitizer in the
// fuzz builds).
void* acquire(std::size_t size) {
  if (size == 0) size = 1;
  for (;;) {
    if (void* p = std::malloc(size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void* acquire_or_null(std::size_t size) noexcept {
  try {
    return acquire(size);
  } catch (...) {
    return nullptr;
  }
}

void release(void* p) noexcept {
  if (p && t_scrub) sodium_memzero(p, malloc_usable_size(p));
  std::free(p);
}
}  // namespace

ScrubFreesInThisThread::ScrubFreesInThisThread() : previous_(t_scrub) { t_scrub = true; }
ScrubFreesInThisThread::~ScrubFreesInThisThread() { t_scrub = previous_; }

// The program's replacements of the plain (not over-aligned) allocation and
// deallocation functions. Outside a guard they behave as the defaults, plus
// one thread-local read per release. The over-aligned forms are left to the
// library as a pair of their own.
void* operator new(std::size_t size) { return acquire(size); }
void* operator new[](std::size_t size) { return acquire(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return acquire_or_null(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return acquire_or_null(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
