/*
 * Removes outer Unicode white space and inner separators from a typed destination; for example, "
 * +44 (20) 7946-0000 " becomes "+442079460000".
 */
#include "application/audiences/destination.h"

#include "common/text_rules.h"

namespace campaigns {
std::string normalize_campaign_destination(std::string_view destination) {
  std::string_view t = text::trim_unicode(destination);
  std::string out;
  out.reserve(t.size());
  for (char ch : t) {
    switch (ch) {
      case '\t': case '\n': case '\r': case ' ': case '(': case ')': case '-': break;
      default: out.push_back(ch);
    }
  }
  return out;
}
}  // namespace campaigns
