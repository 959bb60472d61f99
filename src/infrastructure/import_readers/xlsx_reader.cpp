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

// Reads one part, refusing it as soon as it would pass `limit` bytes: the size
// the archive declares is checked first, then the bytes actually inflated.
PartRead read_part(zip_t* z, const std::string& name, size_t limit, std::string& out) {
  zip_int64_t index = zip_name_locate(z, name.c_str(), 0);
  if (index < 0) return PartRead::Missing;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(z, static_cast<zip_uint64_t>(index), 0, &st) != 0) return PartRead::Failed;
  if ((st.valid & ZIP_STAT_SIZE) && st.size > limit) return PartRead::TooLarge;
  std::unique_ptr<zip_file_t, FileCloser> f(zip_fopen_index(z, static_cast<zip_uint64_t>(index), 0));
  if (!f) return PartRead::Failed;
  out.clear();
  if (st.valid & ZIP_STAT_SIZE) out.reserve(static_cast<size_t>(st.size));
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

    std::string sheet_text;
    if (read_part(z, sheet_path, limits.max_sheet_bytes, sheet_text) != PartRead::Ok)
      return fail(XlsxError::SheetUnreadable);
    if (!read_sheet(sheet_text, shared, out.grid)) return fail(XlsxError::SheetUnreadable);
    return out;
  }

  static XlsxResult fail(XlsxError e) {
    XlsxResult r;
    r.error = e;
    return r;
  }

  bool read_shared_strings(const std::string& path, std::vector<std::string>& out) {
    std::string text;
    auto got = read_part(z, path, limits.max_shared_strings_bytes, text);
    if (got == PartRead::Missing) return true;
    if (got != PartRead::Ok) return false;
    pugi::xml_document doc;
    if (!parse(text, doc)) return false;
    for (auto si = doc.document_element().first_child(); si; si = si.next_sibling())
      if (si.type() == pugi::node_element && local_name(si.name()) == "si") out.push_back(string_item(si));
    return true;
  }

  static bool read_sheet(std::string& text, const std::vector<std::string>& shared, SheetGrid& grid) {
    pugi::xml_document doc;
    if (!parse(text, doc)) return false;
    auto data = child(doc.document_element(), "sheetData");
    uint32_t prev_row = 0;
    for (auto rn = data.first_child(); rn; rn = rn.next_sibling()) {
      if (rn.type() != pugi::node_element || local_name(rn.name()) != "row") continue;
      uint32_t row = prev_row + 1;
      if (auto ra = rn.attribute("r")) {
        size_t v = 0;
        if (!parse_index(ra.value(), v) || v == 0 || v > 1048576) return false;
        row = static_cast<uint32_t>(v);
      }
      prev_row = row;
      SheetRow out_row;
      out_row.row = row;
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
        if (value) out_row.cells.push_back({col, std::move(*value)});
      }
      if (out_row.cells.empty()) continue;
      std::stable_sort(out_row.cells.begin(), out_row.cells.end(),
                       [](const SheetCell& a, const SheetCell& b) { return a.col < b.col; });
      grid.rows.push_back(std::move(out_row));
    }
    std::stable_sort(grid.rows.begin(), grid.rows.end(),
                     [](const SheetRow& a, const SheetRow& b) { return a.row < b.row; });
    // A row or cell written twice keeps its last value.
    std::vector<SheetRow> merged;
    for (auto& r : grid.rows) {
      if (!merged.empty() && merged.back().row == r.row) {
        for (auto& c : r.cells) merged.back().cells.push_back(std::move(c));
        std::stable_sort(merged.back().cells.begin(), merged.back().cells.end(),
                         [](const SheetCell& a, const SheetCell& b) { return a.col < b.col; });
      } else {
        merged.push_back(std::move(r));
      }
    }
    for (auto& r : merged) {
      std::vector<SheetCell> cells;
      for (auto& c : r.cells) {
        if (!cells.empty() && cells.back().col == c.col)
          cells.back() = std::move(c);
        else
          cells.push_back(std::move(c));
      }
      r.cells = std::move(cells);
    }
    grid.rows = std::move(merged);
    if (grid.rows.empty()) return true;
    grid.first_row = grid.rows.front().row;
    grid.last_row = grid.rows.back().row;
    grid.first_col = UINT32_MAX;
    grid.last_col = 0;
    for (const auto& r : grid.rows) {
      grid.first_col = std::min(grid.first_col, r.cells.front().col);
      grid.last_col = std::max(grid.last_col, r.cells.back().col);
    }
    return true;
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
