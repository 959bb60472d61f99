/*
 * Parses, prints and orders Semantic Versioning versions. parse_release_version turns lenient text
 * into strict form and hands it to parse_semver, which splits off build metadata, then the
 * pre-release, then requires exactly three numeric core parts. compare orders the core numbers,
 * then the pre-release, then build metadata, and the anonymous helpers do the per-identifier work.
 */
#include "application/updates/release_version.h"

#include <charconv>

namespace {

bool is_ident_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<uint64_t> numeric(std::string_view s) {
  // Rejects empty text, non-digits and leading zeros such as "01"; from_chars fails on values
  // above the uint64_t range, which also gives nullopt.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Keeps empty pieces, so "1..2" gives "1", "", "2" and an empty input gives one empty piece;
// callers rely on this to reject empty identifiers and to count core parts.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t pos = s.find(sep, start);
    out.push_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return out;
}

bool identifiers(std::string_view s, bool pre_release, std::vector<std::string>& out) {
  for (auto id : split(s, '.')) {
    if (id.empty()) return false;
    for (char c : id)
      if (!is_ident_char(c)) return false;
    // Leading zeros are rejected only in numeric pre-release identifiers; build identifiers such
    // as "007" are kept.
    if (pre_release && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
    out.emplace_back(id);
  }
  return true;
}

// Identifier lists compared as pre-release identifiers are: numeric ones
// numerically and below alphanumeric ones, then by length of the list.
int compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    bool an = all_digits(a[i]), bn = all_digits(b[i]);
    if (an && bn) {
      // Build identifiers can carry leading zeros, so the digits are compared after stripping them
      // and ties are broken by original length: "7" ranks below "007".
      std::string_view x = a[i], y = b[i];
      while (x.size() > 1 && x[0] == '0') x.remove_prefix(1);
      while (y.size() > 1 && y[0] == '0') y.remove_prefix(1);
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (int c = x.compare(y)) return c < 0 ? -1 : 1;
      if (a[i].size() != b[i].size()) return a[i].size() < b[i].size() ? -1 : 1;
    } else if (an != bn) {
      return an ? -1 : 1;
    } else if (int c = a[i].compare(b[i])) {
      return c < 0 ? -1 : 1;
    }
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

}  // namespace

std::string ReleaseVersion::text() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (size_t i = 0; i < pre.size(); ++i) s += (i == 0 ? "-" : ".") + pre[i];
  for (size_t i = 0; i < build.size(); ++i) s += (i == 0 ? "+" : ".") + build[i];
  return s;
}

int compare(const ReleaseVersion& a, const ReleaseVersion& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;  // a release ranks above its pre-releases
  if (int c = compare_identifiers(a.pre, b.pre)) return c;
  // When precedence is equal, the version without build metadata sorts first, e.g. 1.0.0 before
  // 1.0.0+5.
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
  return compare_identifiers(a.build, b.build);
}

std::optional<ReleaseVersion> parse_semver(std::string_view text) {
  ReleaseVersion v;
  // Build metadata is split off at the first '+' before any '-' is looked for, so a hyphen inside
  // it, as in "1.0.0+build-5", is not taken as a pre-release.
  size_t plus = text.find('+');
  std::string_view build;
  if (plus != std::string_view::npos) {
    build = text.substr(plus + 1);
    text = text.substr(0, plus);
    if (!identifiers(build, false, v.build)) return std::nullopt;
  }
  size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    if (!identifiers(text.substr(dash + 1), true, v.pre)) return std::nullopt;
    text = text.substr(0, dash);
  }
  auto parts = split(text, '.');
  if (parts.size() != 3) return std::nullopt;
  auto ma = numeric(parts[0]), mi = numeric(parts[1]), pa = numeric(parts[2]);
  if (!ma || !mi || !pa) return std::nullopt;
  v.major = *ma;
  v.minor = *mi;
  v.patch = *pa;
  return v;
}

std::optional<ReleaseVersion> parse_release_version(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  // Only the core before the first '+' or '-' is padded: "1.2-beta" becomes "1.2.0-beta", while
  // "1" stays one part and fails in parse_semver.
  size_t cut = text.find_first_of("+-");
  std::string_view core = text.substr(0, cut);
  std::string_view suffix = cut == std::string_view::npos ? std::string_view() : text.substr(cut);
  std::string full(core);
  if (split(core, '.').size() == 2) full += ".0";
  full += suffix;
  return parse_semver(full);
}
