#include "domain/templates/template_variables.h"

#include <unordered_set>

#include "common/unicode_text.h"

namespace template_variables {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_char(char c) { return is_ascii_letter(c) || is_digit(c) || c == '_' || c == '.'; }

// Skips Unicode white space from i; returns the first position that is not.
size_t skip_space(std::string_view s, size_t i) {
  while (i < s.size()) {
    size_t len = 1;
    char32_t c = decode_utf8_at(s, i, len);
    if (!is_unicode_space(c)) break;
    i += len;
  }
  return i;
}

// Tries one placeholder whose "{{" starts at i.
bool match_at(std::string_view s, size_t i, Placeholder& out) {
  size_t p = skip_space(s, i + 2);
  if (p >= s.size()) return false;
  size_t name_begin = p;
  if (is_ascii_letter(s[p])) {
    ++p;
    while (p < s.size() && is_name_char(s[p]) && p - name_begin < 80) ++p;
  } else if (s[p] >= '1' && s[p] <= '9') {
    ++p;
    if (p < s.size() && is_digit(s[p])) ++p;
  } else {
    return false;
  }
  size_t name_end = p;
  // A longer run of name characters than the rule allows cannot be followed by
  // the closing braces, and the text after a name never holds a name
  // character, so giving back characters of the name could not help: no
  // backtracking is needed.
  p = skip_space(s, p);
  if (p + 1 >= s.size() || s[p] != '}' || s[p + 1] != '}') return false;
  out.begin = i;
  out.end = p + 2;
  out.name = s.substr(name_begin, name_end - name_begin);
  return true;
}

}  // namespace

std::string lower_name(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::vector<Placeholder> find_placeholders(std::string_view body) {
  std::vector<Placeholder> out;
  size_t i = 0;
  while (true) {
    size_t at = body.find("{{", i);
    if (at == std::string_view::npos) break;
    Placeholder ph;
    if (match_at(body, at, ph)) {
      out.push_back(ph);
      i = ph.end;
    } else {
      i = at + 1;
    }
  }
  return out;
}

Result<std::vector<std::string>> extract_variables(std::string_view body, const std::vector<Placeholder>& found) {
  std::string rest;
  rest.reserve(body.size());
  size_t from = 0;
  for (const auto& ph : found) {
    rest.append(body.substr(from, ph.begin - from));
    from = ph.end;
  }
  rest.append(body.substr(from));
  if (rest.find("{{") != std::string::npos || rest.find("}}") != std::string::npos)
    return AppError::validation("template variables must use {{field_name}} syntax");
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (const auto& ph : found) {
    std::string n = lower_name(ph.name);
    if (seen.insert(n).second) names.push_back(std::move(n));
  }
  return names;
}

Result<std::vector<std::string>> extract_variables(std::string_view body) {
  return extract_variables(body, find_placeholders(body));
}

Result<void> validate_policy(std::string_view behavior) {
  if (behavior == "block" || behavior == "keep" || behavior == "empty") return {};
  return AppError::validation("invalid missing-value behavior");
}

}  // namespace template_variables
