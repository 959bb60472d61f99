#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A new UUID version 7 in hyphenated lower-case form. Ids made by one process
// increase strictly, even when several are made within one millisecond.
std::string new_uuid_v7();
std::string new_uuid_v7_at(int64_t unix_ms);
// n new ids at once, in increasing order, with the random bits of all of them
// drawn in one call (one system call instead of one per id, for bulk inserts).
std::vector<std::string> new_uuids_v7(size_t n);
// Whether `text` has exactly the form new_uuid_v7 gives: hyphenated lower-case
// hexadecimal, version 7, the RFC variant.
bool is_uuid_v7_text(std::string_view text);
