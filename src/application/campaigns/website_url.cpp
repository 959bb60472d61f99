/*
 * Tests whether a text parses as an http or https address with a host.
 * parses_as_http_url_with_host first drops outer control bytes and embedded tabs and newlines. It
 * then reads the scheme, skips slashes, cuts out the authority, drops user information and checks
 * the port. Last, valid_host receives the host. A bracketed host goes to valid_ipv6. Any other
 * host is percent-decoded, ASCII lower-cased and scanned for forbidden bytes, and one whose last
 * label is numeric must also pass valid_ipv4, which reads each part through ipv4_number.
 */
#include "application/campaigns/website_url.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace campaigns {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Only a percent sign followed by two hex digits is decoded, so "%41" becomes "A". "%4" or
    // "%G1" stay as written.
    if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool forbidden_domain_byte(unsigned char c) {
  // Space, control bytes, DEL and the listed punctuation are refused. Bytes at 0x80 and above
  // pass, so non-ASCII hosts are accepted.
  if (c <= 0x20 || c == 0x7f) return true;
  switch (c) {
    case '#': case '%': case '/': case ':': case '<': case '>': case '?':
    case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// The IPv4 number parser: decimal, "0x" hexadecimal or leading-zero octal.
std::optional<uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  // A bare prefix reads as zero, so "0x" is 0. "010" is octal 8, and "08" fails.
  if (s.empty()) return 0;
  uint64_t v = 0;
  for (char c : s) {
    int d;
    if (radix == 16 && is_hex(c)) d = hex_value(c);
    else if (is_digit(c) && c - '0' < radix) d = c - '0';
    else return std::nullopt;
    v = v * radix + d;
    if (v > 0xFFFFFFFFFFull) v = 0xFFFFFFFFFFull;  // large enough to fail the range check
  }
  return v;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Always yields at least one part: "" gives [""] and "a..b." gives ["a", "", "b", ""], so back()
  // below never sees an empty vector.
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '.') {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// "Ends in a number": the last label (after dropping one empty trailing label)
// is all digits, or "0x" followed by hexadecimal digits.
bool ends_in_number(std::string_view host) {
  auto parts = split_dots(host);
  // One trailing dot is ignored, so "1.2.3.4." ends in "4". A lone empty label is not a number.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_digit(c);
    if (digits) return true;
  }
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    for (size_t i = 2; i < last.size(); ++i)
      if (!is_hex(last[i])) return false;
    return true;
  }
  return false;
}

bool valid_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return false;
  std::vector<uint64_t> numbers;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return false;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return false;
  uint64_t limit = 1;
  for (size_t i = 0; i < 5 - numbers.size(); ++i) limit *= 256;
  return numbers.back() < limit;
}

bool valid_ipv6(std::string_view in) {
  // pieces counts 16-bit groups, and compressed marks the single "::" allowed. A leading colon
  // must begin a "::".
  int pieces = 0;
  bool compressed = false;
  size_t i = 0;
  if (i < in.size() && in[i] == ':') {
    if (i + 1 >= in.size() || in[i + 1] != ':') return false;
    i += 2;
    ++pieces;
    compressed = true;
  }
  while (i < in.size()) {
    if (pieces == 8) return false;
    if (in[i] == ':') {
      if (compressed) return false;
      ++i;
      ++pieces;
      compressed = true;
      continue;
    }
    size_t length = 0;
    size_t start = i;
    // A group has at most four hex digits. A fifth leaves a non-colon next, which fails below.
    while (length < 4 && i < in.size() && is_hex(in[i])) {
      ++i;
      ++length;
    }
    // A dot after digits restarts the group as dotted IPv4. That part must come last, needs two
    // free groups, and has four decimal parts without leading zeros, so "01" fails.
    if (i < in.size() && in[i] == '.') {
      if (length == 0) return false;
      i = start;
      if (pieces > 6) return false;
      int numbers_seen = 0;
      while (i < in.size()) {
        if (numbers_seen > 0) {
          if (in[i] == '.' && numbers_seen < 4) ++i;
          else return false;
        }
        if (i >= in.size() || !is_digit(in[i])) return false;
        int value = -1;
        while (i < in.size() && is_digit(in[i])) {
          int d = in[i] - '0';
          if (value == -1) value = d;
          else if (value == 0) return false;
          else value = value * 10 + d;
          if (value > 255) return false;
          ++i;
        }
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++pieces;
      }
      if (numbers_seen != 4) return false;
      break;
    }
    if (i < in.size() && in[i] == ':') {
      ++i;
      if (i >= in.size()) return false;
    } else if (i < in.size()) {
      return false;
    }
    ++pieces;
  }
  // Without "::", exactly eight groups are needed.
  return compressed || pieces == 8;
}

bool valid_host(std::string_view raw) {
  if (raw.empty()) return false;
  if (raw.front() == '[') {
    if (raw.back() != ']' || raw.size() < 2) return false;
    return valid_ipv6(raw.substr(1, raw.size() - 2));
  }
  // Decoding comes before the byte check, so "%2F" in a host is refused as "/".
  std::string domain = percent_decode(raw);
  for (char& c : domain)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (domain.empty()) return false;
  for (unsigned char c : domain)
    if (forbidden_domain_byte(c)) return false;
  if (ends_in_number(domain)) return valid_ipv4(domain);
  return true;
}

}  // namespace

bool parses_as_http_url_with_host(std::string_view text) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines anywhere.
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
  std::string s;
  for (size_t i = b; i < e; ++i)
    if (text[i] != '\t' && text[i] != '\n' && text[i] != '\r') s += text[i];

  // Scheme.
  if (s.empty() || !is_alpha(s[0])) return false;
  size_t i = 1;
  while (i < s.size() && (is_alpha(s[i]) || is_digit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')) ++i;
  // The scheme is a letter followed by letters, digits, plus, minus or dot, and it must end at a
  // colon.
  if (i >= s.size() || s[i] != ':') return false;
  std::string scheme = s.substr(0, i);
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (scheme != "http" && scheme != "https") return false;
  ++i;

  // A special scheme ignores any run of slashes and backslashes before its authority.
  while (i < s.size() && (s[i] == '/' || s[i] == '\\')) ++i;
  size_t end = i;
  while (end < s.size() && s[end] != '/' && s[end] != '\\' && s[end] != '?' && s[end] != '#') ++end;
  std::string_view authority(s.data() + i, end - i);

  // Everything up to the last at sign is user information, so only the text after it is the host.
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);

  // Host and port: a colon inside brackets belongs to the host.
  bool in_brackets = false;
  size_t colon = std::string_view::npos;
  for (size_t k = 0; k < authority.size(); ++k) {
    if (authority[k] == '[') in_brackets = true;
    else if (authority[k] == ']') in_brackets = false;
    else if (authority[k] == ':' && !in_brackets) {
      colon = k;
      break;
    }
  }
  std::string_view host = authority.substr(0, colon);
  if (colon != std::string_view::npos) {
    std::string_view port = authority.substr(colon + 1);
    uint64_t value = 0;
    // An empty port, as in "host:", passes. Each digit is checked against 65535 as it is added, so
    // the value never overflows.
    for (char c : port) {
      if (!is_digit(c)) return false;
      value = value * 10 + static_cast<uint64_t>(c - '0');
      if (value > 65535) return false;
    }
  }
  return valid_host(host);
}

}  // namespace campaigns
