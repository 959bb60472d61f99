/*
 * Writes strings as JSON literals and reads flat, all-string JSON objects straight from bytes.
 * Each function handles only the common case and returns false on anything else, so the caller can
 * fall back to the general JSON library. The writer copies the leading run of plain bytes
 * unchanged. The reader keeps a single cursor into the text and skips JSON whitespace before each
 * token it takes.
 */
#include "application/imports/json_text.h"

#include "infrastructure/import_readers/csv_reader.h"

namespace imports::json_text {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes that need an escape or a UTF-8 check: quote, backslash, control
// characters and every byte of a multi-byte sequence.
bool plain(unsigned char b) { return b >= 0x20 && b < 0x80 && b != '"' && b != '\\'; }

// The four whitespace characters JSON allows between tokens.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

bool append_string(std::string& out, std::string_view s) {
  size_t i = 0;
  while (i < s.size() && plain(static_cast<unsigned char>(s[i]))) ++i;
  // Every byte is plain, so the text is simply quoted, with no UTF-8 check or escaping.
  if (i == s.size()) {
    out.push_back('"');
    out.append(s);
    out.push_back('"');
    return true;
  }
  // Only the bytes from i onward need the UTF-8 check, because the prefix is ASCII. The check runs
  // before anything is appended, so `out` is untouched when it fails.
  if (!import_readers::is_valid_utf8_text(s.substr(i))) return false;
  out.push_back('"');
  out.append(s.substr(0, i));
  for (; i < s.size(); ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    switch (b) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (b < 0x20) {
          out += "\\u00";
          out.push_back(kHex[b >> 4]);
          out.push_back(kHex[b & 0xf]);
        } else {
          // The bytes of multi-byte sequences, already checked above, are copied unchanged.
          out.push_back(static_cast<char>(b));
        }
    }
  }
  out.push_back('"');
  return true;
}

namespace {

class Reader {
 public:
  explicit Reader(std::string_view t) : t_(t) {}

  void skip_space() {
    while (p_ < t_.size() && is_space(t_[p_])) ++p_;
  }
  bool take(char c) {
    skip_space();
    if (p_ < t_.size() && t_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }
  bool at_end() {
    skip_space();
    return p_ == t_.size();
  }

  // `run` marks the start of the current unescaped stretch. That stretch is appended in one piece
  // at each backslash and again at the closing quote: for "a\nb", "a" is appended, then a newline,
  // then "b".
  bool string(std::string& out) {
    out.clear();
    if (!take('"')) return false;
    bool high = false;
    size_t run = p_;
    for (;;) {
      if (p_ >= t_.size()) return false;
      auto b = static_cast<unsigned char>(t_[p_]);
      if (b == '"') break;
      // A raw control character inside a JSON string makes the text invalid.
      if (b < 0x20) return false;
      if (b >= 0x80) high = true;
      if (b != '\\') {
        ++p_;
        continue;
      }
      out.append(t_.substr(run, p_ - run));
      // A backslash as the last byte leaves the string unterminated.
      if (++p_ >= t_.size()) return false;
      switch (t_[p_]) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        default:
          return false;  // "\u" escapes and invalid ones: left to the general reader
      }
      run = ++p_;
    }
    out.append(t_.substr(run, p_ - run));
    ++p_;
    // UTF-8 is checked only when a byte of 0x80 or above was seen; the escapes handled here
    // produce only ASCII.
    return !high || import_readers::is_valid_utf8_text(out);
  }

 private:
  std::string_view t_;
  size_t p_ = 0;
};

}  // namespace

// On a false return, `out` may hold the members read before the failure. "{}" gives an empty map
// and true.
bool read_string_object(std::string_view text, std::map<std::string, std::string, std::less<>>& out) {
  out.clear();
  Reader r(text);
  if (!r.take('{')) return false;
  if (!r.take('}')) {
    do {
      std::string name, value;
      if (!r.string(name) || !r.take(':') || !r.string(value)) return false;
      // A member name given twice makes the whole read fail.
      if (!out.emplace(std::move(name), std::move(value)).second) return false;
    } while (r.take(','));
    // A trailing comma fails earlier, because the next name is expected where '}' stands.
    if (!r.take('}')) return false;
  }
  // Anything but whitespace after the closing brace rejects the text.
  return r.at_end();
}

}  // namespace imports::json_text
