#pragma once
#include <string>
#include <vector>

#include "infrastructure/import_readers/byte_source.h"

namespace import_readers {

// The outcome of reading one record.
enum class CsvStatus {
  Record,         // fields hold the record
  End,            // no further record
  ReadError,      // the byte source failed
  InvalidUtf8,    // a field is not valid UTF-8
  Malformed,      // text after a closing quote, or a quote never closed
  FieldTooLarge,  // a field grew past the reader's byte bound
  TooManyFields,  // a record grew past the reader's field bound
};

// A streaming reader of comma- or TAB-separated text: double-quoted fields
// with doubled quotes inside, LF / CR / CR LF record ends, one leading UTF-8
// byte-order mark skipped, empty lines skipped, fields not trimmed. A quote
// inside an unquoted field is kept as a character. Memory stays bounded: one
// record, each field at most max_field_bytes, at most max_fields fields.
class CsvReader {
 public:
  struct Limits {
    size_t max_field_bytes = 4 * 20'000 + 4;  // a cell of 20,000 characters is at most 80,000 bytes
    size_t max_fields = 101;                  // one more than any accepted row, so the caller sees the excess
  };

  CsvReader(ByteSource& source, char delimiter) : CsvReader(source, delimiter, Limits{}) {}
  CsvReader(ByteSource& source, char delimiter, Limits limits)
      : source_(source), delimiter_(delimiter), limits_(limits) {}

  // Reads the next record into fields. After any status but Record the reader
  // is finished: further calls return the same status.
  CsvStatus next(std::vector<std::string>& fields);

 private:
  int get();  // next byte or -1
  int peek();
  bool fill();

  ByteSource& source_;
  char delimiter_;
  Limits limits_;
  char buf_[8192];
  size_t pos_ = 0, len_ = 0;
  bool started_ = false, eof_ = false;
  CsvStatus sticky_ = CsvStatus::Record;
};

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool is_valid_utf8_text(std::string_view text);

}  // namespace import_readers
