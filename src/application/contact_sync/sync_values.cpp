/*
 * Normalises the free-form values of synced contacts into the forms the sync format keeps: consent
 * words, variable keys and types, typed variable values, birthdays, currency and country codes,
 * length-limited text, phone keys and a rough e-mail check. Most functions trim the text first
 * and, rather than failing, fall back to a default such as text, unknown, MYR or the empty string.
 * Only variable_json_value reports errors, as validation failures for bad Yes / No and number
 * values. A strict decimal reader private to the file decides which number strings are accepted
 * before strtod converts them.
 */
#include "application/contact_sync/sync_values.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "application/contacts/phone_number.h"
#include "application/contacts/text_rules.h"
#include "common/unicode_text.h"

namespace contact_sync {
namespace {
std::string lower_trimmed(std::string_view text) { return contacts::ascii_lower(trim_unicode_view(text)); }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal floating-point syntax of the shared format (no surrounding space).
bool parse_decimal(const std::string& s, double& out) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::string word = contacts::ascii_lower(std::string_view(s).substr(i));
  // The special words are matched case-insensitively after the sign; a sign before nan is accepted
  // but dropped, so -Infinity gives negative infinity and -nan gives NaN.
  if (word == "inf" || word == "infinity" || word == "nan") {
    out = word == "nan" ? NAN : (s[0] == '-' ? -INFINITY : INFINITY);
    return true;
  }
  size_t digits = 0;
  while (i < s.size() && is_ascii_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_ascii_digit(s[i])) ++i, ++digits;
  }
  // Digits may sit on either side of the point but at least one must exist: .5 and 5. pass, while
  // a lone point or sign fails.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp = 0;
    while (i < s.size() && is_ascii_digit(s[i])) ++i, ++exp;
    // An exponent marker needs a digit after its optional sign, so 1e and 1e+ fail while -.5e+3
    // gives -500.
    if (exp == 0) return false;
  }
  // Trailing bytes of any kind, spaces included, reject the whole string.
  if (i != s.size()) return false;
  out = std::strtod(s.c_str(), nullptr);
  return true;
}
}  // namespace

std::string canonical_consent(std::string_view text) {
  std::string v = lower_trimmed(text);
  // Case and surrounding space are ignored; any unrecognised word, the empty string included,
  // becomes unknown.
  if (v == "opt_in" || v == "opted_in" || v == "consented") return "opt_in";
  if (v == "opt_out" || v == "opted_out" || v == "unsubscribed") return "opt_out";
  return "unknown";
}

std::string wa_consent(std::string_view text) {
  std::string c = canonical_consent(text);
  if (c == "opt_in") return "opted_in";
  if (c == "opt_out") return "opted_out";
  return "unknown";
}

bool known_consent(std::string_view text) {
  std::string v = lower_trimmed(text);
  // Empty text and the word unknown count as known; any other word outside the listed synonyms
  // does not, though canonical_consent would map it to unknown as well.
  return v.empty() || v == "opt_in" || v == "opted_in" || v == "consented" || v == "opt_out" || v == "opted_out" ||
         v == "unsubscribed" || v == "unknown";
}

std::string variable_key(std::string_view text) {
  std::string_view t = trim_unicode_view(text);
  std::string out;
  bool pending = false;
  for (size_t i = 0; i < t.size();) {
    size_t len = 1;
    char c = t[i];
    // A non-ASCII character is decoded only to learn its byte length; it is never kept and acts as
    // a separator like punctuation.
    if (static_cast<unsigned char>(c) >= 0x80) decode_utf8_at(t, i, len);
    i += len;
    if (len == 1 && (is_ascii_letter(c) || is_ascii_digit(c))) {
      // Runs of separators collapse into one underscore, written only before a kept character and
      // never at the start, e.g. "  Lead Source #2" gives lead_source_2 and Café Name gives
      // caf_name.
      if (pending && !out.empty()) out += '_';
      pending = false;
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      if (out.size() >= 64) break;  // every kept character is ASCII: bytes are characters
    } else {
      pending = true;
    }
  }
  // The check before the break lets out reach 65 bytes when an underscore and a character are
  // added in the same step, so it is cut back to 64 here.
  if (out.size() > 64) out.resize(64);
  return out;
}

std::string valid_variable_type(std::string_view text) {
  // Comparison is exact and case-sensitive; anything else, empty included, is treated as text.
  if (text == "date" || text == "number" || text == "boolean" || text == "single_select" || text == "multi_select")
    return std::string(text);
  return "text";
}

