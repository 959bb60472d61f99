#pragma once
// Hand-made workbooks for the spreadsheet reader tests: ZIP archives built
// part by part, including parts far larger than memory would like, which are
// produced as libzip reads them.
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace xlsx_test {

// A part whose text is made piece by piece while the archive is written:
// `next` appends the following piece to its argument and returns false at the end.
using PartGenerator = std::function<bool(std::string&)>;

struct Part {
  std::string name;
  std::string text;           // used when `generate` is empty
  PartGenerator generate;
};

namespace detail {
struct GeneratedSource {
  PartGenerator next;
  std::string pending;
  size_t pos = 0;
  bool done = false;
};

inline zip_int64_t generated_read(void* ud, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* g = static_cast<GeneratedSource*>(ud);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      return 0;
    case ZIP_SOURCE_READ: {
      while (g->pos == g->pending.size() && !g->done) {
        g->pending.clear();
        g->pos = 0;
        g->done = !g->next(g->pending);
      }
      size_t n = std::min<size_t>(len, g->pending.size() - g->pos);
      std::memcpy(data, g->pending.data() + g->pos, n);
      g->pos += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      return sizeof(*st);
    }
    case ZIP_SOURCE_FREE:
      delete g;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      return -1;
  }
}
}  // namespace detail

// The bytes of a ZIP archive holding the given parts, deflated.
inline std::string zip_parts(const std::vector<Part>& parts) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_source_keep(src);
  zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &err);
  for (const auto& p : parts) {
    zip_source_t* part;
    if (p.generate) {
      part = zip_source_function(z, detail::generated_read, new detail::GeneratedSource{p.generate});
    } else {
      auto* copy = static_cast<char*>(malloc(p.text.size() ? p.text.size() : 1));
      memcpy(copy, p.text.data(), p.text.size());
      part = zip_source_buffer(z, copy, p.text.size(), 1);
    }
    zip_int64_t index = zip_file_add(z, p.name.c_str(), part, ZIP_FL_OVERWRITE);
    zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
  }
  zip_close(z);
  zip_source_open(src);
  zip_source_seek(src, 0, SEEK_END);
  zip_int64_t size = zip_source_tell(src);
  zip_source_seek(src, 0, SEEK_SET);
  std::string out(static_cast<size_t>(size), '\0');
  zip_source_read(src, out.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(src);
  zip_source_free(src);
  zip_error_fini(&err);
  return out;
}

inline std::string zip_of(const std::vector<std::pair<std::string, std::string>>& parts) {
  std::vector<Part> list;
  for (const auto& [name, text] : parts) list.push_back({name, text, {}});
  return zip_parts(list);
}

inline const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const std::string kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The workbook's relationships: the sheet, and the shared strings and styles parts.
inline const std::string kBookRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type=")" + kRelType + R"(worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type=")" + kRelType + R"(sharedStrings" Target="sharedStrings.xml"/>)"
    R"(<Relationship Id="rId3" Type=")" + kRelType + R"(styles" Target="styles.xml"/></Relationships>)";

inline std::string workbook_xml(bool date1904 = false) {
  return R"(<workbook xmlns=")" + kMain +
         R"(" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)" +
         (date1904 ? R"(<workbookPr date1904="1"/>)" : "") +
         R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)";
}

inline std::string shared_strings_xml(const std::vector<std::string>& items) {
  std::string out = R"(<sst xmlns=")" + kMain + R"(">)";
  for (const auto& s : items) out += "<si><t>" + s + "</t></si>";
  return out + "</sst>";
}

// A styles part whose cell formats (s="0", s="1", ...) use these number formats;
// `custom` defines format codes by id.
inline std::string styles_xml(const std::vector<unsigned>& xf_formats,
                              const std::vector<std::pair<unsigned, std::string>>& custom = {}) {
  std::string out = R"(<styleSheet xmlns=")" + kMain + R"(">)";
  if (!custom.empty()) {
    out += "<numFmts>";
    for (const auto& [id, code] : custom)
      out += "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + code + "\"/>";
    out += "</numFmts>";
  }
  out += "<cellXfs>";
  for (unsigned id : xf_formats) out += "<xf numFmtId=\"" + std::to_string(id) + "\" applyNumberFormat=\"1\"/>";
  return out + "</cellXfs></styleSheet>";
}

// `dimension`: the used range the sheet states before its rows ("" for none).
inline std::string sheet_xml(const std::string& rows, const std::string& dimension = "") {
  std::string stated = dimension.empty() ? "" : "<dimension ref=\"" + dimension + "\"/>";
  return R"(<worksheet xmlns=")" + kMain + R"(">)" + stated + "<sheetData>" + rows + "</sheetData></worksheet>";
}

// A whole workbook: its sheet rows, shared strings and styles.
inline std::string book(const std::string& rows, const std::vector<std::string>& shared = {},
                        const std::string& styles = styles_xml({0}), bool date1904 = false,
                        const std::string& dimension = "") {
  return zip_of({{"xl/workbook.xml", workbook_xml(date1904)},
                 {"xl/_rels/workbook.xml.rels", kBookRels},
                 {"xl/sharedStrings.xml", shared_strings_xml(shared)},
                 {"xl/styles.xml", styles},
                 {"xl/worksheets/sheet1.xml", sheet_xml(rows, dimension)}});
}

}  // namespace xlsx_test
