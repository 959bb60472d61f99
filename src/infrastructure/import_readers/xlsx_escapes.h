#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace import_readers {

// Decodes the escapes SpreadsheetML writes for characters XML cannot carry
// (a carriage return is stored as "_x000D_"), as spreadsheet programs read
// them: "_x" (lower-case x), four hexadecimal digits and "_" stand for that
// UTF-16 code unit, so "_x005F_" is a literal underscore and "_x005F_x000D_"
// reads "_x000D_". Two escapes of a surrogate pair make one character; an
// unpaired surrogate becomes U+FFFD. Text arrives in pieces split anywhere
// (the XML parser hands over character data as it comes), so an escape may
// span pieces: what cannot be decided yet is held until the next piece or
// `finish`.
class EscapedText {
 public:
  // Appends the decoded text of the next piece to `out`.
  void feed(std::string_view piece, std::string& out);
  // Appends what is still held at the end of the text, and starts afresh.
  void finish(std::string& out);

 private:
  void unit(uint32_t u, std::string& out);
  void literal(std::string_view s, std::string& out);

  char held_[6] = {};    // the start of a possible escape: "_", "_x", "_xH" ... "_xHHHH"
  size_t held_n_ = 0;
  uint32_t high_ = 0;   // a high surrogate waiting for its low half
};

}  // namespace import_readers
