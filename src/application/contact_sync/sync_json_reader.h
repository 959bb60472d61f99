#pragma once
#include <string>
#include <string_view>
#include <variant>

#include "application/contact_sync/snapshot_types.h"

// Strict readers of the sync folder's JSON files. They read the bytes straight
// into the typed records (no JSON document in between: a snapshot may hold a
// million entries) and refuse anything the shared format does not allow:
// duplicate members, missing members, wrong kinds, text after the value. On
// failure `error` receives the fault and its line and column, in the wording
// the sibling applications use for the same faults.
namespace contact_sync {

bool parse_snapshot(std::string_view bytes, Snapshot& out, std::string& error);
bool parse_preferences(std::string_view bytes, Preferences& out, std::string& error);
bool parse_connection(std::string_view bytes, ConnectionSetting& out, std::string& error);

}  // namespace contact_sync
