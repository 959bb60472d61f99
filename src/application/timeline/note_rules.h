#pragma once
#include <string>
#include <string_view>

#include "common/result.h"
#include "infrastructure/database/sqlite.h"

namespace timeline {

inline constexpr size_t kMaxNoteBody = 10000;

// "contact" exactly, and an id with at least one non-blank character.
Result<void> validate_scope(std::string_view entity_type, std::string_view entity_id);
// One of the four note types, and a body of 1 to 10000 characters (counted before trimming).
Result<void> validate_note(std::string_view note_type, std::string_view body);
// The id of the contact in workspace "local" whatever its state; NotFound is thrown.
std::string resolve_contact_id(Connection& c, const std::string& entity_id);

}  // namespace timeline
