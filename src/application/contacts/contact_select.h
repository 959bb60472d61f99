#pragma once
#include <string_view>

#include "application/contacts/contact_types.h"
#include "infrastructure/database/sqlite.h"

// The one query text that reads contacts with their primary phone, tags,
// lead-source name and profile name; readers append their own WHERE clause.
namespace contacts {

extern const std::string_view kContactSelect;

// Turns one row of kContactSelect into a ContactDto (custom values empty).
ContactDto map_contact_row(const Statement& row);

// "deleted" when in the trash, else "archived" when archived, else "active".
const char* lifecycle_of(bool deleted, bool archived);

}  // namespace contacts
