#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "application/contact_sync/snapshot_types.h"

// The written form of the sync folder's files: two-space indentation, members
// in declared order, only the quotation mark, the backslash and control
// characters escaped, no final line break.
namespace contact_sync {

std::string encode_snapshot(const Snapshot& s);
// The same bytes handed to `sink` in pieces of about `chunk` bytes, so that a
// large snapshot is never held in memory whole; false as soon as `sink` refuses a piece.
bool encode_snapshot(const Snapshot& s, const std::function<bool(std::string_view)>& sink, size_t chunk);
// The same for entries handed over one at a time by `entry_at` (the reference
// need only stay valid until the next call).
bool encode_snapshot(uint8_t version, const std::string& app_id, size_t count,
                     const std::function<const SnapshotEntry&(size_t)>& entry_at,
                     const std::function<bool(std::string_view)>& sink, size_t chunk);
std::string encode_preferences(const Preferences& p);
std::string encode_connection(const ConnectionSetting& c);

}  // namespace contact_sync
