/*
 * Decides whether the opener may open an address. Any address containing a space, a control byte
 * or DEL is refused; the rest are glob-matched against a fixed list built once on first use, which
 * includes addresses taken from the PARLIVO_SITE_URL and PARLIVO_SUPPORT_CHAT_URL macros.
 */
#include "domain/shell/url_allowlist.h"

#include <array>

namespace {

const std::array<std::string, 9>& patterns() {
  static const std::array<std::string, 9> p = {
      "https://business.facebook.com/settings/whatsapp-business-accounts*",
      "https://business.facebook.com/settings/system-users*",
      "https://developers.facebook.com/apps/*",
      "https://developers.facebook.com/docs/whatsapp/cloud-api/get-started*",
      "https://developers.facebook.com/docs/whatsapp/cloud-api/support/error-codes*",
      "https://developers.facebook.com/documentation/business-messaging/whatsapp/templates/*",
      "https://business.facebook.com/wa/manage/message-templates/*",
      std::string(PARLIVO_SITE_URL) + "/*",
      std::string(PARLIVO_SUPPORT_CHAT_URL),
  };
  return p;
}

}  // namespace

bool glob_match(const std::string& pattern, const std::string& text) {
  // Iterative wildcard match with backtracking to the last star: linear-ish.
  size_t p = 0, t = 0, star = std::string::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      // On a mismatch after a star, the star absorbs one more text character and matching resumes
      // just after it. Example: pattern "a*c" against "abxc" retries with the star covering "b",
      // then "bx", and then matches the final "c".
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool opener_url_allowed(const std::string& url) {
  // Bytes of 0x20 or below and 0x7F are refused before matching, because "*" would otherwise let
  // spaces, tabs or newlines through; bytes of 0x80 and above pass.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  for (const auto& p : patterns())
    if (glob_match(p, url)) return true;
  return false;
}
