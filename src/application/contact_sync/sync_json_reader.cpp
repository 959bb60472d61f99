#include "application/contact_sync/sync_json_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <vector>

namespace contact_sync {
namespace {

struct ParseFailure {
  std::string message;
};

struct Number {
  enum Kind { U64, I64, F64 } kind;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;
};

std::string float_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[40];
  for (int prec = 1; prec <= 17; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*g", prec, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  std::string s = buf;
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

// Raised when the byte source could not supply more bytes; the source itself
// keeps what went wrong.
struct SourceStopped {};

// A cursor over the file's bytes with the primitive JSON readers. The bytes
// are either all in memory or come from a source through a window of a fixed
// size that slides along the file: a snapshot of a hundred megabytes is read
// without ever being held whole, so no memory is touched for it beyond the
// window and the records themselves.
class Reader {
 public:
  // The longest text any member of the format holds (the longest contact
  // text, notes of 10,000 characters, takes at most 40,000 bytes) with room
  // to spare; a number has never more than a few dozen characters.
  static constexpr size_t kMaxStringBytes = size_t{64} << 10;
  static constexpr size_t kMaxNumberChars = 1024;
  // How much of a value an error quotes.
  static constexpr size_t kExcerptBytes = 60;
  // The longest text of one snapshot entry: a contact at every limit of the
  // contact book (a hundred custom values of 2,000 characters included) takes
  // well under a megabyte. Whatever a file holds, reading one entry never
  // takes more memory than a small multiple of this.
  static constexpr uint64_t kMaxEntryBytes = uint64_t{2} << 20;

  // Refuses the value being read once the cursor passes `at` bytes from the
  // start; checked as the window moves on (so at most one window beyond it
  // is ever looked at) and by check_limit().
  void limit_to(uint64_t at) { limit_at_ = at; }
  void unlimit() { limit_at_ = UINT64_MAX; }
  void check_limit() const {
    if (offset() > limit_at_) fail("an entry longer than " + std::to_string(kMaxEntryBytes) + " bytes");
  }

  explicit Reader(std::string_view s) : buf_(s.data()), len_(s.size()) {}
  Reader(const ByteSource& source, std::vector<char>& window) : source_(&source), window_(&window) {
    buf_ = window.data();
  }

  [[noreturn]] void fail(const std::string& msg) const {
    size_t line = line_, col = col_;
    for (size_t k = 0; k < pos_ && k < len_; ++k) {
      if (buf_[k] == '\n') {
        ++line;
        col = 0;
      } else {
        ++col;
      }
    }
    throw ParseFailure{msg + " at line " + std::to_string(line) + " column " + std::to_string(col)};
  }

  // Whether n bytes lie ahead of the cursor, reading more of the source when
  // the window holds fewer.
  bool avail(size_t n = 1) {
    while (len_ - pos_ < n)
      if (!refill()) return false;
    return true;
  }

  void ws() {
    for (;;) {
      while (pos_ < len_) {
        char c = buf_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
        ++pos_;
      }
      if (!refill()) return;
    }
  }
  // The next significant byte, or -1 at the end.
  int peek() {
    ws();
    return pos_ < len_ ? static_cast<unsigned char>(buf_[pos_]) : -1;
  }
  void expect(char c, const char* what) {
    if (peek() != static_cast<unsigned char>(c)) {
      if (pos_ >= len_) fail(std::string("EOF while parsing ") + what);
      fail(std::string("expected `") + c + "`");
    }
    ++pos_;
  }
  void end() {
    if (peek() != -1) fail("trailing characters");
  }
  // Where the cursor stands, in bytes from the start of the input.
  uint64_t offset() const { return base_ + pos_; }

  std::string string() {
    std::string out;
    string_into(out);
    return out;
  }

  // The string ahead into `out`, whose storage is reused. A string longer
  // than any member of the format can hold is refused as soon as it passes
  // the bound: a file is never read into memory for the sake of one value.
  void string_into(std::string& out) {
    out.clear();
    scan_string(&out, kMaxStringBytes);
  }

  // Steps over the string ahead, keeping nothing (a member not in the format).
  void skip_string() { scan_string(nullptr, 0); }

  // At most the first few characters of the string ahead, for a message:
  // an error never quotes a whole value back.
  std::string string_excerpt() {
    std::string out;
    size_t total = scan_string(&out, kExcerptBytes, false);
    if (total > out.size()) {
      // Whole characters only: a sequence cut at the bound goes.
      size_t lead = out.size();
      while (lead > 0 && (static_cast<unsigned char>(out[lead - 1]) & 0xC0) == 0x80) --lead;
      if (lead > 0) {
        unsigned char c = static_cast<unsigned char>(out[lead - 1]);
        size_t need = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (out.size() - (lead - 1) < need) out.resize(lead - 1);
      }
      out += "...";
    }
    return out;
  }

  // Reads the string ahead, appending to `out` (when given) up to `keep`
  // bytes; past them it fails when `refuse_longer`, else goes on counting.
  // Gives the length of the whole decoded string.
  size_t scan_string(std::string* out, size_t keep, bool refuse_longer = true) {
    size_t total = 0;
    auto add = [&](const char* bytes, size_t n) {
      total += n;
      if (!out) return;
      if (out->size() + n <= keep) {
        out->append(bytes, n);
      } else if (refuse_longer) {
        fail("a string longer than " + std::to_string(keep) + " bytes");
      } else {
        out->append(bytes, keep - out->size());
      }
    };
    auto add_char = [&](char c) { add(&c, 1); };
    ++pos_;  // opening quote
    for (;;) {
      if (!avail()) fail("EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(buf_[pos_]);
      if (c == '"') {
        ++pos_;
        return total;
      }
      if (c < 0x20) {
        ++pos_;
        fail("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c == '\\') {
        ++pos_;
        if (!avail()) fail("EOF while parsing a string");
        char e = buf_[pos_++];
        switch (e) {
          case '"': add_char('"'); break;
          case '\\': add_char('\\'); break;
          case '/': add_char('/'); break;
          case 'b': add_char('\b'); break;
          case 'f': add_char('\f'); break;
          case 'n': add_char('\n'); break;
          case 'r': add_char('\r'); break;
          case 't': add_char('\t'); break;
          case 'u': {
            uint32_t cp = hex4();
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (avail(2) && buf_[pos_] == '\\' && buf_[pos_ + 1] == 'u') {
                pos_ += 2;
                uint32_t lo = hex4();
                if (lo < 0xDC00 || lo > 0xDFFF) fail("lone leading surrogate in hex escape");
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
              } else {
                fail("lone leading surrogate in hex escape");
              }
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
              fail("lone leading surrogate in hex escape");
            }
            char utf8[4];
            add(utf8, encode_utf8(cp, utf8));
            break;
          }
          default:
            fail("invalid escape");
        }
        continue;
      }
      if (c < 0x80) {
        // Plain ASCII runs are the bulk of every file: copy them in one piece
        // (up to the end of the window; the rest follows after a refill).
        size_t end = pos_ + 1;
        while (end < len_) {
          unsigned char d = static_cast<unsigned char>(buf_[end]);
          if (d == '"' || d == '\\' || d < 0x20 || d >= 0x80) break;
          ++end;
        }
        add(buf_ + pos_, end - pos_);
        pos_ = end;
        continue;
      }
      size_t len = utf8_len();
      if (len == 0) fail("invalid unicode code point");
      add(buf_ + pos_, len);
      pos_ += len;
    }
  }

  // A string that is only looked at: the bytes of the window when it holds
  // the whole string without escapes, else its decoded text in `buffer`. The
  // view is valid until the cursor next moves.
  std::string_view key_text(std::string& buffer) {
    size_t start = pos_ + 1, end = start;
    while (end < len_) {
      unsigned char d = static_cast<unsigned char>(buf_[end]);
      if (d == '"') {
        pos_ = end + 1;
        return std::string_view(buf_ + start, end - start);
      }
      if (d == '\\' || d < 0x20 || d >= 0x80) break;
      ++end;
    }
    string_into(buffer);
    return buffer;
  }

  Number number() {
    // The number's text, gathered as the cursor moves (it may span a refill).
    std::string text;
    auto take = [&] {
      if (text.size() == kMaxNumberChars) fail("a number longer than " + std::to_string(kMaxNumberChars) + " characters");
      text += buf_[pos_++];
    };
    auto digit_ahead = [&] { return avail() && buf_[pos_] >= '0' && buf_[pos_] <= '9'; };
    bool neg = false;
    if (buf_[pos_] == '-') {
      neg = true;
      take();
    }
    if (!avail()) fail("EOF while parsing a value");
    if (!digit_ahead()) fail("invalid number");
    if (buf_[pos_] == '0') {
      take();
      if (digit_ahead()) fail("invalid number");
    } else {
      while (digit_ahead()) take();
    }
    bool is_float = false;
    if (avail() && buf_[pos_] == '.') {
      is_float = true;
      take();
      if (!avail()) fail("EOF while parsing a value");
      if (!digit_ahead()) fail("invalid number");
      while (digit_ahead()) take();
    }
    if (avail() && (buf_[pos_] == 'e' || buf_[pos_] == 'E')) {
      is_float = true;
      take();
      if (avail() && (buf_[pos_] == '+' || buf_[pos_] == '-')) take();
      if (!avail()) fail("EOF while parsing a value");
      if (!digit_ahead()) fail("invalid number");
      while (digit_ahead()) take();
    }
    Number n{Number::F64};
    if (!is_float) {
      errno = 0;
      if (neg) {
        long long v = std::strtoll(text.c_str(), nullptr, 10);
        // "-0" is a floating-point minus zero in the shared format's reader.
        if (errno == 0 && v != 0) return Number{Number::I64, 0, static_cast<int64_t>(v), 0};
      } else {
        unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
        if (errno == 0) return Number{Number::U64, static_cast<uint64_t>(v), 0, 0};
      }
    }
    n.f = std::strtod(text.c_str(), nullptr);
    if (std::isinf(n.f)) fail("number out of range");
    return n;
  }

  // Describes the value ahead (consuming scalars) for an "invalid type" message.
  std::string found() {
    int c = peek();
    switch (c) {
      case '{': return "map";
      case '[': return "sequence";
      case '"': return "string \"" + string_excerpt() + "\"";
      case 't': literal("true"); return "boolean `true`";
      case 'f': literal("false"); return "boolean `false`";
      case 'n': literal("null"); return "null";
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number_text(number());
        if (c == -1) fail("EOF while parsing a value");
        fail("expected value");
    }
  }
  static std::string number_text(const Number& n) {
    switch (n.kind) {
      case Number::U64: return "integer `" + std::to_string(n.u) + "`";
      case Number::I64: return "integer `" + std::to_string(n.i) + "`";
      default: return "floating point `" + float_text(n.f) + "`";
    }
  }
  [[noreturn]] void invalid_type(const char* expected) {
    std::string f = found();
    fail("invalid type: " + f + ", expected " + expected);
  }

  void literal(const char* word) {
    size_t n = std::strlen(word);
    for (size_t k = 0; k < n; ++k, ++pos_) {
      if (!avail()) fail("EOF while parsing a value");
      if (buf_[pos_] != word[k]) fail("expected ident");
    }
  }

  // Steps over any well-formed value (members not in the format are ignored).
  void skip(int depth = 0) {
    if (depth > 256) fail("recursion limit exceeded");
    int c = peek();
    if (c == '{') {
      ++pos_;
      if (peek() == '}') {
        ++pos_;
        return;
      }
      for (;;) {
        if (peek() != '"') key_error();
        skip_string();
        expect(':', "an object");
        skip(depth + 1);
        int d = peek();
        if (d == ',') {
          ++pos_;
          continue;
        }
        if (d == '}') {
          ++pos_;
          return;
        }
        if (d == -1) fail("EOF while parsing an object");
        fail("expected `,` or `}`");
      }
    }
    if (c == '[') {
      ++pos_;
      if (peek() == ']') {
        ++pos_;
        return;
      }
      for (;;) {
        skip(depth + 1);
        int d = peek();
        if (d == ',') {
          ++pos_;
          continue;
        }
        if (d == ']') {
          ++pos_;
          return;
        }
        if (d == -1) fail("EOF while parsing a list");
        fail("expected `,` or `]`");
      }
    }
    if (c == '"') return skip_string();
    found();
  }

  [[noreturn]] void key_error() {
    if (peek() == -1) fail("EOF while parsing an object");
    if (peek() == '}') fail("trailing comma");
    fail("key must be a string");
  }

  // Typed scalars.
  std::string str() {
    if (peek() == '"') return string();
    invalid_type("a string");
  }
  void str_into(std::string& out) {
    if (peek() == '"') return string_into(out);
    invalid_type("a string");
  }
  bool boolean() {
    int c = peek();
    if (c == 't') {
      literal("true");
      return true;
    }
    if (c == 'f') {
      literal("false");
      return false;
    }
    invalid_type("a boolean");
  }
  bool null_ahead() {
    if (peek() == 'n') {
      literal("null");
      return true;
    }
    return false;
  }
  int64_t i64() {
    int c = peek();
    if (c == '-' || (c >= '0' && c <= '9')) {
      Number n = number();
      if (n.kind == Number::I64) return n.i;
      if (n.kind == Number::U64) {
        if (n.u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(n.u);
        fail("invalid value: integer `" + std::to_string(n.u) + "`, expected i64");
      }
      fail("invalid type: " + number_text(n) + ", expected i64");
    }
    invalid_type("i64");
  }
  uint8_t u8() {
    int c = peek();
    if (c == '-' || (c >= '0' && c <= '9')) {
      Number n = number();
      if (n.kind == Number::U64 && n.u <= 255) return static_cast<uint8_t>(n.u);
      if (n.kind == Number::F64) fail("invalid type: " + number_text(n) + ", expected u8");
      fail("invalid value: " + number_text(n) + ", expected u8");
    }
    invalid_type("u8");
  }

  // A record: a JSON object (members by name, unknown ones skipped, a repeat
  // refused, the first missing required one reported) or an array of exactly
  // its members' values in order.
  void record(const char* struct_name, const std::vector<const char*>& fields, size_t optional_mask,
              const std::function<void(size_t)>& read_field) {
    int c = peek();
    if (c == '{') {
      ++pos_;
      uint64_t seen = 0;  // a bit per field (records have fewer than 64)
      size_t expected = 0;
      bool first = true;
      for (;;) {
        int d = peek();
        if (d == '}') {
          if (!first) fail("trailing comma");
          ++pos_;
          break;
        }
        if (d != '"') key_error();
        std::string key_buffer;
        std::string_view key = key_text(key_buffer);
        // Looked up before the cursor moves on (the key may be a view of the
        // window). Writers give the members in declared order: try the next one first.
        size_t idx = fields.size();
        if (expected < fields.size() && key == fields[expected]) {
          idx = expected;
        } else {
          for (size_t k = 0; k < fields.size(); ++k)
            if (key == fields[k]) {
              idx = k;
              break;
            }
        }
        expect(':', "an object");
        if (idx < fields.size()) expected = idx + 1;
        if (idx == fields.size()) {
          skip();
        } else {
          if (seen & (uint64_t{1} << idx)) fail(std::string("duplicate field `") + fields[idx] + "`");
          seen |= uint64_t{1} << idx;
          read_field(idx);
        }
        int e = peek();
        if (e == ',') {
          ++pos_;
          if (peek() == '}') fail("trailing comma");
          first = false;
          continue;
        }
        if (e == '}') {
          ++pos_;
          break;
        }
        if (e == -1) fail("EOF while parsing an object");
        fail("expected `,` or `}`");
      }
      for (size_t k = 0; k < fields.size(); ++k)
        if (!(seen & (uint64_t{1} << k)) && !(optional_mask & (size_t{1} << k))) fail(std::string("missing field `") + fields[k] + "`");
      return;
    }
    if (c == '[') {
      ++pos_;
      for (size_t k = 0; k < fields.size(); ++k) {
        if (k > 0) {
          int d = peek();
          if (d == ',') {
            ++pos_;
          } else if (d != ']') {
            if (d == -1) fail("EOF while parsing a list");
            fail("expected `,` or `]`");
          }
        }
        if (peek() == ']') {
          ++pos_;
          fail("invalid length " + std::to_string(k) + ", expected struct " + struct_name + " with " +
               std::to_string(fields.size()) + " elements");
        }
        read_field(k);
      }
      if (peek() == ']') {
        ++pos_;
        return;
      }
      fail("trailing characters");
    }
    invalid_type((std::string("struct ") + struct_name).c_str());
  }

  // A JSON array; `each` reads one element.
  void sequence(const std::function<void()>& each) {
    if (peek() != '[') invalid_type("a sequence");
    ++pos_;
    if (peek() == ']') {
      ++pos_;
      return;
    }
    for (;;) {
      each();
      int d = peek();
      if (d == ',') {
        ++pos_;
        if (peek() == ']') fail("trailing comma");
        continue;
      }
      if (d == ']') {
        ++pos_;
        return;
      }
      if (d == -1) fail("EOF while parsing a list");
      fail("expected `,` or `]`");
    }
  }

  // A JSON object read as a map; `each` reads the value of a key.
  void map(const std::function<void(std::string)>& each) {
    if (peek() != '{') invalid_type("a map");
    ++pos_;
    if (peek() == '}') {
      ++pos_;
      return;
    }
    for (;;) {
      if (peek() != '"') key_error();
      std::string key = string();
      expect(':', "an object");
      each(std::move(key));
      int d = peek();
      if (d == ',') {
        ++pos_;
        if (peek() == '}') fail("trailing comma");
        continue;
      }
      if (d == '}') {
        ++pos_;
        return;
      }
      if (d == -1) fail("EOF while parsing an object");
      fail("expected `,` or `}`");
    }
  }

  // A unit-variant name: a string, or an object of one member whose value is null.
  size_t variant(const std::vector<const char*>& names) {
    auto lookup = [&](const std::string& v) -> size_t {
      for (size_t k = 0; k < names.size(); ++k)
        if (v == names[k]) return k;
      std::string expected;
      if (names.size() == 2) {
        expected = std::string("`") + names[0] + "` or `" + names[1] + "`";
      } else {
        expected = "one of ";
        for (size_t k = 0; k < names.size(); ++k) expected += (k ? ", `" : "`") + std::string(names[k]) + "`";
      }
      fail("unknown variant `" + v + "`, expected " + expected);
    };
    // A name longer than every variant is none of them: only an excerpt of it is kept.
    int c = peek();
    if (c == '"') return lookup(string_excerpt());
    if (c == '{') {
      ++pos_;
      if (peek() != '"') key_error();
      size_t k = lookup(string_excerpt());
      expect(':', "an object");
      if (!null_ahead()) invalid_type("unit variant");
      if (peek() != '}') fail("expected `}`");
      ++pos_;
      return k;
    }
    if (c == -1) fail("EOF while parsing a value");
    fail("expected value");
  }

 private:
  // The window starts small (settings and connection files are a few hundred
  // bytes) and doubles each time a read fills it, up to its full size.
  static constexpr size_t kFirstWindow = size_t{1} << 12;
  static constexpr size_t kWindow = size_t{1} << 18;

  // Moves the unread bytes to the front of the window and reads more behind
  // them; the bytes passed over are only counted for the line and column of
  // a later fault.
  bool refill() {
    check_limit();
    if (!source_ || at_end_) return false;
    const char* p = buf_;
    const char* passed = buf_ + pos_;
    // (Before the first read the window may have no storage at all.)
    while (p < passed) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(passed - p)));
      if (!nl) break;
      ++line_;
      col_ = 0;
      p = nl + 1;
    }
    col_ += static_cast<size_t>(passed - p);
    std::vector<char>& w = *window_;
    size_t kept = len_ - pos_;
    if (w.size() < kept + kFirstWindow)
      w.resize(kept + kFirstWindow);
    else if (filled_ && w.size() < kWindow)
      w.resize(std::min(kWindow, w.size() * 2));
    if (kept > 0 && pos_ > 0) std::memmove(w.data(), w.data() + pos_, kept);
    base_ += pos_;
    pos_ = 0;
    len_ = kept;
    buf_ = w.data();
    ptrdiff_t got = (*source_)(w.data() + kept, w.size() - kept);
    if (got < 0) throw SourceStopped{};
    if (got == 0) {
      at_end_ = true;
      return false;
    }
    len_ += static_cast<size_t>(got);
    filled_ = len_ == w.size();
    return true;
  }
  uint32_t hex4() {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      if (!avail()) fail("EOF while parsing a string");
      char h = buf_[pos_++];
      v <<= 4;
      if (h >= '0' && h <= '9') v |= h - '0';
      else if (h >= 'a' && h <= 'f') v |= h - 'a' + 10;
      else if (h >= 'A' && h <= 'F') v |= h - 'A' + 10;
      else fail("invalid escape");
    }
    return v;
  }
  static size_t encode_utf8(uint32_t cp, char* out) {
    if (cp < 0x80) {
      out[0] = static_cast<char>(cp);
      return 1;
    }
    if (cp < 0x800) {
      out[0] = static_cast<char>(0xC0 | (cp >> 6));
      out[1] = static_cast<char>(0x80 | (cp & 0x3F));
      return 2;
    }
    if (cp < 0x10000) {
      out[0] = static_cast<char>(0xE0 | (cp >> 12));
      out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out[2] = static_cast<char>(0x80 | (cp & 0x3F));
      return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
  }
  // Length of the well-formed UTF-8 sequence at the cursor (lead byte >= 0x80), or 0.
  size_t utf8_len() {
    unsigned char c = static_cast<unsigned char>(buf_[pos_]);
    size_t n;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      cp = c & 0x07;
    } else {
      return 0;
    }
    if (!avail(n)) return 0;
    auto b = [&](size_t k) { return static_cast<unsigned char>(buf_[pos_ + k]); };
    for (size_t k = 1; k < n; ++k) {
      if ((b(k) & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (b(k) & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return 0;
    return n;
  }

  const ByteSource* source_ = nullptr;
  std::vector<char>* window_ = nullptr;
  bool at_end_ = false;
  bool filled_ = false;  // the last read filled the window
  const char* buf_ = nullptr;  // the bytes in memory, or the window's
  size_t len_ = 0;
  size_t pos_ = 0;
  uint64_t base_ = 0;  // bytes of the input that have left the window
  uint64_t limit_at_ = UINT64_MAX;  // see limit_to()
  // Line (from 1) and column reached by the bytes that have left the window.
  size_t line_ = 1, col_ = 0;
};

const std::vector<const char*> kSnapshotFields{"version", "appId", "entries"};
const std::vector<const char*> kEntryFields{"localId", "syncId", "sourceApp", "updatedAt", "state", "contact"};
const std::vector<const char*> kVariableFields{"label", "variableType", "options", "value"};
const std::vector<const char*> kContactFields{
    "firstName",   "lastName",    "displayName",  "displayNameCustom", "email",          "phone",
    "address",     "postalCode",  "countryName",  "countryCode",       "company",        "jobTitle",
    "birthday",    "language",    "languageCode", "currencyCode",      "taxNumber",      "leadSource",
    "consent",     "notes",       "telegramUsername", "telegramUserId", "contactType",   "paymentTermsDays",
    "isIncomplete", "variables"};
const std::vector<const char*> kStates{"active", "archived", "deleted"};

void read_variable(Reader& r, SyncVariable& v) {
  r.record("SyncVariable", kVariableFields, 0, [&](size_t k) {
    switch (k) {
      case 0: r.str_into(v.label); break;
      case 1: r.str_into(v.variable_type); break;
      case 2: r.sequence([&] { v.options.push_back(r.str()); }); break;
      default: r.str_into(v.value); break;
    }
  });
}

// Reads into `c` as it stands: a record read before is overwritten, its
// strings keeping their storage. A record that reads completely has had every
// required member written, so only what may be left out (the payment terms)
// and what is filled piece by piece (the variables) start afresh.
void read_contact(Reader& r, SyncContact& c) {
  std::string* texts[] = {&c.first_name,       &c.last_name,    &c.display_name, nullptr,          &c.email,
                          &c.phone,            &c.address,      &c.postal_code,  &c.country_name,  &c.country_code,
                          &c.company,          &c.job_title,    &c.birthday,     &c.language,      &c.language_code,
                          &c.currency_code,    &c.tax_number,   &c.lead_source,  &c.consent,       &c.notes,
                          &c.telegram_username, &c.telegram_user_id, &c.contact_type};
  c.payment_terms_days.reset();
  c.variables.clear();
  r.record("SyncContact", kContactFields, size_t{1} << 23, [&](size_t k) {
    if (k == 3) {
      c.display_name_custom = r.boolean();
    } else if (k < 23) {
      r.str_into(*texts[k]);
    } else if (k == 23) {
      if (r.null_ahead())
        c.payment_terms_days.reset();
      else
        c.payment_terms_days = r.i64();
    } else if (k == 24) {
      c.is_incomplete = r.boolean();
    } else {
      r.map([&](std::string key) {
        SyncVariable v;
        read_variable(r, v);
        c.variables[std::move(key)] = std::move(v);  // a repeated key keeps its last value
      });
    }
  });
}

void read_entry(Reader& r, SnapshotEntry& e) {
  r.record("SnapshotEntry", kEntryFields, 0, [&](size_t k) {
    switch (k) {
      case 0: r.str_into(e.local_id); break;
      case 1: r.str_into(e.sync_id); break;
      case 2: r.str_into(e.source_app); break;
      case 3: e.updated_at = r.i64(); break;
      case 4: e.state = static_cast<ContactState>(r.variant(kStates)); break;
      default: read_contact(r, e.contact); break;
    }
  });
}

// An entry of a snapshot file, refused when its text runs past the bound.
void read_bounded_entry(Reader& r, SnapshotEntry& e) {
  r.peek();
  r.limit_to(r.offset() + Reader::kMaxEntryBytes);
  read_entry(r, e);
  r.check_limit();
  r.unlimit();
}

template <class F>
bool run(Reader& r, std::string& error, F&& f) {
  try {
    f(r);
    r.end();
    return true;
  } catch (const ParseFailure& e) {
    error = e.message;
    return false;
  } catch (const SourceStopped&) {
    error.clear();
    return false;
  }
}

template <class F>
bool run(std::string_view bytes, std::string& error, F&& f) {
  Reader r(bytes);
  return run(r, error, std::forward<F>(f));
}

template <class F>
bool run(const ByteSource& source, std::string& error, F&& f) {
  // Kept by the thread between reads: a poll reads the settings file every
  // few seconds, and a window taken from the allocator each time would cost
  // more than the read itself.
  thread_local std::vector<char> window;
  Reader r(source, window);
  return run(r, error, std::forward<F>(f));
}

// The entries are read into those `out` holds already, as far as they go:
// reading a peer's new snapshot over its previous one reuses that memory
// instead of touching as much fresh memory again.
void read_snapshot_record(Reader& r, Snapshot& out, size_t size_hint) {
  r.record("Snapshot", kSnapshotFields, 0, [&](size_t k) {
    switch (k) {
      case 0: out.version = r.u8(); break;
      case 1: r.str_into(out.app_id); break;
      default: {
        size_t n = 0;
        // Every entry takes well over 300 bytes of the file: reserving for
        // that many spares the copies of growing a vector of large records
        // (the unused part of the reservation is address space, never touched).
        if (out.entries.empty()) out.entries.reserve(std::min<size_t>(size_hint / 300 + 1, size_t{1'000'001}));
        r.sequence([&] {
          if (n == out.entries.size()) out.entries.emplace_back();
          read_bounded_entry(r, out.entries[n]);
          ++n;
        });
        out.entries.erase(out.entries.begin() + static_cast<std::ptrdiff_t>(n), out.entries.end());
      }
    }
  });
}


// The same record with each entry handed to `visit` as soon as it is read,
// into one reused entry: no entry is kept.
void visit_snapshot_record(Reader& r, SnapshotHeader& header, const EntryVisitor& visit) {
  r.record("Snapshot", kSnapshotFields, 0, [&](size_t k) {
    switch (k) {
      case 0: header.version = r.u8(); break;
      case 1: r.str_into(header.app_id); break;
      default: {
        SnapshotEntry e;
        r.sequence([&] {
          r.peek();  // the entry starts at its first significant byte
          uint64_t start = r.offset();
          read_bounded_entry(r, e);
          visit(e, start, r.offset() - start);
        });
      }
    }
  });
}

}  // namespace

bool parse_snapshot(std::string_view bytes, Snapshot& out, std::string& error) {
  return run(bytes, error, [&](Reader& r) { read_snapshot_record(r, out, bytes.size()); });
}

bool parse_snapshot(const ByteSource& source, size_t size_hint, Snapshot& out, std::string& error) {
  return run(source, error, [&](Reader& r) { read_snapshot_record(r, out, size_hint); });
}

bool parse_snapshot_entries(const ByteSource& source, SnapshotHeader& header, const EntryVisitor& visit,
                            std::string& error) {
  return run(source, error, [&](Reader& r) { visit_snapshot_record(r, header, visit); });
}

bool parse_snapshot_entry(std::string_view bytes, SnapshotEntry& out, std::string& error) {
  return run(bytes, error, [&](Reader& r) { read_entry(r, out); });
}

namespace {

template <class Input>
bool read_preferences_record(const Input& in, Preferences& out, std::string& error) {
  out = Preferences{};
  static const std::vector<const char*> fields{"mode", "lastSyncAt", "lastError", "peerSignatures"};
  static const std::vector<const char*> modes{"manual", "live"};
  return run(in, error, [&](Reader& r) {
    r.record("Preferences", fields, 0b1110, [&](size_t k) {
      switch (k) {
        case 0: out.mode = modes[r.variant(modes)]; break;
        case 1:
          if (r.null_ahead())
            out.last_sync_at.reset();
          else
            out.last_sync_at = r.i64();
          break;
        case 2:
          if (r.null_ahead())
            out.last_error.reset();
          else
            out.last_error = r.str();
          break;
        default:
          out.peer_signatures.clear();
          r.map([&](std::string key) { out.peer_signatures[std::move(key)] = r.str(); });
      }
    });
  });
}

template <class Input>
bool read_connection_record(const Input& in, ConnectionSetting& out, std::string& error) {
  out = ConnectionSetting{};
  static const std::vector<const char*> fields{"enabled"};
  return run(in, error, [&](Reader& r) { r.record("ConnectionSetting", fields, 0, [&](size_t) { out.enabled = r.boolean(); }); });
}

}  // namespace

bool parse_preferences(std::string_view bytes, Preferences& out, std::string& error) {
  return read_preferences_record(bytes, out, error);
}
bool parse_preferences(const ByteSource& source, Preferences& out, std::string& error) {
  return read_preferences_record(source, out, error);
}
bool parse_connection(std::string_view bytes, ConnectionSetting& out, std::string& error) {
  return read_connection_record(bytes, out, error);
}
bool parse_connection(const ByteSource& source, ConnectionSetting& out, std::string& error) {
  return read_connection_record(source, out, error);
}

}  // namespace contact_sync
