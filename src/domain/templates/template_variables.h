#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

// Placeholders of message-template bodies: {{first_name}}, {{ custom.vip }},
// {{1}}. A name is an ASCII letter followed by up to 79 letters, digits, "_"
// or "."; or a number from 1 to 99 without a leading zero. White space
// (Unicode White_Space) may surround the name inside the braces. WhatsApp
// template placeholders and AI drafts follow rules of their own.
namespace template_variables {

struct Placeholder {
  size_t begin = 0;       // byte offset of the first "{"
  size_t end = 0;         // byte offset just past the last "}"
  std::string_view name;  // the name as written
};

// Every placeholder of the body, left to right, without overlap (leftmost
// first). Linear in the body's length.
std::vector<Placeholder> find_placeholders(std::string_view body);

// The variable list of a body: placeholder names with ASCII letters lower-cased,
// each once, in order of first appearance. Fails with "template variables must
// use {{field_name}} syntax" when "{{" or "}}" remains once every placeholder
// is taken out.
Result<std::vector<std::string>> extract_variables(std::string_view body);

// The same, reusing placeholders already found in the body.
Result<std::vector<std::string>> extract_variables(std::string_view body, const std::vector<Placeholder>& found);

// "block", "keep" or "empty", byte for byte; else "invalid missing-value behavior".
Result<void> validate_policy(std::string_view behavior);

// ASCII A-Z to a-z.
std::string lower_name(std::string_view name);

}  // namespace template_variables
