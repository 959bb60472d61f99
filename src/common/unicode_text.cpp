/*
 * Decodes UTF-8 one code point at a time, and builds trimming, counting, blank checks and encoding
 * on that decoder. Every loop advances by the length decode_utf8_at reports, which is at least 1,
 * so any byte sequence is walked to its end.
 */
#include "common/unicode_text.h"

#include <cstdint>

// Precondition i < s.size(). Only the lead and continuation bit patterns are checked, not overlong
// forms or surrogates. A bad lead byte or a short sequence gives 0xFFFD with len 1, so C3 28
// decodes as 0xFFFD and then '('.
char32_t decode_utf8_at(std::string_view s, size_t i, size_t& len) {
  auto b = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  auto byte = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3Fu); };
  if (b < 0x80) {
    len = 1;
    return b;
  }
  if ((b & 0xE0) == 0xC0 && cont(1)) {
    len = 2;
    return ((b & 0x1Fu) << 6) | byte(1);
  }
  if ((b & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    len = 3;
    return ((b & 0x0Fu) << 12) | (byte(1) << 6) | byte(2);
  }
  if ((b & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
    len = 4;
    return ((b & 0x07u) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3);
  }
  len = 1;
  return 0xFFFD;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_view(std::string_view s) {
  // begin stays s.size() until a non-space is seen, and end moves just past each non-space. "  ab
  // " gives begin 2 and end 4, while empty or all-space text gives an empty view. The view points
  // into s.
  size_t begin = s.size(), end = 0;
  for (size_t i = 0, len = 0; i < s.size(); i += len) {
    if (!is_unicode_space(decode_utf8_at(s, i, len))) {
      if (begin == s.size()) begin = i;
      end = i + len;
    }
  }
  if (begin >= end) return {};
  return s.substr(begin, end - begin);
}

std::string trim_unicode(std::string_view s) { return std::string(trim_unicode_view(s)); }

size_t count_chars(std::string_view s) {
  size_t n = 0;
  // Each byte that does not decode counts as one character.
  for (size_t i = 0, len = 0; i < s.size(); i += len) {
    decode_utf8_at(s, i, len);
    ++n;
  }
  return n;
}

bool is_blank(std::string_view s) {
  for (size_t i = 0, len = 0; i < s.size(); i += len)
    if (!is_unicode_space(decode_utf8_at(s, i, len))) return false;
  return true;
}

// Expects a scalar value; 0xE9 gives C3 A9.
void append_utf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}
