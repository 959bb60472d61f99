// Staging: a file or pasted text becomes a session of raw rows.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>

#include "application/imports/headers.h"
#include "application/imports/import_service.h"
#include "application/imports/json_text.h"
#include "common/unicode_text.h"
#include "common/uuid.h"
#include "infrastructure/import_readers/csv_reader.h"
#include "infrastructure/import_readers/xlsx_reader.h"

namespace imports {

namespace {

constexpr uint64_t kMaxFileBytes = 52'428'800;
constexpr size_t kMaxPasteBytes = 5'242'880;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The proposal as stored and as answered: fields in the alias table's order
// for the interface, keys in ascending order inside mapping_json.
struct Suggestion {
  std::vector<std::pair<std::string, std::string>> entries;
  ojson as_object() const {
    ojson o = ojson::object();
    for (const auto& [k, v] : entries) o[k] = v;
    return o;
  }
  std::string mapping_json(const std::vector<std::string>& headers) const {
    std::map<std::string, std::string> sorted(entries.begin(), entries.end());
    ojson mapping = ojson::object();
    for (const auto& [k, v] : sorted) mapping[k] = v;
    return ojson{{"headers", headers}, {"mapping", mapping}}.dump();
  }
};

// Writes one session and its rows inside the caller's transaction.
class StagingWriter {
 public:
  StagingWriter(Connection& c, const std::string& session_id, const std::vector<std::string>& headers, int64_t now)
      : c_(c),
        session_id_(session_id),
        headers_(headers),
        now_(now),
        insert_(c.prepare("INSERT INTO import_rows(id,import_session_id,row_number,raw_json,status,resolution,"
                          "updated_at) VALUES(?1,?2,?3,?4,'staged','skip',?5)")) {
    // raw_json is written directly with its members in the order of the
    // nlohmann object it used to be built as (names ascending, a repeated name
    // keeping its last column), each name escaped once here.
    std::vector<size_t> order(headers.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return headers[a] < headers[b]; });
    for (size_t k = 0; k < order.size(); ++k) {
      if (k + 1 < order.size() && headers[order[k]] == headers[order[k + 1]]) continue;
      std::string name;
      if (!json_text::append_string(name, headers[order[k]])) direct_ = false;
      name.push_back(':');
      columns_.push_back({order[k], std::move(name)});
    }
  }

  void insert_session(const std::string& source_type, const std::optional<std::string>& file_name,
                      const std::string& mapping_json) {
    c_.execute(
        "INSERT INTO import_sessions(id,workspace_id,source_type,status,mapping_json,total_rows,processed_rows,"
        "created_at,original_filename,updated_at) VALUES(?1,'local',?2,'staged',?3,0,0,?4,?5,?4)",
        session_id_, source_type, mapping_json, now_, file_name);
  }

  // Checks and stores one data row; a row of blank cells is skipped.
  void add(const std::vector<std::string>& cells) {
    unwrap_or_fail(validate_cells(cells));
    bool blank = true;
    for (const auto& cell : cells)
      if (!is_blank(cell)) {
        blank = false;
        break;
      }
    if (blank) return;
    const std::string& raw_json = row_json(cells);
    if (samples_.size() < kSampleRows) {
      ojson sample = ojson::object();
      for (size_t i = 0; i < headers_.size(); ++i) sample[headers_[i]] = i < cells.size() ? cells[i] : std::string();
      samples_.push_back(std::move(sample));
    }
    ++stored_;
    insert_.reset();
    insert_.bind_all(next_id(), session_id_, stored_, raw_json, now_);
    insert_.run();
  }

  void finish() {
    if (stored_ == 0) fail(AppError::import("the import contains no data rows"));
    c_.execute("UPDATE import_sessions SET total_rows=?1,updated_at=?2 WHERE id=?3", stored_, now_, session_id_);
  }

  ojson samples() const { return ojson(samples_); }

 private:
  // Row ids are made a few hundred at a time: one draw of random bytes each.
  const std::string& next_id() {
    if (next_id_ == ids_.size()) {
      ids_ = new_uuids_v7(256);
      next_id_ = 0;
    }
    return ids_[next_id_++];
  }

  struct Column {
    size_t index;      // the cell's column
    std::string name;  // the escaped header name and ":"
  };

