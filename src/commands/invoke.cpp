#include "commands/invoke.h"

#include <sodium.h>

#include <vector>

void wipe_text(std::string& s) {
  if (s.capacity() > 0) sodium_memzero(s.data(), s.capacity());
  s.clear();
}

void wipe_json_texts(ojson& root) {
  // Iterative: a value is bounded in depth by the parser, but this also runs
  // on values built in code.
  std::vector<ojson*> todo{&root};
  while (!todo.empty()) {
    ojson* v = todo.back();
    todo.pop_back();
    if (v->is_string()) {
      wipe_text(v->get_ref<std::string&>());
    } else if (v->is_object()) {
      for (auto it = v->begin(); it != v->end(); ++it) {
        // Keys are const inside the container but owned by it; their bytes
        // are overwritten in place, their length left as it is.
        auto& key = const_cast<std::string&>(it.key());
        if (!key.empty()) sodium_memzero(key.data(), key.size());
        todo.push_back(&it.value());
      }
    } else if (v->is_array()) {
      for (auto& e : *v) todo.push_back(&e);
    }
  }
}

Invoke::~Invoke() { wipe_json_texts(args); }

Invoke make_invoke(std::string command, const std::string& args_json) {
  Invoke inv;
  inv.command = std::move(command);
  if (args_json.empty()) return inv;
  ParseFailure why = ParseFailure::Syntax;
  std::string err;
  if (auto parsed = parse_args(args_json, &err, &why); parsed && parsed->value.is_object()) {
    inv.args = std::move(parsed->value);
    inv.duplicates = std::move(parsed->duplicates);
  } else if (!parsed && why == ParseFailure::TooDeep) {
    inv.args_error = err;
  } else {
    inv.bytes_payload = true;
    inv.not_json = !parsed;
  }
  wipe_text(err);  // a parser message quotes the text it stopped at
  return inv;
}
