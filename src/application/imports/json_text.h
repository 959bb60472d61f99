#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace imports::json_text {

// Writers and a reader for the two JSON texts stored with every import row.
// Preparing and staging handle one of each per row, so they work on bytes
// directly instead of building a JSON value per row; the texts they write are
// exactly what nlohmann's compact dump() writes for the same value.

// Appends `s` as a JSON string literal escaped as dump() escapes it (UTF-8
// kept, control characters escaped). Returns false, leaving `out` as it was,
// when `s` is not valid UTF-8: dump() refuses such text, and the caller then
// takes that slower path so that the failure stays the same.
bool append_string(std::string& out, std::string_view s);

// Reads a flat object whose members are all strings, written without "\u"
// escapes and without a member name given twice (what staging writes), into
// `out` (name to value). Returns false for anything else, and the caller then
// reads the text with the general JSON reader.
bool read_string_object(std::string_view text, std::map<std::string, std::string, std::less<>>& out);

}  // namespace imports::json_text
