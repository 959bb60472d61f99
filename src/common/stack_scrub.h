#pragma once
#include <cstddef>

// How much of a thread's stack below the caller scrub_stack_below() clears:
// well beyond the deepest command path, far within a thread's stack (8 MiB).
inline constexpr size_t kStackScrubBytes = 64 * 1024;

// Overwrites the stack below the caller's frame, where the frames of calls
// that have returned left their bytes: short texts kept inside their string
// objects, a library's temporaries (the JSON parser's message quoting the
// token it stopped at). Called once a call that may have handled a secret
// (a PIN) is over.
void scrub_stack_below();
