#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Text rules shared by the services that validate user-entered names and bodies.
// Input is UTF-8; a byte that does not start a valid sequence decodes as U+FFFD
// and counts as one character.

// Decodes the code point at s[i]; `len` receives its byte length.
char32_t decode_utf8_at(std::string_view s, size_t i, size_t& len);
// Appends the UTF-8 bytes of one code point.
void append_utf8(char32_t cp, std::string& out);
// The Unicode White_Space property.
bool is_unicode_space(char32_t c);

// Removes leading and trailing Unicode white space.
std::string_view trim_unicode_view(std::string_view s);
std::string trim_unicode(std::string_view s);
// Number of Unicode scalar values.
size_t count_chars(std::string_view s);
// True when the text holds only white space (or nothing).
bool is_blank(std::string_view s);
