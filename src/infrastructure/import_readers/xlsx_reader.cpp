#include "infrastructure/import_readers/xlsx_reader.h"

#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string_view>

#include "infrastructure/import_readers/xlsx_escapes.h"

namespace import_readers {

namespace {

struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Stopped: the reader had what it wanted and ended the walk early.
enum class PartRead { Ok, Missing, TooLarge, Failed, Stopped };

// Opens one part, refusing it at once when the size the archive declares
// passes `limit`; `declared` gets that size (0 when the archive gives none).
PartRead open_part(zip_t* z, const std::string& name, size_t limit, std::unique_ptr<zip_file_t, FileCloser>& f,
                   size_t& declared) {
  zip_int64_t index = zip_name_locate(z, name.c_str(), 0);
  if (index < 0) return PartRead::Missing;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(z, static_cast<zip_uint64_t>(index), 0, &st) != 0) return PartRead::Failed;
  if ((st.valid & ZIP_STAT_SIZE) && st.size > limit) return PartRead::TooLarge;
  f.reset(zip_fopen_index(z, static_cast<zip_uint64_t>(index), 0));
  if (!f) return PartRead::Failed;
  declared = (st.valid & ZIP_STAT_SIZE) ? static_cast<size_t>(st.size) : 0;
  return PartRead::Ok;
}

// Reads one part, refusing it as soon as it would pass `limit` bytes: the size
// the archive declares is checked first, then the bytes actually inflated.
PartRead read_part(zip_t* z, const std::string& name, size_t limit, std::string& out) {
  std::unique_ptr<zip_file_t, FileCloser> f;
  size_t declared = 0;
  if (PartRead opened = open_part(z, name, limit, f, declared); opened != PartRead::Ok) return opened;
  out.clear();
  out.reserve(declared);
  char buf[65536];
  for (;;) {
    zip_int64_t got = zip_fread(f.get(), buf, sizeof(buf));
    if (got < 0) return PartRead::Failed;
    if (got == 0) break;
    if (out.size() + static_cast<size_t>(got) > limit) return PartRead::TooLarge;
    out.append(buf, static_cast<size_t>(got));
  }
  return PartRead::Ok;
}

std::string_view local_name(const char* name) {
  std::string_view n(name);
  auto colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

pugi::xml_node child(pugi::xml_node parent, std::string_view name) {
  for (auto c = parent.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && local_name(c.name()) == name) return c;
  return {};
}

std::string directory_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A relationship target resolved against the folder of the part that names it.
std::string resolve_target(const std::string& base_dir, std::string target) {
  std::string joined = !target.empty() && target[0] == '/' ? target.substr(1) : base_dir + target;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    std::string seg = joined.substr(start, end - start);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata;

bool parse(std::string& text, pugi::xml_document& doc) {
  return doc.load_buffer_inplace(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
}

// Relationship id -> resolved target of a .rels part, and the first target of a type suffix.
struct Rels {
  std::vector<std::pair<std::string, std::string>> by_id;
  std::string find(const std::string& id) const {
    for (const auto& [i, t] : by_id)
      if (i == id) return t;
    return {};
  }
};

std::optional<Rels> read_rels(zip_t* z, const std::string& rels_path, const std::string& base_dir, size_t limit,
                              std::vector<std::pair<std::string, std::string>>* types = nullptr) {
  std::string text;
  if (read_part(z, rels_path, limit, text) != PartRead::Ok) return std::nullopt;
  pugi::xml_document doc;
  if (!parse(text, doc)) return std::nullopt;
  Rels rels;
  auto root = doc.document_element();
  for (auto r = root.first_child(); r; r = r.next_sibling()) {
    if (r.type() != pugi::node_element || local_name(r.name()) != "Relationship") continue;
    std::string target = resolve_target(base_dir, r.attribute("Target").value());
    rels.by_id.emplace_back(r.attribute("Id").value(), target);
    if (types) types->emplace_back(r.attribute("Type").value(), target);
  }
  return rels;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// "BC12" -> column 55, row 12. Either part may be missing ("" -> 0).
bool parse_ref(std::string_view ref, uint32_t& col, uint32_t& row) {
  size_t i = 0;
  uint64_t c = 0, r = 0;
  while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
    c = c * 26 + static_cast<uint64_t>((ref[i] | 0x20) - 'a' + 1);
    if (c > 16384) return false;
    ++i;
  }
  size_t digits = i;
  while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9') {
    r = r * 10 + static_cast<uint64_t>(ref[i] - '0');
    if (r > 1048576) return false;
    ++i;
  }
  if (i != ref.size() || digits == 0 || i == digits) return false;
  col = static_cast<uint32_t>(c);
  row = static_cast<uint32_t>(r);
  return true;
}

bool parse_index(std::string_view s, size_t& out) {
  while (!s.empty() && (s.front() == ' ')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ')) s.remove_suffix(1);
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

// --- streaming parts ----------------------------------------------------------

// What a part's walk is told, one event at a time, by the XML parser. Element
// names arrive without their namespace prefix; `depth` is the depth of the
// innermost open element (the root is 1).
class SaxHandler {
 public:
  virtual ~SaxHandler() = default;
  virtual void start(std::string_view name, const XML_Char** atts) = 0;
  virtual void end() = 0;
  virtual void text(const char* s, size_t n) = 0;

  void halt(PartRead why) {
    if (halted) return;
    halted = true;
    stop = why;
    XML_StopParser(parser, XML_FALSE);
  }

  int depth = 0;
  uint64_t events = 0;
  bool halted = false;
  PartRead stop = PartRead::Ok;
  XML_Parser parser = nullptr;
};

const char* attribute(const XML_Char** atts, std::string_view name) {
  for (; atts[0]; atts += 2)
    if (name == atts[0]) return atts[1];
  return nullptr;
}

struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

void XMLCALL on_start(void* ud, const XML_Char* name, const XML_Char** atts) {
  auto* h = static_cast<SaxHandler*>(ud);
  if (h->halted) return;  // the parser may still report an event or two after a stop
  ++h->events;
  ++h->depth;
  h->start(local_name(name), atts);
}
void XMLCALL on_end(void* ud, const XML_Char*) {
  auto* h = static_cast<SaxHandler*>(ud);
  if (h->halted) return;
  ++h->events;
  h->end();
  --h->depth;
}
void XMLCALL on_text(void* ud, const XML_Char* s, int n) {
  auto* h = static_cast<SaxHandler*>(ud);
  if (h->halted) return;
  ++h->events;
  h->text(s, static_cast<size_t>(n));
}
void XMLCALL on_other(void* ud, const XML_Char*) { ++static_cast<SaxHandler*>(ud)->events; }
void XMLCALL on_instruction(void* ud, const XML_Char*, const XML_Char*) {
  ++static_cast<SaxHandler*>(ud)->events;
}
// A workbook part never declares a document type; one that does could define
// entities that expand far beyond the part, so it is refused outright.
void XMLCALL on_doctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<SaxHandler*>(ud)->halt(PartRead::Failed);
}

// Without an event for this many bytes the parser is holding one token whole
// (a giant tag, attribute or comment); no part a spreadsheet writes has one.
constexpr size_t kMaxQuietBytes = 16u << 20;
constexpr size_t kChunk = 64u << 10;

// Inflates one part chunk by chunk straight into the parser, refusing it once
// more than `limit` bytes came out (the size the archive declares is checked
// first). Memory stays at a chunk plus what the handler keeps.
PartRead stream_part(zip_t* z, const std::string& name, size_t limit, SaxHandler& h) {
  std::unique_ptr<zip_file_t, FileCloser> f;
  size_t declared = 0;
  if (PartRead opened = open_part(z, name, limit, f, declared); opened != PartRead::Ok) return opened;
  std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
  if (!parser) return PartRead::Failed;
  XML_Parser p = parser.get();
  h.parser = p;
  XML_SetUserData(p, &h);
  XML_SetElementHandler(p, on_start, on_end);
  XML_SetCharacterDataHandler(p, on_text);
  XML_SetCommentHandler(p, on_other);
  XML_SetProcessingInstructionHandler(p, on_instruction);
  XML_SetStartDoctypeDeclHandler(p, on_doctype);
  size_t total = 0, quiet = 0;
  for (;;) {
    void* buf = XML_GetBuffer(p, static_cast<int>(kChunk));
    if (!buf) return PartRead::Failed;
    zip_int64_t got = zip_fread(f.get(), buf, kChunk);
    if (got < 0) return PartRead::Failed;
    total += static_cast<size_t>(got);
    if (total > limit) return PartRead::TooLarge;
    uint64_t before = h.events;
    XML_Status status = XML_ParseBuffer(p, static_cast<int>(got), got == 0);
    if (h.halted) return h.stop;
    if (status != XML_STATUS_OK) return PartRead::Failed;
    if (got == 0) return PartRead::Ok;
    quiet = h.events == before ? quiet + static_cast<size_t>(got) : 0;
    if (quiet > kMaxQuietBytes) return PartRead::TooLarge;
  }
}

// Counts Unicode scalar values of UTF-8 text (the parser hands out only valid UTF-8).
inline bool is_lead_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The first `max_chars` characters of a text, and whether it was longer.
std::string_view cut_to(std::string_view s, size_t max_chars, bool& truncated) {
  truncated = false;
  if (s.size() <= max_chars) return s;
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if (is_lead_byte(s[i]) && chars++ == max_chars) {
      truncated = true;
      return s.substr(0, i);
    }
  return s;
}

// --- shared strings -------------------------------------------------------------

// Every shared string once, one after another in one text; cells refer to
// them by index and their text is taken from here only when a row is handed
// out.
struct SharedStrings {
  std::string text;
  std::vector<uint32_t> ends;
  size_t size() const { return ends.size(); }
  std::string_view at(size_t i) const {
    size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(text).substr(begin, ends[i] - begin);
  }
};

// A string item (<si>): its own <t>, or the <t> of each rich-text run;
// phonetic runs are not part of the text.
class SharedStringsHandler final : public SaxHandler {
 public:
  explicit SharedStringsHandler(SharedStrings& out) : out_(out) {}
  void start(std::string_view name, const XML_Char**) override {
    if (depth == 2) {
      in_item_ = name == "si";
    } else if (depth == 3 && in_item_) {
      if (name == "t") collect_ = 3;
      in_run_ = name == "r";
      run_text_seen_ = false;
    } else if (depth == 4 && in_run_ && name == "t" && !run_text_seen_) {
      run_text_seen_ = true;
      collect_ = 4;
    }
  }
  void end() override {
    if (depth == collect_) {
      escapes_.finish(out_.text);
      collect_ = 0;
    }
    if (depth == 3) in_run_ = false;
    if (depth == 2 && in_item_) {
      out_.ends.push_back(static_cast<uint32_t>(out_.text.size()));
      in_item_ = false;
    }
  }
  void text(const char* s, size_t n) override {
    if (collect_ && depth == collect_) escapes_.feed(std::string_view(s, n), out_.text);
  }

 private:
  SharedStrings& out_;
  EscapedText escapes_;
  bool in_item_ = false, in_run_ = false, run_text_seen_ = false;
  int collect_ = 0;
};

// --- the sheet --------------------------------------------------------------------

constexpr uint32_t kNoShared = UINT32_MAX;

// One cell as read: a shared string by index, or a slice of the row's text.
struct RawCell {
  uint32_t col = 0;
  uint32_t shared = kNoShared;
  uint32_t begin = 0, end = 0;
  bool truncated = false;
};

struct RowBuf {
  uint32_t row = 0;
  std::vector<RawCell> cells;
  std::string text;
  size_t bytes() const { return sizeof(RowBuf) + text.capacity() + cells.capacity() * sizeof(RawCell); }
};

// Puts a row's cells in column order, a column written twice keeping its
// last value, and drops the text of the cells left out.
void pack(RowBuf& r) {
  auto& c = r.cells;
  bool ascending = true;
  for (size_t i = 1; i < c.size() && ascending; ++i) ascending = c[i - 1].col < c[i].col;
  if (ascending) return;
  std::stable_sort(c.begin(), c.end(), [](const RawCell& a, const RawCell& b) { return a.col < b.col; });
  size_t kept = 0;
  for (size_t i = 0; i < c.size(); ++i)
    if (i + 1 == c.size() || c[i + 1].col != c[i].col) c[kept++] = c[i];
  c.resize(kept);
  std::string text;
  for (auto& cell : c) {
    if (cell.shared != kNoShared) continue;
    size_t begin = text.size();
    text.append(r.text, cell.begin, cell.end - cell.begin);
    cell.begin = static_cast<uint32_t>(begin);
    cell.end = static_cast<uint32_t>(text.size());
  }
  r.text.swap(text);
}

struct Styles {
  std::vector<bool> date_xf;  // by cell format index: shows a date
  bool is_date(const char* s) const {
    size_t index = 0;
    return s && parse_index(s, index) && index < date_xf.size() && date_xf[index];
  }
};

// Str: a formula's text result, escaped as inline text is; Date: ISO 8601
// text; Text: an error value, taken as stored.
enum class CellType { Number, Shared, Inline, Bool, Str, Date, Text };

// Walks the sheet's rows and cells. In the scan it only checks them and
// measures the used range; in the read it builds each row's texts and hands
// rows over in order (or, for a sheet whose rows are not in ascending order,
// gathers the band's rows first, within a memory bound).
class SheetHandler final : public SaxHandler {
 public:
  SheetHandler(const XlsxLimits& limits, const SharedStrings& shared, const Styles& styles, bool date1904)
      : limits_(limits), shared_(shared), styles_(styles), date1904_(date1904) {}

  // The scan's results.
  SheetRange range;
  bool ordered = true;

  // The range a <dimension> element before the rows states, if any.
  std::optional<SheetRange> stated;

  // Set before a read. `combined`: one walk that both scans and reads, handing
  // rows over while they come in ascending order.
  bool reading = false;
  bool combined = false;
  const std::function<bool(const SheetRange&)>* on_stated = nullptr;
  bool handing_over = true;  // combined: rows are still handed over
  bool took_rows = false;     // combined: the caller took the stated range
  bool read_ordered = true;
  uint32_t band_first = 0, band_last = 0;
  const SheetRowFn* on_row = nullptr;
  std::vector<RowBuf> gathered;  // the band's rows of an unordered sheet

  void start(std::string_view name, const XML_Char** atts) override {
    switch (depth) {
      case 2:
        if (sheet_data_ == 0 && name == "sheetData") {
          sheet_data_ = 1;
          if (combined) took_rows = handing_over = stated && (*on_stated)(*stated);
        } else if (sheet_data_ == 0 && name == "dimension" && !stated) {
          read_dimension(atts);
        }
        break;
      case 3:
        if (sheet_data_ == 1 && name == "row") begin_row(atts);
        break;
      case 4:
        if (in_row_ && name == "c") begin_cell(atts);
        break;
      case 5:
        if (!in_cell_) break;
        if (name == "v" && !seen_v_) {
          seen_v_ = true;
          if (type_ != CellType::Inline && (reading || type_ == CellType::Shared)) collect_ = 5;
        } else if (name == "is" && !seen_is_) {
          seen_is_ = in_is_ = true;
        }
        break;
      case 6:
        if (!in_is_) break;
        if (name == "t" && reading) collect_ = 6;
        in_run_ = name == "r";
        run_text_seen_ = false;
        break;
      case 7:
        if (in_run_ && name == "t" && !run_text_seen_) {
          run_text_seen_ = true;
          if (reading) collect_ = 7;
        }
        break;
      default:
        break;
    }
  }

  void end() override {
    if (depth == collect_) {
      if (reading && escaped()) {
        decoded_.clear();
        escapes_.finish(decoded_);
        append_counted(decoded_.data(), decoded_.size());
      }
      collect_ = 0;
    }
    switch (depth) {
      case 2:
        if (sheet_data_ == 1) sheet_data_ = 2;
        break;
      case 3:
        if (in_row_) end_row();
        in_row_ = false;
        break;
      case 4:
        if (in_cell_) end_cell();
        in_cell_ = false;
        break;
      case 5:
        in_is_ = false;
        break;
      case 6:
        in_run_ = false;
        break;
      default:
        break;
    }
  }

  void text(const char* s, size_t n) override {
    if (!collect_ || depth != collect_) return;
    if (!reading) {
      // The scan keeps only a shared string's index, which is short.
      if (index_text_.size() + n > 64) return halt(PartRead::Failed);
      index_text_.append(s, n);
      return;
    }
    if (truncated_) return;
    if (escaped()) {
      decoded_.clear();
      escapes_.feed(std::string_view(s, n), decoded_);
      return append_counted(decoded_.data(), decoded_.size());
    }
    append_counted(s, n);
  }

  // Hands over the gathered rows of an unordered sheet, in order.
  bool emit_gathered() {
    std::stable_sort(gathered.begin(), gathered.end(),
                     [](const RowBuf& a, const RowBuf& b) { return a.row < b.row; });
    for (size_t i = 0; i < gathered.size();) {
      RowBuf& first = gathered[i];
      size_t j = i + 1;
      for (; j < gathered.size() && gathered[j].row == first.row; ++j) {
        // A row written twice: the later cells follow the earlier ones, so
        // packing keeps the later value of a column both hold.
        for (RawCell c : gathered[j].cells) {
          if (c.shared == kNoShared) {
            uint32_t shift = static_cast<uint32_t>(first.text.size());
            c.begin += shift;
            c.end += shift;
          }
          first.cells.push_back(c);
        }
        first.text += gathered[j].text;
        std::vector<RawCell>().swap(gathered[j].cells);
        std::string().swap(gathered[j].text);
      }
      pack(first);
      if (!emit(first)) return false;
      i = j;
    }
    return true;
  }

 private:
  // Text whose escapes are decoded: inline strings and formula text results.
  bool escaped() const { return type_ == CellType::Inline || type_ == CellType::Str; }

  // Appends a cell's text up to the cell bound, counting characters; the
  // rest is dropped and the cell marked.
  void append_counted(const char* s, size_t n) {
    if (truncated_) return;
    size_t max = limits_.max_cell_chars;
    for (size_t i = 0; i < n; ++i) {
      if (!is_lead_byte(s[i])) continue;
      if (chars_ == max) {
        cur_.text.append(s, i);
        truncated_ = true;
        return;
      }
      ++chars_;
    }
    cur_.text.append(s, n);
  }

  void begin_row(const XML_Char** atts) {
    uint32_t row = prev_row_ + 1;
    if (const char* r = attribute(atts, "r")) {
      size_t v = 0;
      if (!parse_index(r, v) || v == 0 || v > 1048576) return halt(PartRead::Failed);
      row = static_cast<uint32_t>(v);
    }
    if (row > 1048576) return halt(PartRead::Failed);
    in_row_ = true;
    prev_row_ = row;
    prev_col_ = 0;
    row_has_value_ = false;
    cur_.row = row;
    cur_.cells.clear();
    cur_.text.clear();
  }

  void begin_cell(const XML_Char** atts) {
    uint32_t col = prev_col_ + 1, ref_row = cur_.row;
    if (const char* r = attribute(atts, "r"))
      if (!parse_ref(r, col, ref_row) || ref_row != cur_.row) return halt(PartRead::Failed);
    if (col == 0 || col > 16384) return halt(PartRead::Failed);
    prev_col_ = col;
    in_cell_ = true;
    col_ = col;
    std::string_view t;
    if (const char* a = attribute(atts, "t")) t = a;
    type_ = t == "s"           ? CellType::Shared
            : t == "inlineStr" ? CellType::Inline
            : t == "b"         ? CellType::Bool
            : t == "str"       ? CellType::Str
            : t == "d"         ? CellType::Date
            : t == "e"         ? CellType::Text
                               : CellType::Number;
    date_ = type_ == CellType::Number && styles_.is_date(attribute(atts, "s"));
    seen_v_ = seen_is_ = in_is_ = in_run_ = false;
    collect_ = 0;
    cell_begin_ = cur_.text.size();
    chars_ = 0;
    truncated_ = false;
    index_text_.clear();
  }

  void end_cell() {
    bool has_value = type_ == CellType::Inline ? seen_is_ : seen_v_;
    if (!has_value) {
      cur_.text.resize(cell_begin_);
      return;
    }
    if (type_ == CellType::Shared) {
      std::string_view stored = reading ? std::string_view(cur_.text).substr(cell_begin_) : index_text_;
      size_t index = 0;
      if (truncated_ || !parse_index(stored, index) || index >= shared_.size())
        return halt(PartRead::Failed);
      if (reading) {
        cur_.text.resize(cell_begin_);
        RawCell c;
        c.col = col_;
        c.shared = static_cast<uint32_t>(index);
        cur_.cells.push_back(c);
      }
    } else if (reading) {
      if (!truncated_ && type_ == CellType::Date) {
        // A date stored as text stages as the date a date-formatted number
        // gives; a time of day keeps its text.
        if (auto day = iso_date_text(std::string_view(cur_.text).substr(cell_begin_))) {
          cur_.text.resize(cell_begin_);
          cur_.text += *day;
        }
      } else if (!truncated_ && (type_ == CellType::Number || type_ == CellType::Bool)) {
        std::string_view stored = std::string_view(cur_.text).substr(cell_begin_);
        if (type_ == CellType::Bool) {
          if (stored == "1" || stored == "0") {
            bool yes = stored == "1";
            cur_.text.resize(cell_begin_);
            cur_.text += yes ? "true" : "false";
          }
        } else if (auto day = date_ ? serial_date_text(stored, date1904_) : std::nullopt) {
          cur_.text.resize(cell_begin_);
          cur_.text += *day;
        } else if (size_t n = write_number_text(stored, number_)) {
          cur_.text.resize(cell_begin_);
          cur_.text.append(number_, n);
        }
      }
      RawCell c;
      c.col = col_;
      c.begin = static_cast<uint32_t>(cell_begin_);
      c.end = static_cast<uint32_t>(cur_.text.size());
      c.truncated = truncated_;
      cur_.cells.push_back(c);
    }
    row_min_col_ = row_has_value_ ? std::min(row_min_col_, col_) : col_;
    row_max_col_ = row_has_value_ ? std::max(row_max_col_, col_) : col_;
    row_has_value_ = true;
    // A row that writes the same cells over and over is packed as it goes,
    // so it holds at most one text per column.
    if (reading && cur_.cells.size() >= 1024) pack(cur_);
  }

  void end_row() {
    if (!row_has_value_) return;
    uint32_t row = cur_.row;
    if (!reading || combined) {
      if (range.empty()) {
        range = {row, row, row_min_col_, row_max_col_};
      } else {
        if (row <= last_valued_row_) ordered = false;
        range.first_row = std::min(range.first_row, row);
        range.last_row = std::max(range.last_row, row);
        range.first_col = std::min(range.first_col, row_min_col_);
        range.last_col = std::max(range.last_col, row_max_col_);
      }
      last_valued_row_ = row;
      if (!combined) return;
      if (!ordered) handing_over = false;
      if (!handing_over) return;
      pack(cur_);
      if (!emit(cur_)) handing_over = false;
      return;
    }
    if (row < band_first) return;
    if (row > band_last) {
      if (read_ordered) halt(PartRead::Stopped);  // every later row lies further down
      return;
    }
    pack(cur_);
    if (read_ordered) {
      if (!emit(cur_)) halt(PartRead::Stopped);
      return;
    }
    gathered_bytes_ += cur_.bytes();
    if (gathered_bytes_ > limits_.max_unordered_bytes) return halt(PartRead::TooLarge);
    gathered.push_back(std::move(cur_));
    cur_ = RowBuf();
    cur_.row = row;
  }

  // <dimension ref="B2:F6"/>, or a single cell "A1".
  void read_dimension(const XML_Char** atts) {
    const char* ref = attribute(atts, "ref");
    if (!ref) return;
    std::string_view r(ref);
    auto colon = r.find(':');
    SheetRange out;
    if (!parse_ref(r.substr(0, colon), out.first_col, out.first_row)) return;
    out.last_col = out.first_col;
    out.last_row = out.first_row;
    if (colon != std::string_view::npos && !parse_ref(r.substr(colon + 1), out.last_col, out.last_row)) return;
    if (out.first_row == 0 || out.last_row < out.first_row || out.first_col == 0 || out.last_col < out.first_col)
      return;
    stated = out;
  }

  bool emit(const RowBuf& r) {
    cells_.clear();
    for (const auto& c : r.cells) {
      SheetCell out;
      out.col = c.col;
      if (c.shared != kNoShared) {
        out.text = cut_to(shared_.at(c.shared), limits_.max_cell_chars, out.truncated);
      } else {
        out.text = std::string_view(r.text).substr(c.begin, c.end - c.begin);
        out.truncated = c.truncated;
      }
      cells_.push_back(out);
    }
    return (*on_row)(r.row, cells_);
  }

  const XlsxLimits& limits_;
  const SharedStrings& shared_;
  const Styles& styles_;
  bool date1904_;

  int sheet_data_ = 0;  // 0 before the first sheetData, 1 inside it, 2 after it
  bool in_row_ = false, in_cell_ = false, in_is_ = false, in_run_ = false, run_text_seen_ = false;
  bool seen_v_ = false, seen_is_ = false, date_ = false, truncated_ = false;
  bool row_has_value_ = false;
  uint32_t prev_row_ = 0, prev_col_ = 0, col_ = 0, last_valued_row_ = 0;
  uint32_t row_min_col_ = 0, row_max_col_ = 0;
  CellType type_ = CellType::Number;
  int collect_ = 0;
  size_t cell_begin_ = 0, chars_ = 0, gathered_bytes_ = 0;
  std::string index_text_;
  EscapedText escapes_;
  std::string decoded_;
  char number_[kMaxNumberText];
  RowBuf cur_;
  std::vector<SheetCell> cells_;
};

XlsxError part_error(PartRead r) {
  return r == PartRead::TooLarge ? XlsxError::SheetTooLarge : XlsxError::SheetUnreadable;
}

}  // namespace

// --- the reader -------------------------------------------------------------------

struct XlsxSheetReader::Impl {
  XlsxLimits limits;
  Archive z;
  std::string sheet_path;
  SharedStrings shared;
  Styles styles;
  bool date1904 = false;
  bool scanned = false, ordered = true;
  SheetRange range;

  XlsxError open_book() {
    // The workbook part, named by the package relationships (with the usual
    // place as fallback for packages without them).
    std::string workbook_path = "xl/workbook.xml";
    std::vector<std::pair<std::string, std::string>> types;
    if (read_rels(z.get(), "_rels/.rels", "", limits.max_small_part_bytes, &types)) {
      for (const auto& [type, target] : types)
        if (ends_with(type, "/officeDocument")) {
          workbook_path = target;
          break;
        }
    }
    std::string wb_text;
    if (read_part(z.get(), workbook_path, limits.max_small_part_bytes, wb_text) != PartRead::Ok)
      return XlsxError::OpenFailed;
    pugi::xml_document wb;
    if (!parse(wb_text, wb)) return XlsxError::OpenFailed;
    auto root = wb.document_element();
    if (auto pr = child(root, "workbookPr")) {
      std::string_view v = pr.attribute("date1904").value();
      date1904 = v == "1" || v == "true";
    }
    auto sheets = child(root, "sheets");
    pugi::xml_node first;
    for (auto s = sheets.first_child(); s; s = s.next_sibling())
      if (s.type() == pugi::node_element && local_name(s.name()) == "sheet") {
        first = s;
        break;
      }
    if (!first) return XlsxError::NoSheets;
    std::string rel_id;
    for (auto a = first.first_attribute(); a; a = a.next_attribute())
      if (std::string_view(a.name()) != "id" && local_name(a.name()) == "id") rel_id = a.value();

    std::string base = directory_of(workbook_path);
    std::string rels_path = base + "_rels/" + workbook_path.substr(base.size()) + ".rels";
    std::vector<std::pair<std::string, std::string>> wb_types;
    auto rels = read_rels(z.get(), rels_path, base, limits.max_small_part_bytes, &wb_types);
    if (!rels) return XlsxError::SheetUnreadable;
    sheet_path = rels->find(rel_id);
    if (sheet_path.empty()) return XlsxError::SheetUnreadable;

    for (const auto& [type, target] : wb_types)
      if (ends_with(type, "/styles")) {
        read_styles(target);
        break;
      }
    for (const auto& [type, target] : wb_types)
      if (ends_with(type, "/sharedStrings")) {
        SharedStringsHandler h(shared);
        // Offsets into the strings' text are 32-bit.
        size_t cap = std::min<size_t>(limits.max_shared_strings_bytes, UINT32_MAX);
        PartRead got = stream_part(z.get(), target, cap, h);
        if (got != PartRead::Ok && got != PartRead::Missing) return part_error(got);
        break;
      }
    return XlsxError::None;
  }

  // Which cell formats show dates. Styles only change how a number is shown,
  // so a styles part that cannot be read leaves every number a number.
  void read_styles(const std::string& path) {
    std::string text;
    if (read_part(z.get(), path, limits.max_small_part_bytes, text) != PartRead::Ok) return;
    pugi::xml_document doc;
    if (!parse(text, doc)) return;
    auto root = doc.document_element();
    // Keyed by id (a later definition of an id wins): a crafted part with
    // hundreds of thousands of formats and styles must not cost their product.
    std::unordered_map<uint32_t, bool> custom;
    for (auto f = child(root, "numFmts").first_child(); f; f = f.next_sibling())
      if (f.type() == pugi::node_element && local_name(f.name()) == "numFmt")
        custom[f.attribute("numFmtId").as_uint()] = is_date_format_code(f.attribute("formatCode").value());
    for (auto x = child(root, "cellXfs").first_child(); x; x = x.next_sibling()) {
      if (x.type() != pugi::node_element || local_name(x.name()) != "xf") continue;
      uint32_t id = x.attribute("numFmtId").as_uint();
      auto it = custom.find(id);
      styles.date_xf.push_back(it != custom.end() ? it->second : is_date_format_id(id));
    }
  }

  XlsxError scan() {
    if (scanned) return XlsxError::None;
    SheetHandler h(limits, shared, styles, date1904);
    PartRead got = stream_part(z.get(), sheet_path, limits.max_sheet_bytes, h);
    if (got != PartRead::Ok) return part_error(got);
    range = h.range;
    ordered = h.ordered;
    scanned = true;
    return XlsxError::None;
  }

  XlsxError scan_and_read(const std::function<bool(const SheetRange&)>& on_stated, const SheetRowFn& on_row,
                          bool& complete) {
    complete = false;
    SheetHandler h(limits, shared, styles, date1904);
    h.reading = h.combined = true;
    h.on_stated = &on_stated;
    h.on_row = &on_row;
    PartRead got = stream_part(z.get(), sheet_path, limits.max_sheet_bytes, h);
    if (got != PartRead::Ok) return part_error(got);
    range = h.range;
    ordered = h.ordered;
    scanned = true;
    complete = h.took_rows && h.ordered;
    return XlsxError::None;
  }

  XlsxError read_rows(uint32_t first_row, uint32_t last_row, const SheetRowFn& on_row) {
    if (XlsxError e = scan(); e != XlsxError::None) return e;
    if (range.empty() || first_row > last_row) return XlsxError::None;
    SheetHandler h(limits, shared, styles, date1904);
    h.reading = true;
    h.read_ordered = ordered;
    h.band_first = first_row;
    h.band_last = last_row;
    h.on_row = &on_row;
    PartRead got = stream_part(z.get(), sheet_path, limits.max_sheet_bytes, h);
    if (got == PartRead::Stopped) return XlsxError::None;
    if (got != PartRead::Ok) return part_error(got);
    if (!ordered) h.emit_gathered();
    return XlsxError::None;
  }
};

XlsxSheetReader::XlsxSheetReader(const XlsxLimits& limits) : impl_(std::make_unique<Impl>()) {
  impl_->limits = limits;
}
XlsxSheetReader::~XlsxSheetReader() = default;

XlsxError XlsxSheetReader::open(const std::string& path) {
  int err = 0;
  impl_->z.reset(zip_open(path.c_str(), ZIP_RDONLY, &err));
  if (!impl_->z) return XlsxError::OpenFailed;
  return impl_->open_book();
}

XlsxError XlsxSheetReader::open_memory(const void* data, size_t size) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(data, size, 0, &error);
  if (!src) {
    zip_error_fini(&error);
    return XlsxError::OpenFailed;
  }
  impl_->z.reset(zip_open_from_source(src, ZIP_RDONLY, &error));
  zip_error_fini(&error);
  if (!impl_->z) {
    zip_source_free(src);
    return XlsxError::OpenFailed;
  }
  return impl_->open_book();
}

XlsxError XlsxSheetReader::scan(SheetRange& range) {
  XlsxError e = impl_->scan();
  range = impl_->range;
  return e;
}

XlsxError XlsxSheetReader::scan_and_read(const std::function<bool(const SheetRange&)>& on_stated,
                                         const SheetRowFn& on_row, bool& complete) {
  return impl_->scan_and_read(on_stated, on_row, complete);
}

XlsxError XlsxSheetReader::read_rows(uint32_t first_row, uint32_t last_row, const SheetRowFn& on_row) {
  return impl_->read_rows(first_row, last_row, on_row);
}

namespace {

XlsxResult whole_grid(XlsxSheetReader& reader, XlsxError opened) {
  XlsxResult out;
  SheetRange range;
  out.error = opened != XlsxError::None ? opened : reader.scan(range);
  if (out.error != XlsxError::None || range.empty()) return out;
  auto& g = out.grid;
  out.error = reader.read_rows(range.first_row, range.last_row, [&](uint32_t row, const std::vector<SheetCell>& cells) {
    SheetRow r;
    r.row = row;
    for (const auto& c : cells) r.add(c.col, c.text);
    g.rows.push_back(std::move(r));
    return true;
  });
  if (out.error != XlsxError::None) {
    g = {};
    return out;
  }
  g.first_row = range.first_row;
  g.last_row = range.last_row;
  g.first_col = range.first_col;
  g.last_col = range.last_col;
  return out;
}

}  // namespace

XlsxResult read_first_sheet(const std::string& path, const XlsxLimits& limits) {
  XlsxSheetReader reader(limits);
  XlsxError opened = reader.open(path);
  return whole_grid(reader, opened);
}

XlsxResult read_first_sheet_from_memory(const void* data, size_t size, const XlsxLimits& limits) {
  XlsxSheetReader reader(limits);
  XlsxError opened = reader.open_memory(data, size);
  return whole_grid(reader, opened);
}

}  // namespace import_readers
