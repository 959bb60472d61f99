#pragma once
#include <cstdint>

#include "infrastructure/database/sqlite.h"

// The contact-list fixture: `count` live contacts with generated names (20 first
// names x 20 last names), e-mail, company, calling code (5 codes), consent state
// (3 states), lead source (every 4th from a web form), one primary phone each,
// a tag on every 3rd contact and three custom values each. Written in one
// transaction with prepared statements; statistics are left alone (no ANALYZE),
// as on a user's own file.
void generate_contact_book(Connection& c, int64_t count, int64_t now_ms);
