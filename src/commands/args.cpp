#include "commands/args.h"

#include <limits>

CommandOutcome CommandOutcome::service_error(const AppError& e) {
  CommandOutcome o;
  o.kind = Kind::ServiceError;
  o.value = ojson::parse(to_error_dto(e).dump());
  return o;
}

namespace {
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
}  // namespace

Record::Record(const ojson& value, std::string record_name) : value_(value), name_(std::move(record_name)) {
  if (!value_.is_object()) error_ = std::string("invalid type: ") + type_word(value_) + ", expected struct " + name_;
}

const ojson* Record::member(const char* field, bool required) {
  if (!error_.empty()) return nullptr;
  auto it = value_.find(field);
  if (it == value_.end() || (!required && it->is_null())) {
    if (required) error_ = std::string("missing field `") + field + "`";
    return nullptr;
  }
  return &*it;
}

std::string Record::str(const char* field) {
  const ojson* m = member(field, true);
  if (!m) return {};
  if (!m->is_string()) {
    set_error(type_error(field, *m, "a string"));
    return {};
  }
  return m->get<std::string>();
}

std::optional<std::string> Record::opt_str(const char* field) {
  const ojson* m = member(field, false);
  if (!m) return std::nullopt;
  if (!m->is_string()) {
    set_error(type_error(field, *m, "a string"));
    return std::nullopt;
  }
  return m->get<std::string>();
}

std::string Record::str_or(const char* field, const std::string& dflt) {
  if (!error_.empty()) return dflt;
  if (!value_.contains(field)) return dflt;
  return str(field);
}

int64_t Record::i64(const char* field) {
  const ojson* m = member(field, true);
  if (!m) return 0;
  if (m->is_number_integer()) return m->get<int64_t>();
  if (m->is_number_unsigned()) {
    if (m->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      set_error(std::string("invalid value for field `") + field + "`: number out of range");
      return 0;
    }
    return static_cast<int64_t>(m->get<uint64_t>());
  }
  set_error(type_error(field, *m, "an integer"));
  return 0;
}

std::optional<int64_t> Record::opt_i64(const char* field) {
  if (!error_.empty()) return std::nullopt;
  auto it = value_.find(field);
  if (it == value_.end() || it->is_null()) return std::nullopt;
  int64_t v = i64(field);
  if (!error_.empty()) return std::nullopt;
  return v;
}

int64_t Record::i64_or(const char* field, int64_t dflt) {
  if (!error_.empty() || !value_.contains(field)) return dflt;
  return i64(field);
}

double Record::dbl(const char* field) {
  const ojson* m = member(field, true);
  if (!m) return 0;
  if (!m->is_number()) {
    set_error(type_error(field, *m, "a number"));
    return 0;
  }
  return m->get<double>();
}

std::optional<double> Record::opt_dbl(const char* field) {
  if (!error_.empty()) return std::nullopt;
  auto it = value_.find(field);
  if (it == value_.end() || it->is_null()) return std::nullopt;
  return dbl(field);
}

bool Record::boolean(const char* field) {
  const ojson* m = member(field, true);
  if (!m) return false;
  if (!m->is_boolean()) {
    set_error(type_error(field, *m, "a boolean"));
    return false;
  }
  return m->get<bool>();
}

std::optional<bool> Record::opt_bool(const char* field) {
  const ojson* m = member(field, false);
  if (!m) return std::nullopt;
  if (!m->is_boolean()) {
    set_error(type_error(field, *m, "a boolean"));
    return std::nullopt;
  }
  return m->get<bool>();
}

bool Record::bool_or(const char* field, bool dflt) {
  if (!error_.empty() || !value_.contains(field)) return dflt;
  return boolean(field);
}

std::vector<std::string> Record::str_list(const char* field) {
  const ojson* m = member(field, true);
  std::vector<std::string> out;
  if (!m) return out;
  if (!m->is_array()) {
    set_error(type_error(field, *m, "a sequence"));
    return out;
  }
  for (const auto& v : *m) {
    if (!v.is_string()) {
      set_error(type_error(field, v, "a string"));
      return {};
    }
    out.push_back(v.get<std::string>());
  }
  return out;
}

