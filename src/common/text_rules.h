#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Small text rules shared by the services: Unicode trimming and counting,
// ASCII case changes, calendar dates and LIKE escaping.
namespace text {

// Removes Unicode White_Space code points at both ends (UTF-8 text).
std::string_view trim_unicode(std::string_view text);
// True when the text holds a Unicode White_Space code point anywhere.
bool contains_unicode_space(std::string_view text);
// Number of Unicode scalar values of a UTF-8 text.
size_t char_count(std::string_view text);

std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
// False exactly when the text is two ASCII letters (either case).
bool is_not_two_letter_code(std::string_view text);

// Full lower-casing of every code point, for comparing options.
std::string unicode_lower(std::string_view text);
// The letters, marks and digits of a text (Unicode), everything else removed.
std::string keep_letters_and_digits(std::string_view text);

// Days since 1970-01-01 of a date written "%Y-%m-%d" (year of 1 to 4 digits,
// month and day of 1 or 2), or none when the text is not an existing date.
std::optional<int64_t> parse_calendar_date(std::string_view text);
// Days since 1970-01-01 of the UTC date at a time in milliseconds.
int64_t utc_day_of(int64_t unix_ms);
// "%Y%m%d" of the UTC date at a time in milliseconds.
std::string utc_compact_date(int64_t unix_ms);

// Puts a backslash before every backslash, "%" and "_" so the text matches
// itself in a LIKE pattern with ESCAPE '\'.
std::string escape_like(std::string_view text);

// True when the bytes form valid UTF-8.
bool is_valid_utf8(std::string_view text);
}  // namespace text
