#pragma once
#include <initializer_list>
#include <optional>
#include <string_view>

#include "commands/args.h"

// Reads record `key` like read_record, also accepting the record as a JSON
// array of its values in the order of `fields`. Every value must be present in
// that form unless `short_ok`, when missing trailing values take their defaults.
std::optional<CommandOutcome> read_record_fields(const Invoke& inv, std::string_view key, const char* record_name,
                                                 std::initializer_list<const char*> fields, bool short_ok,
                                                 const std::function<void(Record&)>& build);
