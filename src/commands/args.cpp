/*
 * Reads command arguments out of JSON into typed values. Record wraps one argument value, in
 * object or positional array form, and each typed reader goes through member to find the field,
 * then checks its type, range and NUL characters; the first failure sticks in error_ and every
 * later member lookup returns nullptr, so the readers fall back to their defaults. read_record and
 * the plain readers first use lookup to find the key in the Invoke, then build a Record or check
 * the value, and use finish to turn a failure into either a plain argument error or a service
 * validation error.
 */
#include "commands/args.h"

#include <algorithm>
#include <limits>

#include "common/json_text.h"

// Serialises the error as its ErrorDto JSON text and parses that back, so the outcome carries the
// DTO as a JSON value.
CommandOutcome CommandOutcome::service_error(const AppError& e) {
  CommandOutcome o;
  o.kind = Kind::ServiceError;
  o.value = ojson::parse(json_text(to_error_dto(e)));
  return o;
}

namespace {
// Both signed and unsigned storage read as "integer", so a message never shows how the parser
// happened to store a number.
const char* type_word(const ojson& v) {
  switch (v.type()) {
    case ojson::value_t::null: return "null";
    case ojson::value_t::boolean: return "boolean";
    case ojson::value_t::string: return "string";
    case ojson::value_t::number_integer:
    case ojson::value_t::number_unsigned: return "integer";
    case ojson::value_t::number_float: return "floating point";
    case ojson::value_t::array: return "sequence";
    case ojson::value_t::object: return "map";
    default: return "value";
  }
}
std::string type_error(const char* field, const ojson& v, const char* expected) {
  return std::string("invalid type for field `") + field + "`: " + type_word(v) + ", expected " + expected;
}
// arity_text("Foo", 1) gives "struct Foo with 1 element"; with 3 it gives "struct Foo with 3
// elements".
std::string arity_text(const std::string& name, size_t n) {
  return "struct " + name + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}
// A std::string may hold embedded NULs, so find searches its whole length, not just up to a
// terminator.
bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }
// Any text inside a JSON value holding U+0000 (member names included). The
// parser bounds the nesting, so the recursion is shallow.
bool any_nul(const ojson& v) {
  if (v.is_string()) return has_nul(v.get_ref<const std::string&>());
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it)
      if (has_nul(it.key()) || any_nul(it.value())) return true;
  } else if (v.is_array()) {
    for (const auto& e : v)
      if (any_nul(e)) return true;
  }
  return false;
}
}  // namespace

// A longer array is refused at once, e.g. fields {a, b} with [1, 2, 3] gives "invalid length 3,
// expected fewer elements in array"; a shorter one is checked per read in member, since members
// with defaults may be left off the end.
Record::Record(const ojson& value, std::string record_name, Fields fields)
    : value_(value), name_(std::move(record_name)), fields_(std::move(fields)) {
  if (value_.is_array()) {
    if (value_.size() > fields_.size())
      error_ = "invalid length " + std::to_string(value_.size()) + ", expected fewer elements in array";
  } else if (!value_.is_object()) {
    error_ = std::string("invalid type: ") + type_word(value_) + ", expected struct " + name_;
  }
}

const ojson* Record::member(const char* field, Need need) {
  // Once a failure is recorded no member is looked up, which is what makes every later read return
  // its default.
  if (!error_.empty()) return nullptr;
  const ojson* m = nullptr;
  if (value_.is_array()) {
    // The field's place in fields_ is its array index: with fields {id, name, tags}, "name" reads
    // element 1.
    auto pos = std::find(fields_.begin(), fields_.end(), std::string_view(field));
    if (pos == fields_.end()) {
      // A reader asking for a member its record does not declare: a fault of
      // this program, reported rather than guessed at.
      error_ = std::string("field `") + field + "` is not a member of struct " + name_;
      return nullptr;
    }
    size_t index = static_cast<size_t>(pos - fields_.begin());
    // A short array, e.g. fields {a, b, c} with [1, 2] when reading c: the defaulted kinds treat c
    // as absent; Required and Optional record "invalid length 2, expected struct X with 3
    // elements".
    if (index < value_.size()) {
      m = &value_[index];
    } else if (need != Need::Defaulted && need != Need::OptionalDefaulted) {
      error_ = "invalid length " + std::to_string(value_.size()) + ", expected " + arity_text(name_, fields_.size());
      return nullptr;
    }
  } else {
    // In the object form an absent key is an error only for Required; the other kinds return
    // nullptr with no error.
    auto it = value_.find(field);
    if (it != value_.end()) m = &*it;
    else if (need == Need::Required) error_ = std::string("missing field `") + field + "`";
  }
  // Null means "none" only for the optional kinds; for Required or Defaulted the null is handed
  // back, so the caller's type check refuses it as "null".
  if (m && m->is_null() && (need == Need::Optional || need == Need::OptionalDefaulted)) return nullptr;
  return m;
}

