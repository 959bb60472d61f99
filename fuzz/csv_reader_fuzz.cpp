// Fuzz target of the delimited reader: any bytes, either delimiter; the reader
// must end, keep its bounds and hand out only valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "infrastructure/import_readers/csv_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  char delimiter = (data[0] & 1) ? '\t' : ',';
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  import_readers::MemorySource source(text);
  import_readers::CsvReader::Limits limits;
  limits.max_field_bytes = 64;  // small bounds so the fuzzer reaches them
  limits.max_fields = 8;
  import_readers::CsvReader reader(source, delimiter, limits);
  std::vector<std::string> fields;
  size_t records = 0, bytes = 0;
  for (;;) {
    auto status = reader.next(fields);
    if (status != import_readers::CsvStatus::Record) {
      if (reader.next(fields) != status) abort();  // the end is sticky
      break;
    }
    if (fields.empty() || fields.size() > limits.max_fields) abort();
    for (const auto& f : fields) {
      if (f.size() > limits.max_field_bytes || !import_readers::is_valid_utf8_text(f)) abort();
      bytes += f.size();
    }
    if (++records > text.size() + 1 || bytes > text.size()) abort();  // never more than the input holds
  }
  return 0;
}