std::optional<std::vector<std::string>> Record::opt_str_list(const char* field) {
  if (!error_.empty()) return std::nullopt;
  auto it = value_.find(field);
  if (it == value_.end() || it->is_null()) return std::nullopt;
  auto v = str_list(field);
  if (!error_.empty()) return std::nullopt;
  return v;
}

ojson Record::raw(const char* field) {
  const ojson* m = member(field, true);
  return m ? *m : ojson();
}

std::optional<ojson> Record::opt_raw(const char* field) {
  const ojson* m = member(field, false);
  if (!m) return std::nullopt;
  return *m;
}

std::optional<Record> Record::nested(const char* field, const char* record_name, bool required) {
  const ojson* m = member(field, required);
  if (!m) return std::nullopt;
  Record r(*m, record_name);
  if (!r.ok()) {
    set_error(r.error());
    return std::nullopt;
  }
  return r;
}

ojson record_from_array(const ojson& v, std::initializer_list<const char*> names) {
  if (!v.is_array() || v.size() > names.size()) return v;
  ojson out = ojson::object();
  size_t i = 0;
  for (const char* name : names) {
    if (i >= v.size()) break;
    out[name] = v[i++];
  }
  return out;
}

std::string arg_error_text(const Invoke& inv, std::string_view key, const std::string& message) {
  return "invalid args `" + std::string(key) + "` for command `" + inv.command + "`: " + message;
}

namespace {
// Finds the member; fills `failure` when the call cannot provide it.
const ojson* lookup(const Invoke& inv, std::string_view key, bool required, std::optional<CommandOutcome>& failure) {
  if (inv.bytes_payload) {
    failure = CommandOutcome::plain(arg_error_text(
        inv, key,
        "command " + inv.command + " expected a value for key " + std::string(key) +
            " but the IPC call used a bytes payload"));
    return nullptr;
  }
  std::string k(key);
  auto dup = inv.duplicates.find(k);
  if (dup != inv.duplicates.end()) {
    failure = CommandOutcome::plain(arg_error_text(inv, key, "duplicate field `" + dup->second + "`"));
    return nullptr;
  }
  auto it = inv.args.is_object() ? inv.args.find(k) : inv.args.end();
  if (!inv.args.is_object() || it == inv.args.end()) {
    if (required)
      failure = CommandOutcome::plain(
          arg_error_text(inv, key, "command " + inv.command + " missing required key " + std::string(key)));
    return nullptr;
  }
  return &*it;
}
}  // namespace

std::optional<CommandOutcome> read_record(const Invoke& inv, std::string_view key, const char* record_name,
                                          const std::function<void(Record&)>& build) {
  std::optional<CommandOutcome> failure;
  const ojson* v = lookup(inv, key, true, failure);
  if (!v) return failure;
  Record r(*v, record_name);
  if (r.ok()) build(r);
  if (!r.ok()) return CommandOutcome::plain(arg_error_text(inv, key, r.error()));
  return std::nullopt;
}

std::optional<CommandOutcome> read_optional_record(const Invoke& inv, std::string_view key, const char* record_name,
                                                   const std::function<void(Record&)>& build, bool* present) {
  std::optional<CommandOutcome> failure;
  const ojson* v = lookup(inv, key, false, failure);
  *present = false;
  if (failure) return failure;
  if (!v || v->is_null()) return std::nullopt;
  *present = true;
  Record r(*v, record_name);
  if (r.ok()) build(r);
  if (!r.ok()) return CommandOutcome::plain(arg_error_text(inv, key, r.error()));
  return std::nullopt;
}

std::optional<CommandOutcome> read_string(const Invoke& inv, std::string_view key, std::string& out) {
  std::optional<CommandOutcome> failure;
  const ojson* v = lookup(inv, key, true, failure);
  if (!v) return failure;
  if (!v->is_string())
    return CommandOutcome::plain(arg_error_text(inv, key, std::string("invalid type: ") + type_word(*v) +
                                                              ", expected a string"));
  out = v->get<std::string>();
  return std::nullopt;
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
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_boolean())
    return CommandOutcome::plain(arg_error_text(inv, key, std::string("invalid type: ") + type_word(*v) +
                                                              ", expected a boolean"));
  out = v->get<bool>();
  return std::nullopt;
}
