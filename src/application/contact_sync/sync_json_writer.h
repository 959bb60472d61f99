#pragma once
#include <string>

#include "application/contact_sync/snapshot_types.h"

// The written form of the sync folder's files: two-space indentation, members
// in declared order, only the quotation mark, the backslash and control
// characters escaped, no final line break.
namespace contact_sync {

std::string encode_snapshot(const Snapshot& s);
std::string encode_preferences(const Preferences& p);
std::string encode_connection(const ConnectionSetting& c);

}  // namespace contact_sync
