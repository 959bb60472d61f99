/*
 * Lets a record argument arrive as a named object or as a positional array of its values. An array
 * is matched to the field names through record_from_array and then read by read_record, so both
 * forms share one set of checks.
 */
#include "commands/record_fields.h"

#include <string>

std::optional<CommandOutcome> read_record_fields(const Invoke& inv, std::string_view key, const char* record_name,
                                                 std::initializer_list<const char*> fields, bool short_ok,
                                                 const std::function<void(Record&)>& build) {
  auto it = inv.args.is_object() ? inv.args.find(std::string(key)) : inv.args.end();
  // A missing key, a value that is not an array, or a key given twice goes to read_record, which
  // reports its own error.
  if (it == inv.args.end() || !it->is_array() || inv.duplicates.count(std::string(key)))
    return read_record(inv, key, record_name, build);
  const ojson& values = *it;
  // With fields {a, b, c}: [1, 2] is refused unless short_ok, while [1, 2, 3, 4] is always
  // refused.
  if (values.size() > fields.size() || (!short_ok && values.size() < fields.size()))
    return CommandOutcome::plain(arg_error_text(inv, key,
                                                "invalid length " + std::to_string(values.size()) +
                                                    ", expected struct " + record_name + " with " +
                                                    std::to_string(fields.size()) + " elements"));
  Invoke named = inv;
  named.args[std::string(key)] = record_from_array(values, fields);
  return read_record(named, key, record_name, build);
}
