/*
 * Text helpers over UTF-8 and ASCII, built on the decoder in unicode_text.h, together with
 * calendar arithmetic in days since 1970-01-01. The calendar counts years from March, so a leap
 * day falls last. Date parsing checks the field shape and the month length before converting. The
 * UTC helpers floor milliseconds to whole days and turn days back into year, month and day for
 * formatting.
 */
#include "common/text_rules.h"

#include "common/unicode_text.h"

#include <locale.h>
#include <re2/re2.h>
#include <wctype.h>

#include <cstdio>

namespace text {

namespace {

locale_t utf8_locale() {
  // Created once; null when the C.UTF-8 locale is missing, in which case unicode_lower lowers
  // ASCII only.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months 11 and 12 of the year before. Example 1970-01-01: y 1969,
  // era 4, yoe 369, doy 306, doe 135080, and 4 x 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  // The inverse of days_from_civil: day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10,
  // which is 1970-01-01.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

// Reads 1..max_digits ASCII digits at text[i]; false when there are none.
bool read_number(std::string_view text, size_t& i, size_t max_digits, unsigned& out) {
  size_t start = i;
  out = 0;
  while (i < text.size() && i - start < max_digits && text[i] >= '0' && text[i] <= '9') out = out * 10 + (text[i++] - '0');
  return i > start;
}

}  // namespace

std::string_view trim_unicode(std::string_view text) { return trim_unicode_view(text); }

bool contains_unicode_space(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t len = 0;
    if (is_unicode_space(decode_utf8_at(text, i, len))) return true;
    i += len;
  }
  return false;
}

size_t char_count(std::string_view text) { return count_chars(text); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return out;
}

bool is_not_two_letter_code(std::string_view text) {
  auto letter = [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); };
  return !(text.size() == 2 && letter(text[0]) && letter(text[1]));
}

std::string unicode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  locale_t loc = utf8_locale();
  for (size_t i = 0; i < text.size();) {
    size_t len = 0;
    char32_t cp = decode_utf8_at(text, i, len);
    // A byte that fails to decode (len 1, cp 0xFFFD) is copied unchanged, so invalid bytes pass
    // through as they were.
    if (len > 1 || cp < 0x80) {
      char32_t lower = loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc))
                           : (cp >= 'A' && cp <= 'Z' ? cp + 32 : cp);
      append_utf8(lower, out);
    } else {
      out.push_back(text[i]);
    }
    i += len;
  }
  return out;
}

std::string keep_letters_and_digits(std::string_view text) {
  // Built once; the class removes every run of code points outside letters, marks and numbers.
  static const RE2 kOther(R"([^\p{L}\p{M}\p{N}]+)");
  std::string out(text);
  RE2::GlobalReplace(&out, kOther, "");
  return out;
}

std::optional<int64_t> parse_calendar_date(std::string_view text) {
  size_t i = 0;
  unsigned y = 0, m = 0, d = 0;
  if (!read_number(text, i, 4, y) || i >= text.size() || text[i++] != '-') return std::nullopt;
  if (!read_number(text, i, 2, m) || i >= text.size() || text[i++] != '-') return std::nullopt;
  if (!read_number(text, i, 2, d) || i != text.size()) return std::nullopt;
  if (m < 1 || m > 12 || d < 1) return std::nullopt;
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Year 0 is divisible by 400 and so counts as leap, which makes "0-02-29" a date. For
  // "2023-02-29" last is 28, so the result is none.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  unsigned last = kDays[m - 1] + (m == 2 && leap ? 1 : 0);
  if (d > last) return std::nullopt;
  return days_from_civil(y, m, d);
}

int64_t utc_day_of(int64_t unix_ms) {
  int64_t days = unix_ms / 86'400'000;
  // Division truncates toward zero, and a negative remainder steps back one day: -1 ms gives day
  // -1 (1969-12-31).
  if (unix_ms % 86'400'000 < 0) --days;
  return days;
}

std::string utc_compact_date(int64_t unix_ms) {
  int64_t y = 0;
  unsigned m = 0, d = 0;
  civil_from_days(utc_day_of(unix_ms), y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld%02u%02u", static_cast<long long>(y), m, d);
  return buf;
}

std::string escape_like(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  for (char ch : text) {
    // Example: "50%_a" becomes "50\%\_a".
    if (ch == '\\' || ch == '%' || ch == '_') out.push_back('\\');
    out.push_back(ch);
  }
  return out;
}

}  // namespace text

namespace text {
bool is_valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    // The length the lead byte calls for. C0, C1, F5 to FF and lone continuation bytes give 0 and
    // fail; E0 to EF give 3.
    size_t need = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >> 4) == 0xE ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
    if (need == 0 || i + need > text.size()) return false;
    size_t len = 0;
    char32_t cp = decode_utf8_at(text, i, len);
    // A shorter decoded length means a continuation byte is missing.
    if (len != need) return false;
    // Rejects overlong three- and four-byte forms, surrogates such as ED A0 80 (0xD800) and values
    // past 0x10FFFF.
    if ((need == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (need == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += need;
  }
  return true;
}
}  // namespace text
