/*
 * Trims Unicode white space from both ends of UTF-8 text and counts code points by skipping
 * continuation bytes. Decoding takes the sequence length from the lead byte. A sequence cut off by
 * the end of the text decodes to U+FFFD, which is not white space, so malformed bytes stop the
 * trim instead of being removed.
 */
#include "application/consent/consent_text.h"

#include <cstdint>

namespace {

// Zero-width space U+200B lies outside 0x2000..0x200A, so it is not treated as space and is kept.
bool is_unicode_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;  // stray byte: treated as one unit, never white space
}

// Decodes the code point starting at `pos`; `len` receives its byte length.
uint32_t decode_at(std::string_view s, size_t pos, size_t& len) {
  auto lead = static_cast<unsigned char>(s[pos]);
  len = sequence_length(lead);
  if (pos + len > s.size()) {
    len = 1;
    return 0xFFFD;
  }
  if (len == 1) return lead < 0x80 ? lead : 0xFFFD;
  // 0x7F >> len masks the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
  // for four. For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
  uint32_t cp = lead & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
  return cp;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::string trim_unicode_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t len = 0;
    if (!is_unicode_space(decode_at(text, begin, len))) break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    size_t len = 0;
    uint32_t cp = decode_at(text, start, len);
    if (start + len != end || !is_unicode_space(cp)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

size_t scalar_count(std::string_view text) {
  size_t n = 0;
  for (char ch : text) {
    // Counts every byte that is not of the form 10xxxxxx, so C3 A9 counts as 1.
    if (!is_continuation(static_cast<unsigned char>(ch))) ++n;
  }
  return n;
}