void Record::refuse_nul(const char* field) {
  // An earlier failure is kept; refused_value_ makes finish report this one as a service
  // validation error rather than a malformed argument.
  if (!error_.empty()) return;
  // SQLite and the C APIs below it end a text at its first NUL, so such a text
  // would be stored as something other than what was sent.
  error_ = std::string(field) + " must not contain the NUL character";
  refused_value_ = true;
}

// Returns a pointer into the wrapped JSON, so the text is not copied before the NUL check; the
// pointer is valid only while that JSON lives.
const std::string* Record::text_ref(const char* field, Need need) {
  const ojson* m = member(field, need);
  if (!m) return nullptr;
  if (!m->is_string()) {
    set_error(type_error(field, *m, "a string"));
    return nullptr;
  }
  const auto& s = m->get_ref<const std::string&>();
  if (has_nul(s)) {
    refuse_nul(field);
    return nullptr;
  }
  return &s;
}

// Skips the NUL check that text_ref makes and copies the text whole, embedded NULs included.
std::string Record::str_with_nul(const char* field) {
  const ojson* m = member(field, Need::Required);
  if (!m) return {};
  if (!m->is_string()) {
    set_error(type_error(field, *m, "a string"));
    return {};
  }
  return m->get<std::string>();
}

std::optional<std::string> Record::text(const char* field, Need need) {
  const std::string* s = text_ref(field, need);
  if (!s) return std::nullopt;
  return *s;
}

// PinText is built from a view of the JSON string, with no std::string copy made in between; after
// a failure it gets an empty view.
PinText Record::secret(const char* field) {
  const std::string* s = text_ref(field, Need::Required);
  return PinText(s ? std::string_view(*s) : std::string_view());
}

std::optional<PinText> Record::opt_secret(const char* field) {
  const std::string* s = text_ref(field, Need::Optional);
  if (!s) return std::nullopt;
  return std::optional<PinText>(std::in_place, std::string_view(*s));
}

std::string Record::str(const char* field) { return text(field, Need::Required).value_or(std::string()); }
std::optional<std::string> Record::opt_str(const char* field) { return text(field, Need::Optional); }
// An absent member, or one left off the array's end, gives dflt; a null member is a type error,
// since Defaulted does not read null as none.
std::string Record::str_or(const char* field, const std::string& dflt) {
  if (!error_.empty()) return dflt;
  auto v = text(field, Need::Defaulted);
  return v ? *v : dflt;
}

// Floats fall through to a type error, e.g. 1.5 gives "invalid type for field `n`: floating point,
// expected an integer". For u32, -1 takes the signed branch and fails min, giving "integer `-1`,
// expected u32".
std::optional<int64_t> Record::integer(const char* field, Need need, int64_t min, int64_t max,
                                       const char* type_name) {
  const ojson* m = member(field, need);
  if (!m) return std::nullopt;
  // nlohmann keeps a non-negative integer as unsigned: read the sign first, so
  // that 2^63 and above never wrap into negative numbers.
  bool in_range;
  std::string shown;
  int64_t v = 0;
  // Only max is compared because every caller passes a min of zero or below. With the i64 bounds,
  // 2^63 fails that test and is shown as 9223372036854775808 rather than wrapped.
  if (m->is_number_unsigned()) {
    uint64_t u = m->get<uint64_t>();
    in_range = u <= static_cast<uint64_t>(max);
    v = in_range ? static_cast<int64_t>(u) : 0;
    shown = std::to_string(u);
  } else if (m->is_number_integer()) {
    v = m->get<int64_t>();
    in_range = v >= min && v <= max;
    shown = std::to_string(v);
  } else {
    set_error(type_error(field, *m, "an integer"));
    return std::nullopt;
  }
  if (!in_range) {
    set_error(std::string("invalid value for field `") + field + "`: integer `" + shown + "`, expected " + type_name);
    return std::nullopt;
  }
  return v;
}

