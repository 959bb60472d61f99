#include "common/stack_scrub.h"

#include <sodium.h>

// Not inlined, so its array lies below the caller's frame, over the frames
// that have returned.
__attribute__((noinline)) void scrub_stack_below() {
  unsigned char area[kStackScrubBytes];
  sodium_memzero(area, sizeof area);
  __asm__ __volatile__("" : : "r"(area) : "memory");
}
