#pragma once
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
std::string encode_preferences(const Preferences& p);
std::string encode_connection(const ConnectionSetting& c);

}  // namespace contact_sync
