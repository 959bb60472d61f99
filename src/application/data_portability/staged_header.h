#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace portability {

// What is wrong with the 100-byte header of a staged database file, read
// before SQLite opens it, or nothing when it is a header SQLite writes for
// this application's databases: page size, file format versions, payload
// fractions, no reserved bytes, a page count (when SQLite would trust it)
// that matches the file's size, schema format 1 to 4, UTF-8 text. SQLite
// reports most such damage only as a generic failure of the first statement,
// or reads a truncated file from a page count it trusts.
std::optional<std::string> staged_header_problem(const std::filesystem::path& database);

}  // namespace portability
