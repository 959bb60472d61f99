#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace import_readers {

// The text of a stored number: the shortest decimal that reads back as the same
// double, in plain notation; a whole number has no decimal point. A text that
// is not a finite number is returned as stored.
std::string number_text(std::string_view stored);

// The same text written into `out` (at least kMaxNumberText bytes) without
// allocating; its length, or 0 when `stored` is not a finite number.
inline constexpr size_t kMaxNumberText = 352;  // "-0." + 323 zeros + 17 digits, or 309 digits
size_t write_number_text(std::string_view stored, char* out);

// Whether a number format shows a calendar date: a built-in id of a date
// format, or a format code with a year, month or day token. Formats that show
// only a time of day or an elapsed duration are not dates.
bool is_date_format_id(uint32_t id);
bool is_date_format_code(std::string_view code);

// The calendar date (YYYY-MM-DD) of a stored serial number in the workbook's
// date system, its time of day dropped; none when the text is not a number or
// lies outside the days a spreadsheet can show (before day 1 of the 1900
// system, before day 0 of the 1904 system, after 9999-12-31).
std::optional<std::string> serial_date_text(std::string_view stored, bool date1904);

// The calendar date (YYYY-MM-DD) of a date cell stored as ISO 8601 text (as
// strict-OOXML writers store dates) whose time is midnight or absent:
// "2024-01-31T00:00:00", with or without fractions of zero seconds and a "Z".
// None for a time of day, an offset, or a day the calendar does not have.
std::optional<std::string> iso_date_text(std::string_view stored);

}  // namespace import_readers
