#include "common/scrubbed_free.h"

#include <malloc.h>
#include <sodium.h>

#include <cstdlib>
#include <new>

namespace {
thread_local bool t_scrub = false;

void release(void* p) noexcept {
  if (p && t_scrub) sodium_memzero(p, malloc_usable_size(p));
  std::free(p);
}
}  // namespace

ScrubFreesInThisThread::ScrubFreesInThisThread() : previous_(t_scrub) { t_scrub = true; }
ScrubFreesInThisThread::~ScrubFreesInThisThread() { t_scrub = previous_; }

// The program's replacements of the plain deallocation functions: the default
// operator new takes its blocks from malloc, so they go back with free. Outside
// a guard this is the default behaviour plus one thread-local read.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
