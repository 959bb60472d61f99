/*
 * Applies the shared template-service rules without keeping any state: identifier checks, category
 * and status normalisation, and the mapping of WhatsApp review states onto the local vocabulary.
 * Upper-casing changes only ASCII letters and leaves other bytes as they are.
 */
#include "domain/meta_templates/template_service_rules.h"

#include "common/unicode_text.h"

namespace meta_templates {

namespace {
std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}
}  // namespace

Result<void> validate_local_id(std::string_view value, std::string_view label) {
  auto refuse = [&] { return AppError::validation("invalid " + std::string(label) + " identifier"); };
  // The 100-byte limit applies to the untrimmed value, so surrounding spaces count toward it.
  if (value.size() > 100 || is_blank(value)) return refuse();
  for (size_t i = 0; i < value.size();) {
    size_t len = 1;
    char32_t c = decode_utf8_at(value, i, len);
    // Covers the C0 controls, DEL and the C1 range; each decoded code point is tested whole, so a
    // multibyte character is never split.
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return refuse();
    i += len;
  }
  return {};
}

Result<std::string> normalize_category(std::string_view category) {
  std::string c = upper_ascii(trim_unicode_view(category));
  if (c == "MARKETING" || c == "UTILITY" || c == "AUTHENTICATION") return c;
  return AppError::validation("Meta template category must be Marketing, Utility, or Authentication");
}

std::string normalize_status(std::string_view status) {
  std::string out;
  for (char c : trim_unicode_view(status)) {
    // The cap counts kept characters: " in-appeal " becomes "INAPPEAL", and anything after the
    // 40th kept character is dropped.
    if (out.size() == 40) break;
    if (c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) out.push_back(c);
  }
  return upper_ascii(out);
}

std::string local_review_status(std::string_view status) {
  std::string s = upper_ascii(trim_unicode_view(status));
  if (s == "APPROVED") return "reviewed";
  if (s == "PENDING" || s == "IN_APPEAL") return "pending";
  // Unlike normalize_status, nothing is stripped first, so "IN-APPEAL" and "REJECTED" both map to
  // "draft".
  return "draft";
}

}  // namespace meta_templates