  const std::string& row_json(const std::vector<std::string>& cells) {
    static const std::string kEmpty;
    json_.clear();
    json_.push_back('{');
    bool ok = direct_;
    for (size_t k = 0; ok && k < columns_.size(); ++k) {
      if (k) json_.push_back(',');
      json_ += columns_[k].name;
      size_t i = columns_[k].index;
      ok = json_text::append_string(json_, i < cells.size() ? cells[i] : kEmpty);
    }
    json_.push_back('}');
    if (!ok) {
      // Text that is not UTF-8: the JSON library refuses it as it always has.
      nlohmann::json row = nlohmann::json::object();
      for (size_t i = 0; i < headers_.size(); ++i) row[headers_[i]] = i < cells.size() ? cells[i] : std::string();
      json_ = row.dump();
    }
    return json_;
  }

  Connection& c_;
  const std::string& session_id_;
  const std::vector<std::string>& headers_;
  int64_t now_;
  Statement insert_;
  int64_t stored_ = 0;
  std::vector<ojson> samples_;
  std::vector<Column> columns_;  // in the order of raw_json's members
  bool direct_ = true;           // false when a header name is not UTF-8
  std::string json_;             // the current row's raw_json
  std::vector<std::string> ids_;
  size_t next_id_ = 0;
};

AppError row_limit() { return AppError::import("an import is limited to 100,000 data rows"); }

}  // namespace

Result<ojson> ImportService::stage_file(const std::filesystem::path& path) {
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  if (ec) return AppError::filesystem(ec.message());
  if (!std::filesystem::is_regular_file(st))
    return AppError::import("the import file must be between 1 byte and 50 MB");
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return AppError::filesystem(ec.message());
  if (size < 1 || size > kMaxFileBytes) return AppError::import("the import file must be between 1 byte and 50 MB");
  std::string name = path.filename().string();
  if (name.empty() || !import_readers::is_valid_utf8_text(name))
    return AppError::import("the import file name must be valid Unicode");
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return AppError::import("the import file requires an extension");
  std::string ext = name.substr(dot + 1);
  for (char& ch : ext)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  if (ext == "xlsx") return stage_xlsx(path, name);
  if (ext != "csv" && ext != "txt")
    return AppError::import("only CSV, tab-separated TXT, and XLSX contact imports are supported");
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) return AppError::filesystem(std::strerror(errno));
  import_readers::FileSource source(f.get());
  return stage_delimited(source, ext == "csv" ? ',' : '\t', ext, name);
}

Result<ojson> ImportService::stage_paste(const StagePasteInput& in) {
  if (in.content.empty() || in.content.size() > kMaxPasteBytes)
    return AppError::import("pasted data must be between 1 byte and 5 MB");
  std::string_view first(in.content);
  if (auto nl = first.find('\n'); nl != std::string_view::npos) first = first.substr(0, nl);
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  size_t tabs = 0, commas = 0;
  for (char ch : first) {
    tabs += ch == '\t';
    commas += ch == ',';
  }
  import_readers::MemorySource source(in.content);
  return stage_delimited(source, tabs > commas ? '\t' : ',', "paste", in.label);
}

Result<ojson> ImportService::stage_delimited(import_readers::ByteSource& source, char delimiter,
                                             const std::string& source_type,
                                             const std::optional<std::string>& file_name) {
  using import_readers::CsvStatus;
  import_readers::CsvReader reader(source, delimiter);
  std::vector<std::string> fields;
  switch (reader.next(fields)) {
    case CsvStatus::Record:
    case CsvStatus::End:
      break;
    case CsvStatus::TooManyFields:
      return AppError::import("imports require 1 to 100 columns");
    case CsvStatus::FieldTooLarge:
      return AppError::import("an import header is too long");
    default:
      return AppError::import("the header row could not be read");
  }
  auto headers = PV_TRY(normalize_headers(fields));
  std::string session_id = new_uuid_v7();
  int64_t now = state_.now_ms();
  Suggestion suggestion{suggest_mapping(headers)};
  std::string mapping_json = suggestion.mapping_json(headers);

  auto samples = PV_TRY(state_.db.with([&](Connection& c) {
    Transaction tx(c);
    StagingWriter writer(c, session_id, headers, now);
    writer.insert_session(source_type, file_name, mapping_json);
    size_t records = 0;
    for (;;) {
      CsvStatus status = reader.next(fields);
      if (status == CsvStatus::End) break;
      if (++records > kMaxDataRows) fail(row_limit());
      if (status == CsvStatus::FieldTooLarge)
        fail(AppError::import("an import cell is too large or contains invalid text"));
      if (status != CsvStatus::Record || fields.size() != headers.size())
        fail(AppError::import("a delimited row could not be read safely"));
      writer.add(fields);
    }
    writer.finish();
    tx.commit();
    return writer.samples();
  }));
  auto session_dto = PV_TRY(session(session_id));
  return ojson{{"session", session_dto},
               {"headers", headers},
               {"suggestedMapping", suggestion.as_object()},
               {"sampleRows", samples}};
}

