#pragma once
#include <cstdint>
#include <string>

// A new UUID version 7 in hyphenated lower-case form. Ids made by one process
// increase strictly, even when several are made within one millisecond.
std::string new_uuid_v7();
std::string new_uuid_v7_at(int64_t unix_ms);
