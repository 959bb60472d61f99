#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A new UUID version 7 in hyphenated lower-case form. Ids made by one process
// increase strictly, even when several are made within one millisecond.
std::string new_uuid_v7();
std::string new_uuid_v7_at(int64_t unix_ms);
// n new ids at once, in increasing order, with the random bits of all of them
// drawn in one call (one system call instead of one per id, for bulk inserts).
std::vector<std::string> new_uuids_v7(size_t n);
