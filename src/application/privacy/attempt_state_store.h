#pragma once
#include <optional>
#include <string>

#include "application/core/app_state.h"

// Writes (text) or removes (nullopt) the stored failed-attempt record. `seq`
// was taken from the session under its mutex when the record was built; a
// write older than the last one stored is dropped, so concurrent unlock
// attempts cannot leave a stale count or lose a block. Returns the store's
// error text on failure. Call without the session mutex, except for the
// removal after the right PIN, which the session mutex orders anyway.
std::optional<std::string> store_attempt_state(AppState& state, uint64_t seq, const std::optional<std::string>& text);

// A new sequence number for a record; the caller holds the session mutex.
inline uint64_t next_attempt_state_seq(SecuritySessionSlot& slot) { return ++slot.attempt_state_seq; }
