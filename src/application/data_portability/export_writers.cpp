/*
 * Turns export rows into CSV, JSON or XLSX files. make_export_writer picks a writer by format and
 * opens it on the partial path. The caller then calls header once, row for each record and finish,
 * which flushes and closes the file so that a write failure is reported. CSV and JSON write
 * through BufferedFile, an 8 KiB fully buffered stdio file whose close() returns the errno of the
 * flush or the close. XLSX writes through libxlsxwriter, which builds the file when the workbook
 * is closed. Data cells of CSV and XLSX pass through protect_formula, header cells never do, and
 * JSON values are written as given.
 */
#include "application/data_portability/export_writers.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "common/json_text.h"

namespace fs = std::filesystem;

namespace portability {

namespace {

constexpr size_t kBufferBytes = 8192;

// Owns one stdio file. The destructor closes a file that close() never took and drops any error,
// so a caller must call close() to learn whether the buffered bytes reached the disk.
class BufferedFile {
 public:
  ~BufferedFile() {
    if (f_) std::fclose(f_);
  }
  bool open(const fs::path& p) {
    f_ = std::fopen(p.c_str(), "wb");
    if (f_) std::setvbuf(f_, nullptr, _IOFBF, kBufferBytes);
    return f_ != nullptr;
  }
  // An empty write succeeds without touching f_. A short fwrite counts as a failure and leaves
  // errno as fwrite set it.
  bool write(std::string_view s) { return s.empty() || std::fwrite(s.data(), 1, s.size(), f_) == s.size(); }
  // Flushes and closes; the errno of a failure, or 0.
  int close() {
    std::FILE* f = f_;
    f_ = nullptr;
    errno = 0;
    // errno is cleared first so that a failure which sets no errno reports EIO rather than a stale
    // value. A flush error takes precedence over a close error.
    int err = std::fflush(f) == 0 ? 0 : (errno ? errno : EIO);
    // fclose runs even after a failed flush so the handle is always released.
    if (std::fclose(f) != 0 && err == 0) err = errno ? errno : EIO;
    return err;
  }

 private:
  std::FILE* f_ = nullptr;
};

AppError os_error(const char* what, int err) { return AppError::filesystem(std::string(what) + ": " + std::strerror(err)); }

// Quotes a field only when it holds a comma, a quote, CR or LF, and doubles each quote inside it:
// a"b,c becomes "a""b,c".
void append_csv_field(std::string& out, const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) {
    out += field;
    return;
  }
  out.push_back('"');
  for (char ch : field) {
    if (ch == '"') out.push_back('"');
    out.push_back(ch);
  }
  out.push_back('"');
}

class CsvWriter final : public ExportWriter {
 public:
  explicit CsvWriter(fs::path p) : path_(std::move(p)) {}
  Result<void> open() {
    if (!file_.open(path_)) return AppError::backup(std::string("cannot create the CSV file: ") + std::strerror(errno));
    return {};
  }
  Result<void> header(const std::vector<std::string>& keys) override {
    std::vector<const std::string*> v;
    for (const auto& k : keys) v.push_back(&k);
    return record(v, false);
  }
  Result<void> row(const std::vector<const std::string*>& values) override { return record(values, true); }
  Result<void> finish() override {
    if (int err = file_.close()) return os_error("cannot flush the CSV file", err);
    return {};
  }

 private:
  // Builds one line in line_, which is reused for every record, then writes it. Header keys are
  // written as they are; data values go through protect_formula.
  Result<void> record(const std::vector<const std::string*>& values, bool data) {
    line_.clear();
    // A record with one empty field would otherwise be a blank line, which CSV readers skip as no
    // record. Writing "" keeps it as a row with one empty value.
    if (values.size() == 1 && values[0]->empty()) {
      line_ = "\"\"";
    } else {
      for (size_t i = 0; i < values.size(); ++i) {
        if (i) line_.push_back(',');
        append_csv_field(line_, data ? protect_formula(*values[i]) : *values[i]);
      }
    }
    line_.push_back('\n');
    if (!file_.write(line_)) return AppError::backup(std::string("cannot write a CSV record: ") + std::strerror(errno ? errno : EIO));
    return {};
  }
  fs::path path_;
  BufferedFile file_;
  std::string line_;
};

class JsonWriter final : public ExportWriter {
 public:
  explicit JsonWriter(fs::path p) : path_(std::move(p)) {}
  Result<void> open() {
    if (!file_.open(path_)) return os_error("cannot create the JSON file", errno);
    return {};
  }
  Result<void> header(const std::vector<std::string>& keys) override {
    // The keys are kept so that each row's values can be named. Only the opening bracket is
    // written here, so an export with no rows ends up as [].
    keys_ = keys;
    if (!file_.write("[")) return os_error("cannot write the JSON file", errno ? errno : EIO);
    return {};
  }
  Result<void> row(const std::vector<const std::string*>& values) override {
    // A comma is written before every object except the first, so the array never has a trailing
    // comma.
    if (!first_ && !file_.write(",")) return os_error("cannot write the JSON file", errno ? errno : EIO);
    first_ = false;
    // Exceptions from building or serializing the object become an internal error instead of
    // leaving the writer.
    try {
      nlohmann::json o = nlohmann::json::object();
      // values must hold at least keys_.size() pointers. If a key appears twice in keys_, the
      // later value wins.
      for (size_t i = 0; i < keys_.size(); ++i) o[keys_[i]] = *values[i];
      if (!file_.write(json_text(o))) return AppError::internal("cannot write a JSON object");
    } catch (const std::exception& e) {
      return AppError::internal(e.what());
    }
    return {};
  }
  Result<void> finish() override {
    if (!file_.write("]")) return os_error("cannot write the JSON file", errno ? errno : EIO);
    if (int err = file_.close()) return os_error("cannot flush the JSON file", err);
    return {};
  }

