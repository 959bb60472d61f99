#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

// Phone numbers in the one canonical international form every writer of
// contacts stores: "+" followed by 8 to 15 digits, the first not "0".
namespace contacts {

// The ASCII digits of a text, in order; everything else (digits of other
// scripts included) is dropped.
std::string collect_digits(std::string_view text);

// The canonical form of a typed phone number, or a Validation error.
Result<std::string> normalize_phone(std::string_view text);

// The country calling code ("60", "1", "971", ...) a canonical phone begins
// with, longest listed code first; none when the text has no "+" or no listed
// code matches.
std::optional<std::string> infer_country_calling_code(std::string_view phone);

}  // namespace contacts
