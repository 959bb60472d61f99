#include "infrastructure/import_readers/xlsx_reader.h"

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string_view>

namespace import_readers {

namespace {

struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

enum class PartRead { Ok, Missing, TooLarge, Failed };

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

// The text content of a <t> element (all its character data).
void append_text(pugi::xml_node t, std::string& out) {
  for (auto c = t.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
}

// A string item (<si> or <is>): its own <t>, or the <t> of each rich-text run;
// phonetic runs are not part of the text.
std::string string_item(pugi::xml_node item) {
  std::string out;
  for (auto c = item.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    auto n = local_name(c.name());
    if (n == "t") {
      append_text(c, out);
    } else if (n == "r") {
      if (auto t = child(c, "t")) append_text(t, out);
    }
  }
  return out;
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

bool parse_index(const char* text, size_t& out) {
  std::string_view s(text);
  while (!s.empty() && (s.front() == ' ')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ')) s.remove_suffix(1);
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

// Walks the XML of a large part as it is inflated and hands over, one at a
// time, the text of each element of interest (a sheet's rows, the shared
// strings' items), each then parsed on its own. Only the current element and
// the bytes not yet walked are held, never the whole part or its tree.
//
// Items are the element children, named `item`, of the container: the first
// child of the root named `container`, or the root itself when `container`
// is empty. Names are compared without their namespace prefix. The walk
// checks that every end tag closes the element open at that point and that
// the part ends with its root closed, so a malformed part is refused as a
// whole-part parse would refuse it.
class ItemStream {
 public:
  ItemStream(std::string_view container, std::string_view item) : container_(container), item_(item) {}

  // Walks the bytes appended so far; false when they cannot be XML.
  template <class F>
  bool feed(std::string_view bytes, F&& on_item) {
    buf_.append(bytes);
    return walk(false, on_item);
  }
  // After the last bytes: false when the part ended inside an element.
  template <class F>
  bool finish(F&& on_item) {
    return walk(true, on_item) && seen_root_ && open_.empty() && item_start_ == npos;
  }

 private:
  static constexpr size_t npos = std::string::npos;
  static constexpr size_t kMalformed = npos - 1;

  template <class F>
  bool walk(bool final, F& on_item) {
    for (;;) {
      size_t lt = buf_.find('<', pos_);
      if (lt == npos) {
        pos_ = buf_.size();
        break;
      }
      pos_ = lt;
      // A token whose end is not in the buffer yet is walked again from its
      // start once more bytes have come.
      std::string_view rest = std::string_view(buf_).substr(lt);
      size_t end = 0;  // one past the token's last byte
      if (rest.rfind("<!--", 0) == 0) {
        size_t e = buf_.find("-->", lt + 4);
        if (e == npos) break;
        end = e + 3;
      } else if (rest.rfind("<![CDATA[", 0) == 0) {
        size_t e = buf_.find("]]>", lt + 9);
        if (e == npos) break;
        end = e + 3;
      } else if (rest.rfind("<?", 0) == 0) {
        size_t e = buf_.find("?>", lt + 2);
        if (e == npos) break;
        end = e + 2;
      } else if (rest.rfind("<!", 0) == 0) {
        size_t e = declaration_end(lt + 2);
        if (e == npos) break;
        end = e + 1;
      } else if (rest.rfind("</", 0) == 0) {
        size_t e = buf_.find('>', lt + 2);
        if (e == npos) break;
        std::string_view name = trimmed(std::string_view(buf_).substr(lt + 2, e - lt - 2));
        if (open_.empty() || open_.back() != name) return false;
        open_.pop_back();
        end = e + 1;
        if (item_start_ != npos && open_.size() + 1 == item_depth_) {
          if (!on_item(std::string_view(buf_).substr(item_start_, end - item_start_))) return false;
          item_start_ = npos;
        }
        if (in_container_ && open_.size() + 1 == container_depth_) in_container_ = false;
      } else {
        size_t e = tag_end(lt + 1);
        if (e == kMalformed) return false;
        if (e == npos) break;
        end = e + 1;
        size_t name_end = lt + 1;
        while (name_end < e && !is_space(buf_[name_end]) && buf_[name_end] != '/' && buf_[name_end] != '>')
          ++name_end;
        std::string_view name = std::string_view(buf_).substr(lt + 1, name_end - lt - 1);
        if (name.empty()) return false;
        bool closed = buf_[e - 1] == '/';
        size_t depth = open_.size() + 1;
        if (depth == 1) {
          if (seen_root_) return false;  // a second root element
          seen_root_ = true;
        }
        bool container_here = false;
        if (!container_seen_ && (container_.empty() ? depth == 1 : depth == 2 && local(name) == container_)) {
          container_seen_ = in_container_ = container_here = true;
          container_depth_ = depth;
        }
        bool item_here = in_container_ && !container_here && depth == container_depth_ + 1 &&
                         item_start_ == npos && local(name) == item_;
        if (closed) {
          if (item_here && !on_item(std::string_view(buf_).substr(lt, end - lt))) return false;
          if (container_here) in_container_ = false;
        } else {
          open_.emplace_back(name);
          if (item_here) {
            item_start_ = lt;
            item_depth_ = depth;
          }
        }
      }
      pos_ = end;
    }
    if (final && pos_ < buf_.size()) return false;  // a tag cut off by the end of the part
    compact();
    return true;
  }

  // Drops the bytes walked past that no pending item needs.
  void compact() {
    size_t keep = item_start_ != npos ? item_start_ : pos_;
    if (keep < (64u << 10) && keep * 2 < buf_.size()) return;
    buf_.erase(0, keep);
    pos_ -= keep;
    if (item_start_ != npos) item_start_ = 0;
  }

  // The '>' ending a start tag, skipping quoted attribute values.
  size_t tag_end(size_t from) const {
    char quote = 0;
    for (size_t i = from; i < buf_.size(); ++i) {
      char ch = buf_[i];
      if (quote) {
        if (ch == quote) quote = 0;
      } else if (ch == '"' || ch == '\'') {
        quote = ch;
      } else if (ch == '>') {
        return i;
      } else if (ch == '<') {
        return kMalformed;
      }
    }
    return npos;
  }
  // The '>' ending a declaration such as DOCTYPE, skipping an internal subset.
  size_t declaration_end(size_t from) const {
    int brackets = 0;
    for (size_t i = from; i < buf_.size(); ++i) {
      if (buf_[i] == '[') ++brackets;
      if (buf_[i] == ']') --brackets;
      if (buf_[i] == '>' && brackets <= 0) return i;
    }
    return npos;
  }
  static bool is_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }
  static std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
  }
  static std::string_view local(std::string_view n) {
    auto colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
  }

  std::string container_, item_;
  std::string buf_;
  size_t pos_ = 0;
  std::vector<std::string> open_;  // names of the open elements, root first
  bool seen_root_ = false, container_seen_ = false, in_container_ = false;
  size_t container_depth_ = 0, item_start_ = npos, item_depth_ = 0;
};

// Inflates one part chunk by chunk into `stream`, refusing it once it passes
// `limit` bytes (the size the archive declares is checked first).
template <class F>
PartRead stream_part(zip_t* z, const std::string& name, size_t limit, ItemStream& stream, F&& on_item) {
  std::unique_ptr<zip_file_t, FileCloser> f;
  size_t declared = 0;
  if (PartRead opened = open_part(z, name, limit, f, declared); opened != PartRead::Ok) return opened;
  std::vector<char> buf(65536);
  size_t total = 0;
  for (;;) {
    zip_int64_t got = zip_fread(f.get(), buf.data(), buf.size());
    if (got < 0) return PartRead::Failed;
    if (got == 0) break;
    total += static_cast<size_t>(got);
    if (total > limit) return PartRead::TooLarge;
    if (!stream.feed(std::string_view(buf.data(), static_cast<size_t>(got)), on_item)) return PartRead::Failed;
  }
  return stream.finish(on_item) ? PartRead::Ok : PartRead::Failed;
}

// Parses one item's text on its own (in place: the text is not needed after).
bool parse_item(std::string_view text, std::string& scratch, pugi::xml_document& doc) {
  scratch.assign(text);
  return doc.load_buffer_inplace(scratch.data(), scratch.size(), kParseOptions, pugi::encoding_utf8);
}

struct Reader {
  zip_t* z;
  const XlsxLimits& limits;

  XlsxResult run() {
    XlsxResult out;
    // The workbook part, named by the package relationships (with the usual
    // place as fallback for packages without them).
    std::string workbook_path = "xl/workbook.xml";
    std::vector<std::pair<std::string, std::string>> types;
    if (read_rels(z, "_rels/.rels", "", limits.max_small_part_bytes, &types)) {
      for (const auto& [type, target] : types)
        if (ends_with(type, "/officeDocument")) {
          workbook_path = target;
          break;
        }
    }
    std::string wb_text;
    if (read_part(z, workbook_path, limits.max_small_part_bytes, wb_text) != PartRead::Ok)
      return fail(XlsxError::OpenFailed);
    pugi::xml_document wb;
    if (!parse(wb_text, wb)) return fail(XlsxError::OpenFailed);
    auto sheets = child(wb.document_element(), "sheets");
    pugi::xml_node first;
    for (auto s = sheets.first_child(); s; s = s.next_sibling())
      if (s.type() == pugi::node_element && local_name(s.name()) == "sheet") {
        first = s;
        break;
      }
    if (!first) return fail(XlsxError::NoSheets);
    std::string rel_id;
    for (auto a = first.first_attribute(); a; a = a.next_attribute())
      if (std::string_view(a.name()) != "id" && local_name(a.name()) == "id") rel_id = a.value();

    std::string base = directory_of(workbook_path);
    std::string rels_path = base + "_rels/" + workbook_path.substr(base.size()) + ".rels";
    std::vector<std::pair<std::string, std::string>> wb_types;
    auto rels = read_rels(z, rels_path, base, limits.max_small_part_bytes, &wb_types);
    if (!rels) return fail(XlsxError::SheetUnreadable);
    std::string sheet_path = rels->find(rel_id);
    if (sheet_path.empty()) return fail(XlsxError::SheetUnreadable);

    std::vector<std::string> shared;
    for (const auto& [type, target] : wb_types)
      if (ends_with(type, "/sharedStrings")) {
        if (!read_shared_strings(target, shared)) return fail(XlsxError::SheetUnreadable);
        break;
      }

    if (!read_sheet(sheet_path, shared, out.grid)) return fail(XlsxError::SheetUnreadable);
    return out;
  }

  static XlsxResult fail(XlsxError e) {
    XlsxResult r;
    r.error = e;
    return r;
  }

  bool read_shared_strings(const std::string& path, std::vector<std::string>& out) {
    ItemStream stream("", "si");
    pugi::xml_document doc;
    std::string scratch;
    auto got = stream_part(z, path, limits.max_shared_strings_bytes, stream, [&](std::string_view item) {
      if (!parse_item(item, scratch, doc)) return false;
      out.push_back(string_item(doc.document_element()));
      return true;
    });
    return got == PartRead::Ok || got == PartRead::Missing;
  }

  bool read_sheet(const std::string& path, const std::vector<std::string>& shared, SheetGrid& grid) {
    ItemStream stream("sheetData", "row");
    pugi::xml_document doc;
    std::string scratch;
    std::vector<std::pair<uint32_t, std::string>> cells;  // of the current row, as written
    uint32_t prev_row = 0;
    bool in_order = true;  // rows ascending and each written once
    auto got = stream_part(z, path, limits.max_sheet_bytes, stream, [&](std::string_view item) {
      if (!parse_item(item, scratch, doc)) return false;
      auto rn = doc.document_element();
      uint32_t row = prev_row + 1;
      if (auto ra = rn.attribute("r")) {
        size_t v = 0;
        if (!parse_index(ra.value(), v) || v == 0 || v > 1048576) return false;
        row = static_cast<uint32_t>(v);
      }
      prev_row = row;
      cells.clear();
      uint32_t prev_col = 0;
      for (auto cn = rn.first_child(); cn; cn = cn.next_sibling()) {
        if (cn.type() != pugi::node_element || local_name(cn.name()) != "c") continue;
        uint32_t col = prev_col + 1, ref_row = row;
        if (auto ra = cn.attribute("r")) {
          if (!parse_ref(ra.value(), col, ref_row)) return false;
          if (ref_row != row) return false;
        }
        if (col == 0 || col > 16384) return false;
        prev_col = col;
        std::optional<std::string> value;
        if (!cell_text(cn, shared, value)) return false;
        if (value) cells.emplace_back(col, std::move(*value));
      }
      if (cells.empty()) return true;
      if (!grid.rows.empty() && grid.rows.back().row >= row) in_order = false;
      grid.rows.push_back(pack(row, cells));
      return true;
    });
    if (got != PartRead::Ok) return false;
    if (!in_order) merge_rows(grid);
    if (grid.rows.empty()) return true;
    grid.first_row = grid.rows.front().row;
    grid.last_row = grid.rows.back().row;
    grid.first_col = UINT32_MAX;
    grid.last_col = 0;
    for (const auto& r : grid.rows) {
      grid.first_col = std::min(grid.first_col, r.cols.front());
      grid.last_col = std::max(grid.last_col, r.cols.back());
    }
    return true;
  }

  // One row from its cells as written: in column order, and a column written
  // twice keeps its last value.
  static SheetRow pack(uint32_t row, std::vector<std::pair<uint32_t, std::string>>& cells) {
    auto by_col = [](const auto& a, const auto& b) { return a.first < b.first; };
    // Cells are almost always written in column order; stable_sort would
    // still take a scratch buffer for every row.
    if (!std::is_sorted(cells.begin(), cells.end(), by_col)) std::stable_sort(cells.begin(), cells.end(), by_col);
    SheetRow out;
    out.row = row;
    size_t bytes = 0;
    for (const auto& c : cells) bytes += c.second.size();
    out.text.reserve(bytes);
    out.cols.reserve(cells.size());
    out.ends.reserve(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i + 1 < cells.size() && cells[i + 1].first == cells[i].first) continue;
      out.add(cells[i].first, cells[i].second);
    }
    return out;
  }

  // Rows in ascending order; a row written twice becomes one row whose cells
  // are those of both, the later one's value kept for a column they share.
  static void merge_rows(SheetGrid& grid) {
    std::stable_sort(grid.rows.begin(), grid.rows.end(),
                     [](const SheetRow& a, const SheetRow& b) { return a.row < b.row; });
    std::vector<SheetRow> merged;
    std::vector<std::pair<uint32_t, std::string>> cells;
    for (size_t i = 0; i < grid.rows.size();) {
      size_t j = i + 1;
      while (j < grid.rows.size() && grid.rows[j].row == grid.rows[i].row) ++j;
      if (j == i + 1) {
        merged.push_back(std::move(grid.rows[i]));
      } else {
        cells.clear();
        for (size_t k = i; k < j; ++k)
          for (size_t c = 0; c < grid.rows[k].size(); ++c)
            cells.emplace_back(grid.rows[k].col(c), std::string(grid.rows[k].cell(c)));
        merged.push_back(pack(grid.rows[i].row, cells));
      }
      i = j;
    }
    grid.rows = std::move(merged);
  }

  // The text of one cell by its type; no value (a style-only cell) leaves
  // `value` empty. False when the cell cannot be read.
  static bool cell_text(pugi::xml_node c, const std::vector<std::string>& shared, std::optional<std::string>& value) {
    std::string_view type = c.attribute("t").value();
    if (type == "inlineStr") {
      if (auto is = child(c, "is")) value = string_item(is);
      return true;
    }
    auto v = child(c, "v");
    if (!v) return true;
    std::string stored;
    append_text(v, stored);
    if (type == "s") {
      size_t index = 0;
      if (!parse_index(stored.c_str(), index) || index >= shared.size()) return false;
      value = shared[index];
    } else if (type == "b") {
      value = stored == "1" ? "true" : stored == "0" ? "false" : stored;
    } else if (type == "str" || type == "e" || type == "d") {
      value = std::move(stored);
    } else {
      value = number_text(stored);
    }
    return true;
  }
};

}  // namespace

std::string number_text(std::string_view stored) {
  double d = 0;
  const char* b = stored.data();
  const char* e = b + stored.size();
  auto [p, ec] = std::from_chars(b, e, d);
  if (ec != std::errc() || p != e || !std::isfinite(d)) return std::string(stored);
  if (d == 0) return "0";
  char buf[400];
  auto [q, ec2] = std::to_chars(buf, buf + sizeof(buf), d, std::chars_format::fixed);
  if (ec2 != std::errc()) return std::string(stored);
  return std::string(buf, q);
}

XlsxResult read_first_sheet(const std::string& path, const XlsxLimits& limits) {
  int err = 0;
  Archive z(zip_open(path.c_str(), ZIP_RDONLY, &err));
  if (!z) return {XlsxError::OpenFailed, {}};
  return Reader{z.get(), limits}.run();
}

XlsxResult read_first_sheet_from_memory(const void* data, size_t size, const XlsxLimits& limits) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(data, size, 0, &error);
  if (!src) {
    zip_error_fini(&error);
    return {XlsxError::OpenFailed, {}};
  }
  Archive z(zip_open_from_source(src, ZIP_RDONLY, &error));
  zip_error_fini(&error);
  if (!z) {
    zip_source_free(src);
    return {XlsxError::OpenFailed, {}};
  }
  return Reader{z.get(), limits}.run();
}

}  // namespace import_readers