 private:
  fs::path path_;
  BufferedFile file_;
  std::vector<std::string> keys_;
  bool first_ = true;
};

// The workbook and its one worksheet are created in the constructor, and open() only reports
// whether both exist. Row 0 holds the header and data rows start at row 1.
class XlsxWriter final : public ExportWriter {
 public:
  explicit XlsxWriter(const fs::path& p) : workbook_(workbook_new(p.c_str())) {
    if (workbook_) sheet_ = workbook_add_worksheet(workbook_, nullptr);
  }
  ~XlsxWriter() override {
    if (workbook_) {
      // Closing is how libxlsxwriter frees a workbook; a run that failed has
      // already removed interest in the file, and the caller deletes it.
      workbook_close(workbook_);
    }
  }
  Result<void> open() {
    if (!workbook_ || !sheet_) return AppError::backup("cannot create the workbook");
    return {};
  }
  Result<void> header(const std::vector<std::string>& keys) override {
    for (size_t c = 0; c < keys.size(); ++c) PV_TRY_VOID(cell(0, c, keys[c]));
    return {};
  }
  Result<void> row(const std::vector<const std::string*>& values) override {
    // row_ counts data rows, so the first data row lands on sheet row 1, just below the header.
    ++row_;
    for (size_t c = 0; c < values.size(); ++c) PV_TRY_VOID(cell(row_, c, protect_formula(*values[c])));
    return {};
  }
  Result<void> finish() override {
    // workbook_ is set to null so the destructor does not close it a second time. The file is
    // assembled and written here, so errors in writing it show up at this point.
    lxw_error e = workbook_close(workbook_);
    workbook_ = nullptr;
    if (e != LXW_NO_ERROR) return AppError::backup(lxw_strerror(e));
    return {};
  }

 private:
  Result<void> cell(uint64_t r, size_t c, const std::string& text) {
    // A row index past the sheet's last row is refused before the cast to lxw_row_t could wrap.
    // Row LXW_ROW_MAX-1 is the last one accepted.
    if (r > LXW_ROW_MAX - 1) return AppError::backup(lxw_strerror(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE));
    // Empty text leaves the cell blank instead of writing an empty string cell.
    if (text.empty()) return {};
    lxw_error e = worksheet_write_string(sheet_, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), text.c_str(),
                                         nullptr);
    if (e != LXW_NO_ERROR) return AppError::backup(lxw_strerror(e));
    return {};
  }
  lxw_workbook* workbook_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  uint64_t row_ = 0;
};

}  // namespace

std::string protect_formula(const std::string& value) {
  // =1+2 becomes '=1+2. An empty value, or one whose trigger character is not the first, is
  // returned unchanged.
  if (!value.empty() && (value[0] == '=' || value[0] == '+' || value[0] == '-' || value[0] == '@')) return "'" + value;
  return value;
}

// Only the writer that the format names is built and opened on partial. If opening fails, its
// error is returned and the writer is destroyed. Any other format gives a validation error.
Result<std::unique_ptr<ExportWriter>> make_export_writer(const std::string& format, const fs::path& partial) {
  if (format == "csv") {
    auto w = std::make_unique<CsvWriter>(partial);
    PV_TRY_VOID(w->open());
    return std::unique_ptr<ExportWriter>(std::move(w));
  }
  if (format == "json") {
    auto w = std::make_unique<JsonWriter>(partial);
    PV_TRY_VOID(w->open());
    return std::unique_ptr<ExportWriter>(std::move(w));
  }
  if (format == "xlsx") {
    auto w = std::make_unique<XlsxWriter>(partial);
    PV_TRY_VOID(w->open());
    return std::unique_ptr<ExportWriter>(std::move(w));
  }
  return AppError::validation("unsupported export");
}

}  // namespace portability
