#include "infrastructure/import_readers/xlsx_cell_text.h"

#include <date/date.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace import_readers {

namespace {

bool parse_double(std::string_view s, double& d) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  return ec == std::errc() && p == s.data() + s.size() && std::isfinite(d);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool starts_with_ci(std::string_view s, size_t at, std::string_view word) {
  if (s.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (lower(s[at + i]) != word[i]) return false;
  return true;
}

}  // namespace

size_t write_number_text(std::string_view stored, char* out) {
  double d = 0;
  if (!parse_double(stored, d)) return 0;
  if (d == 0) {
    out[0] = '0';
    return 1;
  }
  // The shortest round-trip digits come in scientific form ("3e+23",
  // "1.5e-07"); the point is then moved to give plain notation.
  char sci[32];
  auto [end, ec] = std::to_chars(sci, sci + sizeof(sci), d, std::chars_format::scientific);
  if (ec != std::errc()) return 0;
  std::string_view s(sci, static_cast<size_t>(end - sci));
  char* o = out;
  if (s.front() == '-') {
    *o++ = '-';
    s.remove_prefix(1);
  }
  size_t e = s.find('e');
  char digits[24];
  size_t n = 0;
  for (char c : s.substr(0, e))
    if (c != '.') digits[n++] = c;
  std::string_view exp_text = s.substr(e + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  int exp = 0;
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
  long point = exp + 1;  // digits before the decimal point
  if (point <= 0) {
    *o++ = '0';
    *o++ = '.';
    o = std::fill_n(o, -point, '0');
    o = std::copy_n(digits, n, o);
  } else if (static_cast<size_t>(point) >= n) {
    o = std::copy_n(digits, n, o);
    o = std::fill_n(o, static_cast<size_t>(point) - n, '0');
  } else {
    o = std::copy_n(digits, point, o);
    *o++ = '.';
    o = std::copy_n(digits + point, n - static_cast<size_t>(point), o);
  }
  return static_cast<size_t>(o - out);
}

std::string number_text(std::string_view stored) {
  char buf[kMaxNumberText];
  size_t n = write_number_text(stored, buf);
  return n ? std::string(buf, n) : std::string(stored);
}

bool is_date_format_id(uint32_t id) {
  // 14-17 and 22 are the date and date-time formats of every locale; 27-31,
  // 36, 50, 51, 54, 57 and 58 are East Asian era and calendar dates. 18-21 and
  // 45-47 are times of day and durations; 32-35, 52, 53, 55 and 56 are times in
  // some locales and dates in others, so they stay numbers.
  switch (id) {
    case 14: case 15: case 16: case 17: case 22:
    case 27: case 28: case 29: case 30: case 31: case 36:
    case 50: case 51: case 54: case 57: case 58:
      return true;
    default:
      return false;
  }
}

bool is_date_format_code(std::string_view code) {
  // Only the first section counts: it is the one applied to the positive
  // numbers a date is stored as.
  char prev = 0;  // the last time token seen: 'h', 'm' or 's'
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (c == ';') break;
    if (c == '"') {
      size_t close = code.find('"', i + 1);
      if (close == std::string_view::npos) break;
      i = close;
      continue;
    }
    if (c == '\\' || c == '_' || c == '*') {  // a literal, a padding or a fill character
      ++i;
      continue;
    }
    if (c == '[') {
      // Colours, conditions and locales are skipped; [h], [mm] and [ss] are
      // elapsed durations, which count as time tokens.
      size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) break;
      std::string_view inner = code.substr(i + 1, close - i - 1);
      if (!inner.empty() && inner.find_first_not_of(inner[0]) == std::string_view::npos) {
        char t = lower(inner[0]);
        if (t == 'h' || t == 'm' || t == 's') prev = t;
      }
      i = close;
      continue;
    }
    if (starts_with_ci(code, i, "am/pm")) {
      i += 4;
      continue;
    }
    if (starts_with_ci(code, i, "a/p")) {
      i += 2;
      continue;
    }
    char l = lower(c);
    if (l == 'y' || l == 'd') return true;
    if (l == 'h' || l == 's') {
      prev = l;
      continue;
    }
    if (l == 'm') {
      size_t j = i;
      while (j < code.size() && lower(code[j]) == 'm') ++j;
      // Minutes follow an hour or come before seconds; otherwise m is a month.
      size_t k = j;
      while (k < code.size() && !((code[k] >= 'a' && code[k] <= 'z') || (code[k] >= 'A' && code[k] <= 'Z')) &&
             code[k] != '"' && code[k] != '[' && code[k] != ';')
        ++k;
      bool before_seconds = k < code.size() && lower(code[k]) == 's';
      if (prev != 'h' && !before_seconds) return true;
      prev = 'm';
      i = j - 1;
    }
  }
  return false;
}

std::optional<std::string> serial_date_text(std::string_view stored, bool date1904) {
  double v = 0;
  if (!parse_double(stored, v)) return std::nullopt;
  // 9999-12-31 is day 2958465 of the 1900 system and day 2957003 of the 1904 one.
  double last = date1904 ? 2957003.0 : 2958465.0;
  if (v < 0 || v >= last + 1) return std::nullopt;
  // A time of day is rounded to the millisecond first, as a spreadsheet
  // shows it, so 0.9999999999 of a day ends on the next day.
  auto ms = static_cast<int64_t>(std::llround(v * 86400000.0));
  int64_t days = ms / 86400000;
  if (days > static_cast<int64_t>(last)) return std::nullopt;
  using namespace date;
  year_month_day ymd;
  if (date1904) {
    ymd = year_month_day(sys_days(year{1904} / 1 / 1) + date::days{days});
  } else {
    // The 1900 system counts 1900 as a leap year: day 60 is 29 February 1900,
    // a day the calendar never had, and every later day is one ahead.
    if (days < 1) return std::nullopt;
    if (days == 60) return std::string("1900-02-29");
    ymd = year_month_day(sys_days(year{1899} / 12 / 31) + date::days{days < 60 ? days : days - 1});
  }
  char out[16];
  std::snprintf(out, sizeof(out), "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return std::string(out);
}

std::optional<std::string> iso_date_text(std::string_view stored) {
  auto digits = [&](size_t at, size_t n) {
    if (stored.size() < at + n) return -1;
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (stored[i] < '0' || stored[i] > '9') return -1;
      v = v * 10 + (stored[i] - '0');
    }
    return v;
  };
  const int y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
  if (y < 0 || m < 0 || d < 0 || stored[4] != '-' || stored[7] != '-') return std::nullopt;
  if (!date::year_month_day(date::year{y}, date::month{static_cast<unsigned>(m)}, date::day{static_cast<unsigned>(d)})
           .ok())
    return std::nullopt;
  std::string_view time = stored.substr(10);
  if (!time.empty()) {
    // "T00:00" with optional ":00", optional zero fractions, optional "Z".
    if (time.size() < 6 || time.substr(0, 6) != "T00:00") return std::nullopt;
    time.remove_prefix(6);
    if (time.size() >= 3 && time.substr(0, 3) == ":00") {
      time.remove_prefix(3);
      if (!time.empty() && time.front() == '.') {
        time.remove_prefix(1);
        if (time.empty() || time.front() != '0') return std::nullopt;
        while (!time.empty() && time.front() == '0') time.remove_prefix(1);
      }
    }
    if (time == "Z") time.remove_prefix(1);
    if (!time.empty()) return std::nullopt;
  }
  return std::string(stored.substr(0, 10));
}

}  // namespace import_readers
