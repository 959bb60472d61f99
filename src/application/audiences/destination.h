#pragma once
#include <string>
#include <string_view>

namespace campaigns {
// Cleans a typed destination: Unicode white space trimmed at both ends, then
// every tab, line feed, carriage return, space, "(", ")" and "-" removed
// wherever it stands. Validity is the caller's judgement.
std::string normalize_campaign_destination(std::string_view destination);
}  // namespace campaigns