Result<nlohmann::json> variable_json_value(const SyncVariable& v) {
  std::string type = valid_variable_type(v.variable_type);
  if (type == "boolean") {
    std::string b = lower_trimmed(v.value);
    // Only these words, after trimming and lowering, are accepted; anything else, empty included,
    // is a validation error.
    if (b == "true" || b == "yes" || b == "1") return nlohmann::json(true);
    if (b == "false" || b == "no" || b == "0") return nlohmann::json(false);
    return AppError::validation("Contact Sync received an invalid Yes / No Variable.");
  }
  if (type == "number") {
    double d = 0;
    // The raw value is checked untrimmed, so surrounding spaces make it invalid.
    if (!parse_decimal(v.value, d)) return AppError::validation("Contact Sync received an invalid number Variable.");
    // inf, infinity and nan parse, but JSON has no such numbers, so they become null.
    if (!std::isfinite(d)) return nlohmann::json(nullptr);
    return nlohmann::json(d);
  }
  if (type == "multi_select") {
    // Parsed without exceptions; a JSON array whose elements are all strings is returned as it
    // stands.
    auto parsed = nlohmann::json::parse(v.value, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_array()) {
      bool strings = true;
      for (const auto& e : parsed) strings = strings && e.is_string();
      if (strings) return parsed;
    }
    // Otherwise, arrays holding non-strings included, the value is split on |, each piece trimmed
    // and empty ones dropped: a | b||c gives [a, b, c] and an empty value gives [].
    nlohmann::json out = nlohmann::json::array();
    std::string_view rest = v.value;
    for (;;) {
      size_t bar = rest.find('|');
      std::string piece = trim_unicode(rest.substr(0, bar));
      if (!piece.empty()) out.push_back(piece);
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 1);
    }
    return out;
  }
  return nlohmann::json(v.value);
}

std::string valid_birthday(std::string_view text, int64_t now_ms) {
  std::string_view t = trim_unicode_view(text);
  auto days = contacts::parse_calendar_date(t);
  // Unparsable dates and days after the current UTC day give the empty string.
  if (!days || *days > contacts::utc_day_of(now_ms)) return "";
  unsigned y = 0, m = 0, d = 0;
  // Re-printed from the three numbers so the year has four digits and month and day two,
  // zero-padded.
  if (std::sscanf(std::string(t).c_str(), "%u-%u-%u", &y, &m, &d) != 3) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", y, m, d);
  return buf;
}

std::string valid_currency(std::string_view text) {
  std::string v = contacts::ascii_upper(trim_unicode_view(text));
  if (v.size() == 3 && is_ascii_letter(v[0]) && is_ascii_letter(v[1]) && is_ascii_letter(v[2])) return v;
  // Three ASCII letters in any case are upper-cased and kept; everything else falls back to MYR.
  return "MYR";
}

std::string valid_two_letter(std::string_view text) {
  std::string v = contacts::ascii_upper(trim_unicode_view(text));
  if (v.size() == 2 && is_ascii_letter(v[0]) && is_ascii_letter(v[1])) return v;
  return "";
}

std::string limited(std::string_view text, size_t n) {
  std::string_view t = trim_unicode_view(text);
  size_t i = 0, count = 0;
  // Counts characters, not bytes: each step advances by one UTF-8 sequence, so multi-byte
  // characters are never split; n of 0 gives the empty string.
  while (i < t.size() && count < n) {
    size_t len = 1;
    decode_utf8_at(t, i, len);
    i += len;
    ++count;
  }
  return std::string(t.substr(0, i));
}

std::string phone_key(std::string_view text) {
  auto n = contacts::normalize_phone(text);
  if (n) return *n;
  // When normalisation fails, the key keeps only the digits and plus signs of the raw text in
  // their order, e.g. (012) 345-6789 gives 0123456789.
  std::string out;
  for (char c : text)
    if (is_ascii_digit(c) || c == '+') out += c;
  return out;
}

bool sync_email_shape(std::string_view t) {
  size_t at = t.find('@');
  if (at == std::string_view::npos || at == 0 || t.find('@', at + 1) != std::string_view::npos) return false;
  std::string_view domain = t.substr(at + 1);
  return !domain.empty() && domain.find('.') != std::string_view::npos;
}

}  // namespace contact_sync
