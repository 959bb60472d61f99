/*
 * Writes audit events to CSV or JSON export files and derives the partial names they are written
 * under. write_csv and write_json open the partial path through BufferedFile and stream the
 * encoded text. They report the first write error, otherwise the close error, as a filesystem
 * error, and encoding failures as internal errors. CSV text cells pass through protect_formula,
 * then CSV quoting, and the metadata column is the compact JSON from metadata_object_text.
 */
#include "application/audit/audit_export_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace audit {

namespace {

constexpr size_t kBufferBytes = 8192;

AppError io_error(const std::string& what, int err) {
  return AppError::filesystem(what + ": " + std::strerror(err));
}

// A file written through an 8 KiB buffer; closed (and flushed) exactly once.
class BufferedFile {
 public:
  explicit BufferedFile(const fs::path& path) : file_(std::fopen(path.c_str(), "wb")) {
    if (!file_) {
      open_errno_ = errno;
      return;
    }
    // Full buffering with an 8 KiB buffer; write_json hands its text over in slices of the same
    // size.
    std::setvbuf(file_.get(), nullptr, _IOFBF, kBufferBytes);
  }
  bool is_open() const { return file_ != nullptr; }
  int open_errno() const { return open_errno_; }

  // False when the bytes could not be handed to the buffer or the file.
  bool write(const std::string& bytes) {
    // An empty string counts as written without calling fwrite.
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) == bytes.size();
  }
  // Flushes and closes; the errno of a failure, or 0.
  int close() {
    // release() takes the handle from the unique_ptr so the Closer does not close it a second time
    // on destruction.
    FILE* f = file_.release();
    // errno is cleared first so a failed flush is not credited with a stale value.
    errno = 0;
    int flush_rc = std::fflush(f);
    int err = flush_rc == 0 ? 0 : errno;
    // A flush error takes precedence; a close failure that set no errno is reported as EIO.
    if (std::fclose(f) != 0 && err == 0) err = errno ? errno : EIO;
    return err;
  }

 private:
  struct Closer {
    void operator()(FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<FILE, Closer> file_;
  int open_errno_ = 0;
};

// A CSV field: quoted only when it holds a comma, a quote, CR or LF.
void append_csv_field(std::string& out, const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) {
    out += field;
    return;
  }
  out.push_back('"');
  for (char ch : field) {
    // Quotes are doubled inside the quoted field: a"b becomes "a""b".
    if (ch == '"') out.push_back('"');
    out.push_back(ch);
  }
  out.push_back('"');
}

struct EncodingFailure {};

std::string csv_record(const AuditEventDto& e) {
  std::string line;
  // Each of the first eight columns is formula-protected, quoted if needed and followed by a
  // comma.
  auto guarded = [&](const std::string& v) {
    append_csv_field(line, protect_formula(v));
    line.push_back(',');
  };
  guarded(e.id);
  guarded(e.category);
  guarded(e.event_type);
  guarded(e.entity_type);
  guarded(e.entity_id);
  guarded(e.actor_type);
  guarded(e.actor_id.value_or(""));
  guarded(e.actor_name.value_or(""));
  // The timestamp is written bare, without formula protection or quoting.
  line += std::to_string(e.occurred_at);
  line.push_back(',');
  std::string metadata;
  try {
    metadata = metadata_object_text(e.metadata);
  } catch (const nlohmann::json::exception&) {
    // The strict dump throws on invalid UTF-8; rethrowing it as EncodingFailure lets write_csv
    // report an internal error.
    throw EncodingFailure{};
  }
  append_csv_field(line, protect_formula(metadata));
  line.push_back('\n');
  return line;
}

}  // namespace

std::string protect_formula(const std::string& text) {
  // Example: "=SUM(A1)" becomes "'=SUM(A1)" and "-5" becomes "'-5"; an empty text is returned
  // unchanged.
  if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@')) return "'" + text;
  return text;
}

std::string path_extension(const fs::path& path) {
  std::string name = path.filename().string();
  auto pos = name.rfind('.');
  // For "a.b.json" this gives "json"; ".csv" and "notes" give an empty result.
  if (pos == std::string::npos || pos == 0) return {};
  return name.substr(pos + 1);
}

namespace {
// The last component without its extension (and its dot).
std::string stem_of(const fs::path& target) {
  std::string name = target.filename().string();
  auto pos = name.rfind('.');
  // A name like ".hidden" is kept whole, matching path_extension's rule that a leading dot starts
  // no extension.
  if (pos == std::string::npos || pos == 0) return name;
  return name.substr(0, pos);
}
}  // namespace

fs::path partial_path(const fs::path& target, const std::string& format) {
  // Example: /x/report.csv with format "csv" gives /x/report.csv.partial, in the target's own
  // folder.
  return target.parent_path() / (stem_of(target) + "." + format + ".partial");
}

std::string metadata_object_text(const std::vector<AuditMetadataDto>& metadata) {
  nlohmann::json obj = nlohmann::json::object();  // keys in ascending byte order
  for (const auto& m : metadata) obj[m.key] = m.value;
  // Strict error handling throws on invalid UTF-8 instead of replacing it. A repeated key keeps
  // its last value.
  return obj.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

Result<void> write_csv(const fs::path& partial, const std::vector<AuditEventDto>& events) {
  BufferedFile file(partial);
  if (!file.is_open()) return io_error("cannot create the audit export file", file.open_errno());
  bool written = file.write(
      "id,category,event_type,entity_type,entity_id,actor_type,actor_id,actor_name,occurred_at_utc_ms,"
      "metadata_json_redacted\n");
  for (size_t i = 0; written && i < events.size(); ++i) {
    std::string line;
    try {
      line = csv_record(events[i]);
    } catch (const EncodingFailure&) {
      file.close();
      return AppError::internal("audit export encoding failed");
    }
    written = file.write(line);
  }
  // errno is read here because close() clears it.
  int write_errno = written ? 0 : (errno ? errno : EIO);
  int close_errno = file.close();
  if (write_errno || close_errno)
    return io_error("cannot write the audit export file", write_errno ? write_errno : close_errno);
  return {};
}

Result<void> write_json(const fs::path& partial, const std::vector<AuditEventDto>& events) {
  BufferedFile file(partial);
  if (!file.is_open()) return io_error("cannot create the audit export file", file.open_errno());
  ojson array = ojson::array();
  for (const auto& e : events) array.push_back(to_json(e));
  std::string text;
  try {
    text = array.dump(2, ' ', false, ojson::error_handler_t::strict);
  } catch (const nlohmann::json::exception& ex) {
    file.close();
    return AppError::internal(ex.what());
  }
  bool written = true;
  for (size_t pos = 0; written && pos < text.size(); pos += kBufferBytes)
    written = file.write(text.substr(pos, kBufferBytes));
  int write_errno = written ? 0 : (errno ? errno : EIO);
  int close_errno = file.close();
  if (write_errno || close_errno)
    return io_error("cannot write the audit export file", write_errno ? write_errno : close_errno);
  return {};
}

}  // namespace audit