namespace {
// kU32Max is held as int64_t so that it fits the min and max parameters of integer.
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kU32Max = std::numeric_limits<uint32_t>::max();
}  // namespace

int64_t Record::i64(const char* field) { return integer(field, Need::Required, kI64Min, kI64Max, "i64").value_or(0); }
std::optional<int64_t> Record::opt_i64(const char* field) {
  return integer(field, Need::Optional, kI64Min, kI64Max, "i64");
}
std::optional<int64_t> Record::opt_i64_or_none(const char* field) {
  return integer(field, Need::OptionalDefaulted, kI64Min, kI64Max, "i64");
}
int64_t Record::i64_or(const char* field, int64_t dflt) {
  if (!error_.empty()) return dflt;
  return integer(field, Need::Defaulted, kI64Min, kI64Max, "i64").value_or(dflt);
}
// The range check in integer keeps this cast lossless: only 0 to 4294967295 reach it.
uint32_t Record::u32(const char* field) {
  return static_cast<uint32_t>(integer(field, Need::Required, 0, kU32Max, "u32").value_or(0));
}
std::optional<uint32_t> Record::opt_u32(const char* field) {
  auto v = integer(field, Need::Optional, 0, kU32Max, "u32");
  if (!v) return std::nullopt;
  return static_cast<uint32_t>(*v);
}
// Accepts any non-negative integer up to 2^64 - 1, signed or unsigned storage; a negative one is a
// value error, and absent or null gives dflt.
uint64_t Record::u64_or_when_none(const char* field, uint64_t dflt) {
  if (!error_.empty()) return dflt;
  const ojson* m = member(field, Need::OptionalDefaulted);
  if (!m) return dflt;
  if (m->is_number_unsigned()) return m->get<uint64_t>();
  if (m->is_number_integer() && m->get<int64_t>() >= 0) return static_cast<uint64_t>(m->get<int64_t>());
  if (m->is_number_integer()) {
    set_error(std::string("invalid value for field `") + field + "`: integer `" + std::to_string(m->get<int64_t>()) +
              "`, expected u64");
    return dflt;
  }
  set_error(type_error(field, *m, "an integer"));
  return dflt;
}

bool Record::boolean(const char* field) {
  const ojson* m = member(field, Need::Required);
  if (!m) return false;
  if (!m->is_boolean()) {
    set_error(type_error(field, *m, "a boolean"));
    return false;
  }
  return m->get<bool>();
}

std::optional<bool> Record::opt_bool(const char* field) {
  const ojson* m = member(field, Need::Optional);
  if (!m) return std::nullopt;
  if (!m->is_boolean()) {
    set_error(type_error(field, *m, "a boolean"));
    return std::nullopt;
  }
  return m->get<bool>();
}

// A null member is not taken as the default: it reaches the is_boolean test and is refused with
// the type word "null".
bool Record::bool_or(const char* field, bool dflt) {
  if (!error_.empty()) return dflt;
  const ojson* m = member(field, Need::Defaulted);
  if (!m) return dflt;
  if (!m->is_boolean()) {
    set_error(type_error(field, *m, "a boolean"));
    return dflt;
  }
  return m->get<bool>();
}

// Stops at the first bad element, and the error names the list field, e.g. tags ["a", 3] gives
// "invalid type for field `tags`: integer, expected a string".
std::optional<std::vector<std::string>> Record::text_list(const char* field, Need need) {
  const ojson* m = member(field, need);
  if (!m) return std::nullopt;
  if (!m->is_array()) {
    set_error(type_error(field, *m, "a sequence"));
    return std::nullopt;
  }
  std::vector<std::string> out;
  for (const auto& v : *m) {
    if (!v.is_string()) {
      set_error(type_error(field, v, "a string"));
      return std::nullopt;
    }
    if (has_nul(v.get_ref<const std::string&>())) {
      refuse_nul(field);
      return std::nullopt;
    }
    out.push_back(v.get<std::string>());
  }
  return out;
}

