#pragma once
#include <cstdint>
#include <string>

#include "infrastructure/database/sqlite.h"

namespace lead_capture {

// The local lead source of this name (ASCII case ignored, archived ones too),
// created when there is none. For records arriving from another application,
// which name their source as text. Runs in the caller's transaction; throws DbError.
std::string find_or_create_source_by_name(Connection& c, const std::string& name, int64_t now);

}  // namespace lead_capture
