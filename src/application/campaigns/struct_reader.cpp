/*
 * Reads campaign records from JSON, either an object (members by key) or an array (members by
 * declared place), and builds the reader's error texts. Each accessor finds its member through
 * member() and checks its type. On failure it records the error with fail() and returns a default,
 * so callers read every field and then call finish() once. fail() keeps the error at the earliest
 * position, missing required members are kept apart, and finish() decides which one is reported.
 */
#include "application/campaigns/struct_reader.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace campaigns {

namespace {

// A text as the JSON reader quotes it in its messages.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// "Foo" with 1 gives "struct Foo with 1 element", and with 15 gives "struct Foo with 15 elements".
std::string arity_text(const std::string& name, size_t n) {
  return "struct " + name + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

}  // namespace

std::string unexpected_text(const ojson& v) {
  switch (v.type()) {
    case ojson::value_t::null: return "null";
    case ojson::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case ojson::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case ojson::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case ojson::value_t::number_float: return "floating point `" + v.dump() + "`";
    case ojson::value_t::string: return "string " + quoted(v.get_ref<const std::string&>());
    case ojson::value_t::array: return "sequence";
    case ojson::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const ojson& found, std::string_view expected) {
  return "invalid type: " + unexpected_text(found) + ", expected " + std::string(expected);
}

StructReader::StructReader(const ojson& value, std::string name, std::vector<std::string_view> fields)
    : value_(value), name_(std::move(name)), fields_(std::move(fields)) {
  // For a value of neither form, every later accessor returns its default and finish() reports
  // only this error.
  if (!value_.is_array() && !value_.is_object())
    whole_error_ = ReadError{invalid_type(value_, "struct " + name_)};
}

// For an object the place is the key's place in its iteration, or SIZE_MAX when absent so that it
// ranks last. For an array it is the declaration index, or fields_.size() for an undeclared name.
size_t StructReader::position_of(const char* field) const {
  if (value_.is_object()) {
    size_t i = 0;
    for (auto it = value_.begin(); it != value_.end(); ++it, ++i)
      if (it.key() == field) return i;
    return SIZE_MAX;
  }
  auto pos = std::find(fields_.begin(), fields_.end(), std::string_view(field));
  return static_cast<size_t>(pos - fields_.begin());
}

void StructReader::fail(const char* field, ReadError e) {
  size_t pos = position_of(field);
  // Only a strictly earlier place replaces the error. Reading string fields "a" then "b" from
  // {"b": 1, "a": null}, a's error at place 1 gives way to b's at place 0.
  if (!error_ || pos < error_pos_) {
    error_ = std::move(e);
    error_pos_ = pos;
  }
}

const ojson* StructReader::member(const char* field, Need need) {
  if (whole_error_) return nullptr;
  const ojson* m = nullptr;
  if (value_.is_array()) {
    // Array fields are read in declaration order, which is also the element order, so stopping
    // here keeps the first failing element.
    if (error_) return nullptr;  // the array form stops at its first failure
    auto pos = std::find(fields_.begin(), fields_.end(), std::string_view(field));
    size_t index = static_cast<size_t>(pos - fields_.begin());
    // A Required or Optional field past the array's end is a length error naming its index. With
    // 13 elements, needing field 13 gives "invalid length 13, expected struct ... with 15
    // elements", while a Defaulted field there is just absent.
    if (index < value_.size()) {
      m = &value_[index];
    } else if (need == Need::Required || need == Need::Optional) {
      error_ = ReadError{"invalid length " + std::to_string(index) + ", expected " + arity_text(name_, fields_.size())};
      error_pos_ = index;
      return nullptr;
    }
  } else {
    auto it = value_.find(field);
    if (it != value_.end()) {
      m = &*it;
    } else if (need == Need::Required) {
      auto pos = std::find(fields_.begin(), fields_.end(), std::string_view(field));
      size_t index = static_cast<size_t>(pos - fields_.begin());
      // Only the missing required field declared earliest is remembered, and a name not in fields_
      // ranks after all declared fields.
      if (index < missing_index_) {
        missing_index_ = index;
        missing_ = field;
      }
    }
  }
  // Null stays a value for Required and Defaulted members, so their type checks reject it.
  if (m && m->is_null() && (need == Need::Optional || need == Need::OptionalDefaulted)) return nullptr;
  return m;
}

// On any failure the empty text is returned, and the error waits for finish().
std::string StructReader::str(const char* field) { return opt_str_kind(field, Need::Required).value_or(""); }

std::optional<std::string> StructReader::opt_str(const char* field) { return opt_str_kind(field, Need::Optional); }

std::optional<std::string> StructReader::opt_str_or_none(const char* field) {
  return opt_str_kind(field, Need::OptionalDefaulted);
}

std::string StructReader::str_or(const char* field, std::string dflt) {
  auto v = opt_str_kind(field, Need::Defaulted);
  return v ? std::move(*v) : std::move(dflt);
}

std::optional<std::string> StructReader::opt_str_kind(const char* field, Need need) {
  const ojson* m = member(field, need);
  if (!m) return std::nullopt;
  if (!m->is_string()) {
    fail(field, {invalid_type(*m, "a string")});
    return std::nullopt;
  }
  const auto& s = m->get_ref<const std::string&>();
  if (has_nul(s)) {
    // SQLite's text functions end a text at its first NUL, so such a text
    // would be stored and compared as something other than what was sent.
    fail(field, {std::string(field) + " must not contain the NUL character", true});
    return std::nullopt;
  }
  return s;
}

std::optional<int64_t> StructReader::integer(const char* field, Need need, bool unsigned32) {
  const ojson* m = member(field, need);
  if (!m) return std::nullopt;
  const char* type_name = unsigned32 ? "u32" : "i64";
  // u32 accepts 0 to 4294967295, and i64 its full range. Reading -1 as u32 gives "invalid value:
  // integer `-1`, expected u32", and reading 1.5 as i64 gives "invalid type: floating point `1.5`,
  // expected i64".
  const int64_t min = unsigned32 ? 0 : std::numeric_limits<int64_t>::min();
  const int64_t max = unsigned32 ? int64_t{std::numeric_limits<uint32_t>::max()} : std::numeric_limits<int64_t>::max();
  // A value of the unsigned kind is checked only against the upper bound, so one above INT64_MAX
  // fails for i64 as well.
  if (m->is_number_unsigned()) {
    uint64_t u = m->get<uint64_t>();
    if (u > static_cast<uint64_t>(max)) {
      fail(field, {"invalid value: integer `" + std::to_string(u) + "`, expected " + type_name});
      return std::nullopt;
    }
    return static_cast<int64_t>(u);
  }
  if (m->is_number_integer()) {
    int64_t v = m->get<int64_t>();
    if (v < min || v > max) {
      fail(field, {"invalid value: integer `" + std::to_string(v) + "`, expected " + type_name});
      return std::nullopt;
    }
    return v;
  }
  fail(field, {invalid_type(*m, type_name)});
  return std::nullopt;
}

int64_t StructReader::i64(const char* field) { return integer(field, Need::Required, false).value_or(0); }
int64_t StructReader::i64_or(const char* field, int64_t dflt) {
  return integer(field, Need::Defaulted, false).value_or(dflt);
}
std::optional<int64_t> StructReader::opt_i64_or_none(const char* field) {
  return integer(field, Need::OptionalDefaulted, false);
}
std::optional<uint32_t> StructReader::opt_u32_or_none(const char* field) {
  auto v = integer(field, Need::OptionalDefaulted, true);
  if (!v) return std::nullopt;
  // integer() has already bounded the value to the u32 range, so the narrowing keeps it unchanged.
  return static_cast<uint32_t>(*v);
}

bool StructReader::boolean(const char* field) {
  const ojson* m = member(field, Need::Required);
  if (!m) return false;
  if (!m->is_boolean()) {
    fail(field, {invalid_type(*m, "a boolean")});
    return false;
  }
  return m->get<bool>();
}

bool StructReader::bool_or(const char* field, bool dflt) {
  const ojson* m = member(field, Need::Defaulted);
  if (!m) return dflt;
  if (!m->is_boolean()) {
    fail(field, {invalid_type(*m, "a boolean")});
    return dflt;
  }
  return m->get<bool>();
}

std::vector<std::string> StructReader::str_list_or_empty(const char* field) {
  std::vector<std::string> out;
  const ojson* m = member(field, Need::Defaulted);
  if (!m) return out;
  // One wrong element throws away the whole list, and the error is recorded under the list's
  // field.
  if (!m->is_array()) {
    fail(field, {invalid_type(*m, "a sequence")});
    return {};
  }
  out.reserve(m->size());
  for (const auto& el : *m) {
    if (!el.is_string()) {
      fail(field, {invalid_type(el, "a string")});
      return {};
    }
    const auto& s = el.get_ref<const std::string&>();
    if (has_nul(s)) {
      fail(field, {std::string(field) + " must not contain the NUL character", true});
      return {};
    }
    out.push_back(s);
  }
  return out;
}

std::map<std::string, std::string> StructReader::str_map_or_empty(const char* field) {
  std::map<std::string, std::string> out;
  const ojson* m = member(field, Need::Defaulted);
  if (!m) return out;
  if (!m->is_object()) {
    fail(field, {invalid_type(*m, "a map")});
    return {};
  }
  for (auto it = m->begin(); it != m->end(); ++it) {
    if (!it.value().is_string()) {
      fail(field, {invalid_type(it.value(), "a string")});
      return {};
    }
    const auto& s = it.value().get_ref<const std::string&>();
    // A NUL in a key is refused like one in a value.
    if (has_nul(s) || has_nul(it.key())) {
      fail(field, {std::string(field) + " must not contain the NUL character", true});
      return {};
    }
    // A key given twice: the later value wins.
    out[it.key()] = s;
  }
  return out;
}

// The precedence is the whole-value error, then the earliest type or value error, then the
// earliest missing field, then an over-long array. For example, 16 elements for 15 fields gives
// "invalid length 16, expected fewer elements in array".
std::optional<ReadError> StructReader::finish() const {
  if (whole_error_) return whole_error_;
  if (error_) return error_;
  if (missing_) return ReadError{"missing field `" + *missing_ + "`"};
  if (value_.is_array() && value_.size() > fields_.size())
    return ReadError{"invalid length " + std::to_string(value_.size()) + ", expected fewer elements in array"};
  return std::nullopt;
}

std::optional<ojson> parse_stored_json(const std::string& text, std::string* error) {
  return parse_strict(text, error);
}

std::optional<std::string> compact_json(const ojson& value, std::string* error) {
  try {
    // A dump failure is caught, and its message is written to `error` when one is given.
    return value.dump();
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

}  // namespace campaigns