std::vector<std::string> Record::str_list(const char* field) {
  return text_list(field, Need::Required).value_or(std::vector<std::string>{});
}
// Absent, or left off the array's end, gives an empty list; a null member is a type error.
std::vector<std::string> Record::str_list_or_empty(const char* field) {
  return text_list(field, Need::Defaulted).value_or(std::vector<std::string>{});
}

// any_nul scans nested strings and member names, so a NUL deep inside an object is refused just as
// in a text field.
ojson Record::raw(const char* field) {
  const ojson* m = member(field, Need::Required);
  if (!m) return ojson();
  if (any_nul(*m)) {
    refuse_nul(field);
    return ojson();
  }
  return *m;
}

std::optional<ojson> Record::opt_raw(const char* field) {
  const ojson* m = member(field, Need::Optional);
  if (!m) return std::nullopt;
  if (any_nul(*m)) {
    refuse_nul(field);
    return std::nullopt;
  }
  return *m;
}

// The inner Record refers to *m, which lives inside this record's JSON, so the returned record is
// usable only while that JSON lives.
std::optional<Record> Record::nested(const char* field, const char* record_name, Fields fields, bool required) {
  const ojson* m = member(field, required ? Need::Required : Need::Optional);
  if (!m) return std::nullopt;
  Record r(*m, record_name, std::move(fields));
  if (!r.ok()) {
    adopt_error(r);
    return std::nullopt;
  }
  return r;
}

std::optional<Record> Record::nested_or_default(const char* field, const char* record_name, Fields fields) {
  // Returns nullopt after an earlier failure too, so the caller cannot tell it from an absent
  // member and keeps its default either way.
  if (!error_.empty()) return std::nullopt;
  const ojson* m = member(field, Need::Defaulted);
  if (!m) return std::nullopt;
  Record r(*m, record_name, std::move(fields));
  if (!r.ok()) {
    adopt_error(r);
    return std::nullopt;
  }
  return r;
}

void Record::record_list_or_empty(const char* field, const char* record_name, const Fields& fields,
                                  const std::function<void(Record&)>& each) {
  if (!error_.empty()) return;
  const ojson* m = member(field, Need::Defaulted);
  if (!m) return;
  if (!m->is_array()) {
    set_error(type_error(field, *m, "a sequence"));
    return;
  }
  // Each item refers to its array element; each runs only on a well-formed item, and ok is checked
  // again afterwards because each may record a failure on the item. The first failing item's error
  // is adopted and the loop stops there.
  for (const auto& el : *m) {
    Record item(el, record_name, fields);
    if (item.ok()) each(item);
    if (!item.ok()) {
      adopt_error(item);
      return;
    }
  }
}

std::string arg_error_text(const Invoke& inv, std::string_view key, const std::string& message) {
  return "invalid args `" + std::string(key) + "` for command `" + inv.command + "`: " + message;
}

