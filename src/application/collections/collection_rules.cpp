/*
 * Small input checks shared by the collection services: identifier length, a literal-substring
 * LIKE pattern, and a #RRGGBB colour test.
 */
#include "application/collections/collection_rules.h"

#include "common/text_rules.h"
#include "common/unicode_text.h"

namespace collections {

Result<void> validate_id(std::string_view id) {
  if (id.empty() || count_chars(id) > kMaxIdLength) return AppError::validation("invalid identifier");
  return {};
}

std::string like_pattern(std::string_view search) {
  // The search is trimmed before escaping, so a blank search gives "%%", which matches every
  // non-null value.
  return "%" + text::escape_like(trim_unicode(search)) + "%";
}

bool is_hex_color(std::string_view color) {
  if (color.size() != 7 || color[0] != '#') return false;
  for (size_t i = 1; i < 7; ++i) {
    char c = color[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace collections
