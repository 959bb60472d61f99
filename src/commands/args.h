#pragma once
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "commands/invoke.h"
#include "common/result.h"

// Reads the fields of one argument record. The first failure is kept and the
// later reads return defaults; messages name the field and the expected type,
// never the value received (it may be a PIN or a key).
class Record {
 public:
  Record(const ojson& value, std::string record_name);

  std::string str(const char* field);
  std::optional<std::string> opt_str(const char* field);
  int64_t i64(const char* field);
  std::optional<int64_t> opt_i64(const char* field);
  int64_t i64_or(const char* field, int64_t dflt);  // absent -> default; present must be an integer
  double dbl(const char* field);
  std::optional<double> opt_dbl(const char* field);
  bool boolean(const char* field);
  std::optional<bool> opt_bool(const char* field);
  bool bool_or(const char* field, bool dflt);
  std::string str_or(const char* field, const std::string& dflt);
  std::vector<std::string> str_list(const char* field);
  std::optional<std::vector<std::string>> opt_str_list(const char* field);
  // Any JSON value (required / optional; null reads as absent for optional).
  ojson raw(const char* field);
  std::optional<ojson> opt_raw(const char* field);
  // A nested record.
  std::optional<Record> nested(const char* field, const char* record_name, bool required);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  void set_error(std::string e) {
    if (error_.empty()) error_ = std::move(e);
  }
  const ojson& json() const { return value_; }

 private:
  const ojson* member(const char* field, bool required);
  const ojson& value_;
  std::string name_;
  std::string error_;
};

// A record sent as a JSON array of its values, in declaration order, as the
// object form (values missing at the end stay absent); other values unchanged.
ojson record_from_array(const ojson& v, std::initializer_list<const char*> names);

// The plain-text argument error of a command.
std::string arg_error_text(const Invoke& inv, std::string_view key, const std::string& message);

// Reads record `key` with `build`, which reads fields from the Record. Returns
// the failure to answer with, or nullopt when the record was read.
std::optional<CommandOutcome> read_record(const Invoke& inv, std::string_view key, const char* record_name,
                                          const std::function<void(Record&)>& build);
// The same for a record that may be absent or null (build is not called then).
std::optional<CommandOutcome> read_optional_record(const Invoke& inv, std::string_view key, const char* record_name,
                                                   const std::function<void(Record&)>& build, bool* present);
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