namespace {
// Finds the member; fills `failure` when the call cannot provide it.
const ojson* lookup(const Invoke& inv, std::string_view key, bool required, std::optional<CommandOutcome>& failure) {
  // The checks run in a fixed order (argument parse failure, bytes payload, duplicate key, then
  // presence) and the first one met is the answer.
  if (!inv.args_error.empty()) {
    failure = CommandOutcome::plain(arg_error_text(inv, key, inv.args_error));
    return nullptr;
  }
  if (inv.bytes_payload) {
    failure = CommandOutcome::plain(arg_error_text(
        inv, key,
        "command " + inv.command + " expected a value for key " + std::string(key) +
            " but the IPC call used a bytes payload"));
    return nullptr;
  }
  std::string k(key);
  auto dup = inv.duplicates.find(k);
  // A key listed in duplicates is refused before args is searched at all.
  if (dup != inv.duplicates.end()) {
    failure = CommandOutcome::plain(arg_error_text(inv, key, "duplicate field `" + dup->second + "`"));
    return nullptr;
  }
  // Args that are not an object are treated as having no such key: missing required key when
  // required, otherwise nullptr with no failure.
  auto it = inv.args.is_object() ? inv.args.find(k) : inv.args.end();
  if (!inv.args.is_object() || it == inv.args.end()) {
    if (required)
      failure = CommandOutcome::plain(
          arg_error_text(inv, key, "command " + inv.command + " missing required key " + std::string(key)));
    return nullptr;
  }
  return &*it;
}

// A refused value becomes a service validation error; any other failure is a plain argument error,
// e.g. "invalid args `opts` for command `x`: missing field `name`".
std::optional<CommandOutcome> finish(const Invoke& inv, std::string_view key, const Record& r) {
  if (r.ok()) return std::nullopt;
  if (r.refused_value()) return CommandOutcome::service_error(AppError::validation(r.error()));
  return CommandOutcome::plain(arg_error_text(inv, key, r.error()));
}
}  // namespace

std::optional<CommandOutcome> read_record(const Invoke& inv, std::string_view key, const char* record_name,
                                          const Fields& fields, const std::function<void(Record&)>& build) {
  std::optional<CommandOutcome> failure;
  const ojson* v = lookup(inv, key, true, failure);
  if (!v) return failure;
  Record r(*v, record_name, fields);
  // build is skipped when the record's shape is already wrong; failures from its own reads are
  // reported through finish.
  if (r.ok()) build(r);
  return finish(inv, key, r);
}

std::optional<CommandOutcome> read_optional_record(const Invoke& inv, std::string_view key, const char* record_name,
                                                   const Fields& fields, const std::function<void(Record&)>& build,
                                                   bool* present) {
  std::optional<CommandOutcome> failure;
  const ojson* v = lookup(inv, key, false, failure);
  *present = false;
  if (failure) return failure;
  if (!v || v->is_null()) return std::nullopt;
  *present = true;
  Record r(*v, record_name, fields);
  if (r.ok()) build(r);
  return finish(inv, key, r);
}

namespace {
// Keeps Record's split: a wrong type is a plain argument error, while a NUL in the text is a
// service validation error.
std::optional<CommandOutcome> plain_text(const Invoke& inv, std::string_view key, const ojson& v, std::string& out) {
  if (!v.is_string())
    return CommandOutcome::plain(
        arg_error_text(inv, key, std::string("invalid type: ") + type_word(v) + ", expected a string"));
  if (has_nul(v.get_ref<const std::string&>()))
    return CommandOutcome::service_error(
        AppError::validation(std::string(key) + " must not contain the NUL character"));
  out = v.get<std::string>();
  return std::nullopt;
}
}  // namespace

std::optional<CommandOutcome> read_string(const Invoke& inv, std::string_view key, std::string& out) {
  std::optional<CommandOutcome> failure;
  const ojson* v = lookup(inv, key, true, failure);
  if (!v) return failure;
  return plain_text(inv, key, *v, out);
}

std::optional<CommandOutcome> read_bool(const Invoke& inv, std::string_view key, bool& out) {
  std::optional<CommandOutcome> failure;
  const ojson* v = lookup(inv, key, true, failure);
  if (!v) return failure;
  if (!v->is_boolean())
    return CommandOutcome::plain(arg_error_text(inv, key, std::string("invalid type: ") + type_word(*v) +
                                                              ", expected a boolean"));
  out = v->get<bool>();
  return std::nullopt;
}

std::optional<CommandOutcome> read_optional_bool(const Invoke& inv, std::string_view key, std::optional<bool>& out) {
  std::optional<CommandOutcome> failure;
  const ojson* v = lookup(inv, key, false, failure);
  if (failure) return failure;
  // An absent or null key leaves out untouched, so the caller's prior value stands for "none".
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_boolean())
    return CommandOutcome::plain(arg_error_text(inv, key, std::string("invalid type: ") + type_word(*v) +
                                                              ", expected a boolean"));
  out = v->get<bool>();
  return std::nullopt;
}
