#pragma once
#include <map>
#include <string>

#include "common/strict_json.h"
#include "error/app_error.h"

// One command call as the dispatcher receives it.
struct Invoke {
  std::string command;
  ojson args = ojson::object();
  // Top-level member -> the member name given twice inside (or as) it.
  std::map<std::string, std::string> duplicates;
  // True when the caller sent raw bytes instead of a JSON object.
  bool bytes_payload = false;
};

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
