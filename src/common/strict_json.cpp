/*
 * Parses JSON through a SAX handler that builds an ordered_json on a stack of frames: each start
 * pushes a frame, and each scalar or closed frame is put into the frame below, with the outermost
 * becoming root. While parsing it notes repeated member names per top-level member, refuses
 * nesting past kMaxJsonDepth and wipes string token buffers. parse_args runs it under a scrub
 * guard and then scrubs the stack; parse_strict refuses any duplicate.
 */
#include "common/strict_json.h"

#include "common/scrubbed_free.h"
#include "common/stack_scrub.h"

#include <sodium.h>

#include <set>
#include <vector>

namespace {

// SAX handler building an ordered_json and noting duplicated member names.
class Builder : public nlohmann::json_sax<ojson> {
 public:
  // The parser's message quotes the bytes it stopped at, which may be part of
  // a secret.
  ~Builder() override {
    if (error.capacity() > 0) sodium_memzero(error.data(), error.capacity());
  }
  ojson root;
  std::map<std::string, std::string> duplicates;
  bool any_duplicate = false;

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override {
    bool ok = put(v);
    // `v` is the lexer's token buffer; a text may be a secret (a PIN), so its
    // bytes do not stay behind once the value holds them.
    if (v.capacity() > 0) sodium_memzero(v.data(), v.capacity());
    return ok;
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return push(ojson::object()); }
  bool key(string_t& k) override {
    Frame& f = stack_.back();
    // A repeat is filed under the top-level member it sits in: {"a":1,"a":2} gives
    // duplicates["a"]="a", and {"a":{"b":1,"b":2}} gives duplicates["a"]="b". Only the first
    // repeat per top-level member is kept.
    if (!f.keys.insert(k).second) {
      any_duplicate = true;
      std::string top = stack_.size() == 1 ? k : stack_[1].top_key;
      if (!duplicates.count(top)) duplicates[top] = k;
    }
    f.pending_key = k;
    if (stack_.size() == 1) f.top_key = k;
    return true;
  }
  bool end_object() override { return pop(); }
  bool start_array(std::size_t) override { return push(ojson::array()); }
  bool end_array() override { return pop(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    // Keeps the depth message that push wrote rather than the parser's own.
    if (!too_deep) error = ex.what();
    return false;
  }
  std::string error;
  bool too_deep = false;

 private:
  struct Frame {
    ojson value;
    std::set<std::string> keys;
    std::string pending_key;
    std::string top_key;
  };
  std::vector<Frame> stack_;

  bool push(ojson v) {
    if (stack_.size() >= kMaxJsonDepth) {
      too_deep = true;
      error = "recursion limit exceeded: values nested more than " + std::to_string(kMaxJsonDepth) + " levels deep";
      return false;
    }
    Frame f;
    f.value = std::move(v);
    // A frame nested directly in the root takes the root's pending key as its top-level member;
    // deeper frames inherit it from their parent.
    if (!stack_.empty()) f.top_key = stack_.size() == 1 ? stack_[0].pending_key : stack_.back().top_key;
    stack_.push_back(std::move(f));
    return true;
  }
  bool pop() {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    return put(std::move(f.value));
  }
  bool put(ojson v) {
    if (stack_.empty()) {
      root = std::move(v);
      return true;
    }
    Frame& f = stack_.back();
    if (f.value.is_array()) {
      f.value.push_back(std::move(v));
    } else {
      // operator[] replaces an existing member, so for a repeated name the later value is the one
      // kept.
      f.value[f.pending_key] = std::move(v);
    }
    return true;
  }
};

}  // namespace

std::optional<ParsedArgs> parse_args(const std::string& text, std::string* error, ParseFailure* why) {
  Builder b;
  bool ok;
  {
    ScrubFreesInThisThread scrub;
    // strict = true makes any text after the value an error, and comments are not skipped.
    ok = ojson::sax_parse(text, &b, nlohmann::detail::input_format_t::json, true, false);
  }
  // Runs after the guard's scope has closed and the parser's frames have returned, so it clears
  // what they left below this frame.
  scrub_stack_below();
  if (!ok) {
    if (error) *error = b.error.empty() ? "invalid JSON" : b.error;
    if (why) *why = b.too_deep ? ParseFailure::TooDeep : ParseFailure::Syntax;
    return std::nullopt;
  }
  ParsedArgs out;
  out.value = std::move(b.root);
  out.duplicates = std::move(b.duplicates);
  return out;
}

std::optional<ojson> parse_strict(const std::string& text, std::string* error) {
  Builder b;
  bool ok = ojson::sax_parse(text, &b, nlohmann::detail::input_format_t::json, true, false);
  if (!ok) {
    if (error) *error = b.error.empty() ? "invalid JSON" : b.error;
    return std::nullopt;
  }
  if (b.any_duplicate) {
    // duplicates is ordered by top-level name, so the message names the repeat under the
    // alphabetically first such member, which need not be the first in the text.
    if (error) *error = "duplicate field `" + b.duplicates.begin()->second + "`";
    return std::nullopt;
  }
  return std::move(b.root);
}
