#pragma once
#include <string>
#include <string_view>

#include "common/result.h"

namespace collections {

inline constexpr size_t kMaxIdLength = 100;
inline constexpr size_t kMaxSearchLength = 120;

// Refuses an empty identifier or one longer than 100 characters.
Result<void> validate_id(std::string_view id);
// The LIKE pattern (escape character '\') that finds `search` literally anywhere.
std::string like_pattern(std::string_view search);
// True for "#" followed by six hexadecimal digits.
bool is_hex_color(std::string_view color);

}  // namespace collections
