#pragma once
#include <map>
#include <string>

#include "common/strict_json.h"
#include "error/app_error.h"

// One command call as the dispatcher receives it. It may carry secrets (a PIN,
// a key): every text of its arguments is overwritten when it is released, and
// it is moved, never copied.
struct Invoke {
  Invoke() = default;
  Invoke(Invoke&&) = default;
  Invoke& operator=(Invoke&&) = default;
  Invoke(const Invoke&) = delete;
  Invoke& operator=(const Invoke&) = delete;
  ~Invoke();

  std::string command;
  ojson args = ojson::object();
  // Top-level member -> the member name given twice inside (or as) it.
  std::map<std::string, std::string> duplicates;
  // True when the caller sent raw bytes instead of a JSON object.
  bool bytes_payload = false;
  // True when those bytes are not JSON text at all (cut short, not UTF-8, a
  // lone surrogate): a caller over HTTP is told so before any command runs.
  bool not_json = false;
  // Set when the arguments were refused while parsing (nested too deeply):
  // every argument read fails with it.
  std::string args_error;
};

// Overwrites every text inside a JSON value (member names included).
void wipe_json_texts(ojson& v);
// Overwrites a text's whole buffer and empties it.
void wipe_text(std::string& s);

// The call of `command` with the JSON text of its argument object (empty: no
// arguments). Text that is not a JSON object becomes a bytes payload.
Invoke make_invoke(std::string command, const std::string& args_json);

// The answer of one call: a JSON result, a service error (ErrorDto object) or
// a plain-text failure of the call itself.
struct CommandOutcome {
  enum class Kind { Ok, ServiceError, PlainError };
  Kind kind = Kind::Ok;
  ojson value;       // result or ErrorDto
  std::string text;  // plain-text failure

  static CommandOutcome ok(ojson v) { return {Kind::Ok, std::move(v), {}}; }
  static CommandOutcome plain(std::string t) { return {Kind::PlainError, nullptr, std::move(t)}; }
  static CommandOutcome service_error(const AppError& e);
  bool is_ok() const { return kind == Kind::Ok; }
};
