#pragma once
#include <string>
#include <string_view>

#include "common/result.h"

// Rules shared by the WhatsApp template operations (synchronisation,
// submission, mapping, remote deletion): identifier checks, the category and
// the two status vocabularies.
namespace meta_templates {

// At most 100 bytes, not blank after trimming, and no control character
// (U+0000-U+001F, U+007F-U+009F) anywhere; else "invalid <label> identifier".
// The value is not changed: callers go on with it untrimmed.
Result<void> validate_local_id(std::string_view value, std::string_view label);

// Trimmed and upper-cased: "MARKETING", "UTILITY" or "AUTHENTICATION"; else
// "Meta template category must be Marketing, Utility, or Authentication".
Result<std::string> normalize_category(std::string_view category);

// WhatsApp's review status as stored: trimmed, only "_", digits and ASCII
// letters kept (at most 40), upper-cased. Never fails.
std::string normalize_status(std::string_view status);

// "reviewed" for APPROVED, "pending" for PENDING and IN_APPEAL, else "draft"
// (after trimming and upper-casing).
std::string local_review_status(std::string_view status);

}  // namespace meta_templates
