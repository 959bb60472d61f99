#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/strict_json.h"

// The one lenient reader behind every campaign record (command arguments and
// the JSON kept in the campaign columns). A record is a JSON object (members by
// exact key, unknown keys skipped) or a JSON array (members by place, in
// declaration order). Its messages are the texts the interface has always
// shown for these records ("invalid type: null, expected a string",
// "missing field `accountId`", "invalid length 13, expected struct
// CampaignDraftInput with 15 elements" ...), so they are kept word for word.
namespace campaigns {

// How the JSON reader names a value it did not expect: "null",
// "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"",
// "sequence" or "map".
std::string unexpected_text(const ojson& v);
std::string invalid_type(const ojson& found, std::string_view expected);

// A failed read. `refused_value` marks a value that is well-formed but refused
// outright (a text holding NUL): the command answers it as a validation error.
struct ReadError {
  std::string message;
  bool refused_value = false;
};

class StructReader {
 public:
  // How a member may be missing. Required and Optional members must have their
  // place in the array form; Defaulted ones may be left off its end. JSON null
  // stands for "none" only for the Optional kinds.
  enum class Need { Required, Optional, Defaulted, OptionalDefaulted };

  StructReader(const ojson& value, std::string name, std::vector<std::string_view> fields);

  std::string str(const char* field);
  std::optional<std::string> opt_str(const char* field);
  std::optional<std::string> opt_str_or_none(const char* field);
  std::string str_or(const char* field, std::string dflt);

  int64_t i64(const char* field);
  int64_t i64_or(const char* field, int64_t dflt);
  std::optional<int64_t> opt_i64_or_none(const char* field);
  std::optional<uint32_t> opt_u32_or_none(const char* field);

  bool boolean(const char* field);
  bool bool_or(const char* field, bool dflt);

  std::vector<std::string> str_list_or_empty(const char* field);
  std::map<std::string, std::string> str_map_or_empty(const char* field);

  // A nested record: `read` returns the error of the nested value, if any.
  // Returns true when the member was given (and read without error).
  template <class F>
  bool nested(const char* field, Need need, F&& read) {
    const ojson* m = member(field, need);
    if (!m) return false;
    if (auto e = read(*m)) {
      fail(field, std::move(*e));
      return false;
    }
    return true;
  }
  // A list of records with the default "empty list".
  template <class F>
  void list_or_empty(const char* field, F&& read_each) {
    const ojson* m = member(field, Need::Defaulted);
    if (!m) return;
    if (!m->is_array()) return fail(field, {invalid_type(*m, "a sequence")});
    for (const auto& el : *m) {
      if (auto e = read_each(el)) return fail(field, std::move(*e));
    }
  }

  // The read's outcome: the first type error (in the order of the object's
  // keys, or of the array's elements), else the first missing required member
  // in declaration order, else an array that was too long.
  std::optional<ReadError> finish() const;
  bool failed() const { return error_.has_value() || whole_error_.has_value(); }

 private:
  const ojson* member(const char* field, Need need);
  void fail(const char* field, ReadError e);
  std::optional<int64_t> integer(const char* field, Need need, bool unsigned32);
  std::optional<std::string> opt_str_kind(const char* field, Need need);
  size_t position_of(const char* field) const;

  const ojson& value_;
  std::string name_;
  std::vector<std::string_view> fields_;
  std::optional<ReadError> whole_error_;  // the value is neither object nor array
  std::optional<ReadError> error_;        // first value error
  size_t error_pos_ = 0;
  std::optional<std::string> missing_;  // first missing required member (object form)
  size_t missing_index_ = SIZE_MAX;
};

// Reads JSON text (stored columns) into a value: one JSON value with only
// white space around it, no member given twice. nullopt with a message
// otherwise.
std::optional<ojson> parse_stored_json(const std::string& text, std::string* error);

// Compact JSON text of a value: no white space, keys in their order, texts as
// UTF-8. Fails only on text that is not UTF-8.
std::optional<std::string> compact_json(const ojson& value, std::string* error);

}  // namespace campaigns
