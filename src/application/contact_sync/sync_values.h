#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "application/contact_sync/snapshot_types.h"
#include "common/result.h"

// Value conventions shared with the sibling applications: consent values,
// custom variable keys and values, and the field normalisers used when reading
// snapshot text back into contact columns.
namespace contact_sync {

// "opt_in", "opt_out" or "unknown" for any consent text.
std::string canonical_consent(std::string_view text);
// The local consent state "opted_in", "opted_out" or "unknown" for a file value.
std::string wa_consent(std::string_view text);
// True when the consent text (trimmed, lower-cased) is empty or a known spelling.
bool known_consent(std::string_view text);

// The normal form of a variable key (may be empty).
std::string variable_key(std::string_view text);
// One of the six variable types; "text" for anything else.
std::string valid_variable_type(std::string_view text);
// The local JSON value of a variable, or the Validation error of its type.
Result<nlohmann::json> variable_json_value(const SyncVariable& v);

// "%Y-%m-%d" of an existing date not after today (UTC), else empty text.
std::string valid_birthday(std::string_view text, int64_t now_ms);
// Three upper-case ASCII letters, else "MYR".
std::string valid_currency(std::string_view text);
// Two upper-case ASCII letters, else empty text.
std::string valid_two_letter(std::string_view text);

// Trimmed, then cut to its first n characters.
std::string limited(std::string_view text, size_t n);
// The phone comparison key: the normalised number, or the digits and "+" of the text.
std::string phone_key(std::string_view text);
// A simple e-mail shape: one "@", something before it, a "." after it.
bool sync_email_shape(std::string_view trimmed);

}  // namespace contact_sync