namespace {

AppError sheet_error(import_readers::XlsxError e) {
  using import_readers::XlsxError;
  switch (e) {
    case XlsxError::OpenFailed:
      return AppError::import("the XLSX workbook could not be opened");
    case XlsxError::NoSheets:
      return AppError::import("the workbook has no worksheets");
    case XlsxError::SheetTooLarge:
      return AppError::import("the first worksheet is too large to import");
    default:
      return AppError::import("the first worksheet could not be read");
  }
}

AppError cell_error() { return AppError::import("an import cell is too large or contains invalid text"); }

}  // namespace

// Most sheets state their used range before their rows and write the rows in
// ascending order: they are checked and stored in one walk, taking the stated
// range on trust and comparing it with the range found once the walk is done.
// The rows are then stored exactly as the two walks below would store them;
// when the range was not the stated one, nothing is kept and the two walks run
// (the first walk's check then stands in for the scan). None when it fell back.
std::optional<Result<ojson>> ImportService::stage_xlsx_in_one_walk(import_readers::XlsxSheetReader& reader,
                                                                   const std::string& file_name) {
  using import_readers::SheetCell;
  using import_readers::SheetRange;
  using import_readers::XlsxError;
  std::string session_id = new_uuid_v7();
  int64_t now = state_.now_ms();
  std::vector<std::string> headers;
  std::optional<Suggestion> suggestion;
  auto walked = state_.db.with([&](Connection& c) -> std::optional<ojson> {
    Transaction tx(c);
    std::optional<StagingWriter> writer;
    SheetRange stated;
    bool abandoned = false, truncated = false;
    std::exception_ptr failure;
    std::vector<std::string> cells;
    uint64_t last_allowed = 0;
    auto on_stated = [&](const SheetRange& r) {
      stated = r;
      last_allowed = uint64_t(r.first_row) + kMaxDataRows;
      return r.width() <= kMaxColumns;
    };
    auto on_row = [&](uint32_t row, const std::vector<SheetCell>& row_cells) {
      cells.resize(static_cast<size_t>(stated.width()));
      for (auto& text : cells) text.clear();
      truncated = false;
      for (const auto& cell : row_cells) {
        if (cell.col < stated.first_col || cell.col > stated.last_col) {
          abandoned = true;
          return false;
        }
        cells[cell.col - stated.first_col].assign(cell.text);
        truncated = truncated || cell.truncated;
      }
      try {
        if (!writer) {  // the header row
          if (truncated) fail(AppError::import("an import header is too long"));
          headers = unwrap_or_fail(normalize_headers(cells));
          suggestion = Suggestion{suggest_mapping(headers)};
          writer.emplace(c, session_id, headers, now);
          writer->insert_session("xlsx", file_name, suggestion->mapping_json(headers));
          return true;
        }
        if (row > last_allowed) fail(row_limit());
        if (truncated) fail(cell_error());
        writer->add(cells);
        return true;
      } catch (...) {
        failure = std::current_exception();
        return false;
      }
    };
    bool complete = false;
    if (XlsxError e = reader.scan_and_read(on_stated, on_row, complete); e != XlsxError::None) fail(sheet_error(e));
    SheetRange range;
    reader.scan(range);
    if (range.empty()) fail(AppError::import("the worksheet has no header row"));
    if (range.width() > kMaxColumns) fail(AppError::import("imports require 1 to 100 columns"));
    if (!complete || abandoned || !writer || range.first_col != stated.first_col ||
        range.last_col != stated.last_col || range.first_row != stated.first_row)
      return std::nullopt;
    if (failure) std::rethrow_exception(failure);
    if (range.last_row > last_allowed) fail(row_limit());
    writer->finish();
    tx.commit();
    return writer->samples();
  });
  if (!walked.ok()) return Result<ojson>(walked.error());
  if (!walked.value()) return std::nullopt;
  ojson samples = std::move(*walked.value());
  auto session_dto = session(session_id);
  if (!session_dto.ok()) return Result<ojson>(session_dto.error());
  return Result<ojson>(ojson{{"session", session_dto.value()},
                             {"headers", headers},
                             {"suggestedMapping", suggestion->as_object()},
                             {"sampleRows", samples}});
}

