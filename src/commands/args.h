#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/privacy/pin_verifier.h"
#include "commands/invoke.h"
#include "common/result.h"

// The members of a record in declaration order: the order of its array form.
using Fields = std::vector<std::string_view>;

// Reads the fields of one argument record, given as a JSON object (members by
// key) or as a JSON array (members by place, in declaration order). The first
// failure is kept and the later reads return defaults; messages name the field
// and the expected type, never a text received (it may be a PIN or a key).
//
// Each read says how the member may be missing: a required or optional member
// must have its place in the array form, a member with a default may be left
// off its end. JSON null stands for "none" only where the member is optional.
class Record {
 public:
  Record(const ojson& value, std::string record_name, Fields fields);

  std::string str(const char* field);
  std::optional<std::string> opt_str(const char* field);
  // A required text that may hold NUL characters, for the few inputs whose own
  // checks refuse them with their own error (pasted import content).
  std::string str_with_nul(const char* field);
  std::string str_or(const char* field, const std::string& dflt);

  // Integers: whole JSON numbers within the field's width; a fraction or an
  // exponent is a type error, a number outside the width a value error.
  int64_t i64(const char* field);
  std::optional<int64_t> opt_i64(const char* field);
  // Optional with the default "none": may also be left off the array form's end.
  std::optional<int64_t> opt_i64_or_none(const char* field);
  int64_t i64_or(const char* field, int64_t dflt);
  uint32_t u32(const char* field);
  std::optional<uint32_t> opt_u32(const char* field);
  // Optional: absent or null both give `none_value`; may be left off the array form's end.
  uint64_t u64_or_when_none(const char* field, uint64_t none_value);

  // A PIN: read straight into storage that is wiped when released.
  PinText secret(const char* field);
  std::optional<PinText> opt_secret(const char* field);

  bool boolean(const char* field);
  std::optional<bool> opt_bool(const char* field);
  bool bool_or(const char* field, bool dflt);

  std::vector<std::string> str_list(const char* field);
  std::vector<std::string> str_list_or_empty(const char* field);

  // Any JSON value (required / optional; null reads as absent for optional).
  ojson raw(const char* field);
  std::optional<ojson> opt_raw(const char* field);

  // A nested record (required, or optional when !required).
  std::optional<Record> nested(const char* field, const char* record_name, Fields fields, bool required);
  // A nested record with a default: none when absent (the caller keeps its
  // default), but null is refused like any other value of the wrong type.
  std::optional<Record> nested_or_default(const char* field, const char* record_name, Fields fields);
  // A list of records under a member with the default "empty list".
  void record_list_or_empty(const char* field, const char* record_name, const Fields& fields,
                            const std::function<void(Record&)>& each);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // True when the failure is a refused value (a service validation error)
  // rather than a malformed argument.
  bool refused_value() const { return refused_value_; }
  void set_error(std::string e) {
    if (error_.empty()) error_ = std::move(e);
  }
  // Takes over the failure of a nested record.
  void adopt_error(const Record& inner) {
    if (error_.empty() && !inner.ok()) {
      error_ = inner.error_;
      refused_value_ = inner.refused_value_;
    }
  }

 private:
  // Optional: may be absent or null, keeps its place in the array form;
  // OptionalDefaulted: the same, but may be left off the array form's end.
  enum class Need { Required, Optional, OptionalDefaulted, Defaulted };
  // The member's value; nullptr when absent (or null where it may be), or
  // after a failure, which is then recorded.
  const ojson* member(const char* field, Need need);
  std::optional<int64_t> integer(const char* field, Need need, int64_t min, int64_t max, const char* type_name);
  std::optional<std::string> text(const char* field, Need need);
  const std::string* text_ref(const char* field, Need need);
  std::optional<std::vector<std::string>> text_list(const char* field, Need need);
  void refuse_nul(const char* field);

  const ojson& value_;
  std::string name_;
  Fields fields_;
  std::string error_;
  bool refused_value_ = false;
};

// The plain-text argument error of a command.
std::string arg_error_text(const Invoke& inv, std::string_view key, const std::string& message);

// Reads record `key` with `build`, which reads fields from the Record. Returns
// the failure to answer with, or nullopt when the record was read.
std::optional<CommandOutcome> read_record(const Invoke& inv, std::string_view key, const char* record_name,
                                          const Fields& fields, const std::function<void(Record&)>& build);
// The same for a record that may be absent or null (build is not called then).
std::optional<CommandOutcome> read_optional_record(const Invoke& inv, std::string_view key, const char* record_name,
                                                   const Fields& fields, const std::function<void(Record&)>& build,
                                                   bool* present);
// Plain values under a key.
std::optional<CommandOutcome> read_string(const Invoke& inv, std::string_view key, std::string& out);
std::optional<CommandOutcome> read_bool(const Invoke& inv, std::string_view key, bool& out);
std::optional<CommandOutcome> read_optional_bool(const Invoke& inv, std::string_view key, std::optional<bool>& out);

// Answers a service result: the JSON of the value, or the ErrorDto.
template <class T, class F>
CommandOutcome respond(const Result<T>& r, F&& to_json_fn) {
  if (!r.ok()) return CommandOutcome::service_error(r.error());
  return CommandOutcome::ok(to_json_fn(r.value()));
}
inline CommandOutcome respond_void(const Result<void>& r) {
  if (!r.ok()) return CommandOutcome::service_error(r.error());
  return CommandOutcome::ok(nullptr);
}
