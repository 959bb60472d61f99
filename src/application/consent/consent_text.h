#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 text helpers of the consent module.

// Removes leading and trailing Unicode white space (White_Space property).
std::string trim_unicode_space(std::string_view text);

// Number of Unicode scalar values (not bytes) in valid UTF-8 text.
size_t scalar_count(std::string_view text);
