#pragma once
#include <nlohmann/json.hpp>
#include <map>
#include <optional>
#include <string>

using ojson = nlohmann::ordered_json;

// The arguments of one command call, parsed so that a member given twice is
// remembered instead of silently overwritten.
struct ParsedArgs {
  ojson value;  // the argument object (members in the order given)
  // For each top-level member inside which (or as which) a duplicate name
  // occurred: the duplicated name.
  std::map<std::string, std::string> duplicates;
};

// Arrays and objects nested deeper than this are refused while parsing: the
// later recursive walks over a value (copy, dump, readers) stay shallow, so an
// outside caller cannot exhaust the stack.
constexpr size_t kMaxJsonDepth = 256;

enum class ParseFailure { Syntax, TooDeep };

// Parses a JSON text; nullopt with a message when it is not JSON or nests
// deeper than kMaxJsonDepth (`why`, when given, tells which).
std::optional<ParsedArgs> parse_args(const std::string& text, std::string* error, ParseFailure* why = nullptr);

// Parses any JSON text keeping member order; a member given twice is an error,
// and so is nesting deeper than kMaxJsonDepth.
std::optional<ojson> parse_strict(const std::string& text, std::string* error);

// An optional value as JSON: the value, or null when absent.
template <class T>
ojson or_null(const std::optional<T>& v) {
  return v ? ojson(*v) : ojson(nullptr);
}
