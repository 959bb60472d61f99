#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Text rules shared by the services that validate user-entered names and bodies.
// Input is UTF-8; invalid sequences count as one character per byte.

// Removes leading and trailing Unicode white space (the White_Space property).
std::string trim_unicode(std::string_view s);
// Number of Unicode scalar values.
size_t count_chars(std::string_view s);
// True when the text holds only white space (or nothing).
bool is_blank(std::string_view s);