// The sheet is read twice as a stream: once to check it and find its used
// range, once to store its rows as they come. Only one row's texts are held at
// a time, so memory follows the row limits, not the size of the sheet.
Result<ojson> ImportService::stage_xlsx(const std::filesystem::path& path, const std::string& file_name) {
  using import_readers::SheetCell;
  using import_readers::XlsxError;
  import_readers::XlsxLimits limits;
  limits.max_cell_chars = kMaxCellChars;
  import_readers::XlsxSheetReader reader(limits);
  if (XlsxError e = reader.open(path.string()); e != XlsxError::None) return sheet_error(e);
  if (auto staged = stage_xlsx_in_one_walk(reader, file_name)) return std::move(*staged);
  import_readers::SheetRange range;
  if (XlsxError e = reader.scan(range); e != XlsxError::None) return sheet_error(e);
  if (range.empty()) return AppError::import("the worksheet has no header row");
  if (range.width() > kMaxColumns) return AppError::import("imports require 1 to 100 columns");
  size_t width = static_cast<size_t>(range.width());
  // A cell the reader cut short is longer than any cell may be.
  bool truncated = false;
  auto texts_of = [&](const std::vector<SheetCell>& row, std::vector<std::string>& out) {
    // The strings are emptied, not replaced, so each keeps its buffer for the next row.
    out.resize(width);
    for (auto& text : out) text.clear();
    truncated = false;
    for (const auto& c : row) {
      out[c.col - range.first_col].assign(c.text);
      truncated = truncated || c.truncated;
    }
  };
  std::vector<std::string> cells(width);
  XlsxError header_read = reader.read_rows(range.first_row, range.first_row, [&](uint32_t, const auto& row) {
    texts_of(row, cells);
    return false;
  });
  if (header_read != XlsxError::None) return sheet_error(header_read);
  if (truncated) return AppError::import("an import header is too long");
  auto headers = PV_TRY(normalize_headers(cells));
  std::string session_id = new_uuid_v7();
  int64_t now = state_.now_ms();
  Suggestion suggestion{suggest_mapping(headers)};
  std::string mapping_json = suggestion.mapping_json(headers);

  auto samples = PV_TRY(state_.db.with([&](Connection& c) {
    Transaction tx(c);
    StagingWriter writer(c, session_id, headers, now);
    writer.insert_session("xlsx", file_name, mapping_json);
    // Rows without a value in between are blank rows: they count towards the
    // row limit but are never stored, so only the rows handed over are added.
    uint64_t last_allowed = uint64_t(range.first_row) + kMaxDataRows;
    uint32_t band_last = static_cast<uint32_t>(std::min<uint64_t>(range.last_row, last_allowed));
    // The reader calls back from inside its parser: a failure is carried out
    // of it and raised again here.
    std::exception_ptr failure;
    XlsxError read = reader.read_rows(range.first_row + 1, band_last, [&](uint32_t, const auto& row) {
      try {
        texts_of(row, cells);
        if (truncated) fail(cell_error());
        writer.add(cells);
        return true;
      } catch (...) {
        failure = std::current_exception();
        return false;
      }
    });
    if (failure) std::rethrow_exception(failure);
    if (read != XlsxError::None) fail(sheet_error(read));
    if (range.last_row > last_allowed) fail(row_limit());
    writer.finish();
    tx.commit();
    return writer.samples();
  }));
  auto session_dto = PV_TRY(session(session_id));
  return ojson{{"session", session_dto},
               {"headers", headers},
               {"suggestedMapping", suggestion.as_object()},
               {"sampleRows", samples}};
}

}  // namespace imports
