/*
 * Parses delimited text byte by byte from an 8 KiB buffer that fill refills from the ByteSource,
 * with peek and get on top. Each next call skips blank lines (and, once, a byte-order mark), reads
 * quoted or unquoted fields under the limits, checks UTF-8 last, and keeps any non-Record status.
 */
#include "infrastructure/import_readers/csv_reader.h"

#include <cstring>

namespace import_readers {

bool is_valid_utf8_text(std::string_view s) {
  size_t i = 0, n = s.size();
  while (i < n) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;  // overlong
      if (b == 0xED) hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // All continuation bytes must lie inside s: a lone 0xC3 at the end gives 0 + 1 >= 1 and is
    // rejected.
    if (i + need >= n) return false;
    auto b1 = static_cast<unsigned char>(s[i + 1]);
    if (b1 < lo || b1 > hi) return false;
    for (size_t k = 2; k <= need; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += need + 1;
  }
  return true;
}

bool CsvReader::fill() {
  if (eof_) return false;
  if (pos_ > 0) {
    // Unread bytes move to the front so the whole free tail can take new input.
    std::memmove(buf_, buf_ + pos_, len_ - pos_);
    len_ -= pos_;
    pos_ = 0;
  }
  size_t got = source_.read(buf_ + len_, sizeof(buf_) - len_);
  // A zero-byte read ends input for good; later calls return false without reading.
  if (got == 0) eof_ = true;
  len_ += got;
  return got > 0;
}

int CsvReader::peek() {
  if (pos_ == len_ && !fill()) return -1;
  return static_cast<unsigned char>(buf_[pos_]);
}

int CsvReader::get() {
  int c = peek();
  if (c >= 0) ++pos_;
  return c;
}

CsvStatus CsvReader::next(std::vector<std::string>& fields) {
  if (sticky_ != CsvStatus::Record) return sticky_;
  auto finish = [&](CsvStatus s) {
    if (s != CsvStatus::Record) sticky_ = s;
    return s;
  };
  auto at_end = [&]() { return finish(source_.failed() ? CsvStatus::ReadError : CsvStatus::End); };
  auto cut = [&]() { return finish(source_.failed() ? CsvStatus::ReadError : CsvStatus::Malformed); };
  fields.clear();

  if (!started_) {
    started_ = true;
    // A read may return fewer than three bytes, so filling repeats until the mark can be compared
    // or input ends.
    while (len_ - pos_ < 3 && fill()) {
    }
    if (len_ - pos_ >= 3 && std::memcmp(buf_ + pos_, "\xEF\xBB\xBF", 3) == 0) pos_ += 3;
  }

  // Lines that hold nothing are not records.
  for (;;) {
    int c = peek();
    if (c < 0) return at_end();
    if (c == '\n') {
      get();
    } else if (c == '\r') {
      get();
      if (peek() == '\n') get();
    } else {
      break;
    }
  }

  std::string field;
  auto push = [&]() -> bool {
    // With the default limit of 101, the 101st field is kept and a 102nd gives TooManyFields.
    if (fields.size() >= limits_.max_fields) return false;
    fields.push_back(std::move(field));
    field.clear();
    return true;
  };
  auto grow = [&](int c) -> bool {
    if (field.size() >= limits_.max_field_bytes) return false;
    field.push_back(static_cast<char>(c));
    return true;
  };

  for (;;) {
    int c = peek();
    if (c == '"') {
      get();
      for (;;) {
        c = get();
        if (c < 0) return cut();
        if (c == '"') {
          // For "a""b" the pair "" adds one quote and the field becomes a"b.
          if (peek() != '"') break;
          get();
        }
        if (!grow(c)) return finish(CsvStatus::FieldTooLarge);
      }
      c = peek();
      // After the closing quote only a delimiter, a line end or the end of input may follow.
      if (c != delimiter_ && c != '\n' && c != '\r' && c >= 0) return finish(CsvStatus::Malformed);
    } else {
      while (c >= 0 && c != delimiter_ && c != '\n' && c != '\r') {
        get();
        if (!grow(c)) return finish(CsvStatus::FieldTooLarge);
        c = peek();
      }
    }
    if (!push()) return finish(CsvStatus::TooManyFields);
    if (c == delimiter_) {
      get();
      continue;
    }
    // Input that stops because the source failed yields ReadError instead of a partial record; a
    // clean end without a final line break still yields the record.
    if (c < 0 && source_.failed()) return finish(CsvStatus::ReadError);
    if (c == '\r') {
      get();
      if (peek() == '\n') get();
    } else if (c == '\n') {
      get();
    }
    break;
  }
  // UTF-8 is checked only once the record is complete, so size and count limits are reported
  // first.
  for (const auto& f : fields)
    if (!is_valid_utf8_text(f)) return finish(CsvStatus::InvalidUtf8);
  return CsvStatus::Record;
}

}  // namespace import_readers
