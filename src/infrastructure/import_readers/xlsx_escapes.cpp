/*
 * Decodes the `_xHHHH_` escapes of text that arrives in pieces. `feed` passes plain text straight
 * through and keeps up to six characters of a possible escape in `held_` until the next piece
 * settles them. Each complete escape goes to `unit`, which joins surrogate halves through `high_`.
 * `literal` and `finish` turn an unpaired high half into U+FFFD.
 */
#include "infrastructure/import_readers/xlsx_escapes.h"

#include "common/unicode_text.h"

namespace import_readers {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr uint32_t kReplacement = 0xFFFD;

}  // namespace

void EscapedText::unit(uint32_t u, std::string& out) {
  if (high_) {
    if (u >= 0xDC00 && u <= 0xDFFF) {
      // For example, 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      append_utf8(0x10000 + ((high_ - 0xD800) << 10) + (u - 0xDC00), out);
      high_ = 0;
      return;
    }
    // The waiting high half has no low half, so it becomes U+FFFD, and `u` is then handled by
    // itself.
    append_utf8(kReplacement, out);
    high_ = 0;
  }
  if (u >= 0xD800 && u <= 0xDBFF) {
    high_ = u;
  } else {
    append_utf8(u >= 0xDC00 && u <= 0xDFFF ? kReplacement : u, out);
  }
}

void EscapedText::literal(std::string_view s, std::string& out) {
  // Plain text between the two halves breaks a pair.
  if (high_) {
    append_utf8(kReplacement, out);
    high_ = 0;
  }
  out.append(s);
}

void EscapedText::feed(std::string_view piece, std::string& out) {
  size_t i = 0;
  while (i < piece.size()) {
    if (held_n_ == 0) {
      // Plain text up to the next underscore goes through as it is.
      size_t us = piece.find('_', i);
      if (us == std::string_view::npos) us = piece.size();
      if (us > i) literal(piece.substr(i, us - i), out);
      if (us == piece.size()) return;
      held_[0] = '_';
      held_n_ = 1;
      i = us + 1;
      continue;
    }
    char c = piece[i];
    // The expected character depends on position: 'x' after "_", a hex digit at positions 2 to 5,
    // and a closing "_" once "_xHHHH" is held.
    bool fits = held_n_ == 1 ? c == 'x' : held_n_ < 6 ? hex_value(c) >= 0 : c == '_';
    if (!fits) {
      // Not an escape: what was held is text, and this character is looked
      // at afresh (it may begin an escape itself).
      std::string_view held(held_, held_n_);
      held_n_ = 0;
      literal(held, out);
      continue;
    }
    ++i;
    if (held_n_ < 6) {
      held_[held_n_++] = c;
      continue;
    }
    uint32_t u = 0;
    // The value comes from the four held digits, so "_x000D" gives 0x000D.
    for (size_t k = 2; k < 6; ++k) u = u * 16 + static_cast<uint32_t>(hex_value(held_[k]));
    held_n_ = 0;
    unit(u, out);
  }
}

void EscapedText::finish(std::string& out) {
  if (held_n_) {
    std::string_view held(held_, held_n_);
    held_n_ = 0;
    literal(held, out);
  }
  if (high_) {
    append_utf8(kReplacement, out);
    high_ = 0;
  }
}

}  // namespace import_readers
