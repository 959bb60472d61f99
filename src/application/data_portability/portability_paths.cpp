/*
 * Turns paths into UTF-8 text, derives display names and extensions, checks chosen files'
 * extensions, formats UTC stamps and removes files quietly. One sequence checker serves
 * is_valid_utf8, path_text and file_name.
 */
#include "application/data_portability/portability_paths.h"

#include <ctime>

namespace portability {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
size_t valid_sequence(std::string_view s, size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t need = b < 0x80                    ? 1
                : (b >= 0xC2 && b <= 0xDF) ? 2
                : (b >= 0xE0 && b <= 0xEF) ? 3
                : (b >= 0xF0 && b <= 0xF4) ? 4
                                           : 0;
  if (need == 0 || i + need > s.size()) return 0;
  for (size_t k = 1; k < need; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    // The second byte also bounds the code point: these cases refuse overlong forms, UTF-16
    // surrogates and values past U+10FFFF.
    if (k == 1 && ((b == 0xE0 && c < 0xA0) || (b == 0xED && c > 0x9F) || (b == 0xF0 && c < 0x90) ||
                   (b == 0xF4 && c > 0x8F)))
      return 0;
  }
  return need;
}

std::string format_utc(int64_t unix_ms, const char* fmt) {
  // Rounds toward negative infinity so a moment before the epoch falls in the earlier second:
  // -1500 ms gives -((1500+999)/1000) = -2 s.
  int64_t secs = unix_ms >= 0 ? unix_ms / 1000 : -((-unix_ms + 999) / 1000);
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, fmt, &tm);
  return buf;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    size_t n = valid_sequence(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string path_text(const std::filesystem::path& p) {
  const std::string& in = p.native();
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    // A byte that starts no valid sequence becomes one U+FFFD, and scanning resumes at the next
    // byte.
    if (size_t n = valid_sequence(in, i)) {
      out.append(in, i, n);
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string file_name(const std::string& path) {
  std::string_view s = path;
  // Loops only to step past "." components: "a/b/./" drops the slash, finds ".", shortens to "a/b"
  // and returns "b"; "/" ends empty and gives "local-data".
  for (;;) {
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    if (s.empty()) return "local-data";
    size_t slash = s.rfind('/');
    std::string_view last = slash == std::string_view::npos ? s : s.substr(slash + 1);
    if (last == "..") return "local-data";
    if (last == ".") {  // "a/." names "a"
      s = slash == std::string_view::npos ? std::string_view() : s.substr(0, slash);
      continue;
    }
    if (!is_valid_utf8(last)) return "local-data";
    return std::string(last);
  }
}

std::string extension_of(const std::filesystem::path& p) {
  std::string name = p.filename().native();
  auto pos = name.rfind('.');
  // ".bashrc" and ".." have none; "a.tar.gz" gives "gz"; "a." gives "" because nothing follows the
  // dot.
  if (pos == std::string::npos || pos == 0 || name == "..") return {};
  return name.substr(pos + 1);
}

std::filesystem::path with_extension(const std::filesystem::path& p, const std::string& extension) {
  std::filesystem::path out = p;
  // "data/app" with "db.restore-old" gets it appended, and "data/app.db" has "db" replaced, both
  // giving "data/app.db.restore-old".
  if (extension_of(p).empty()) {
    out += "." + extension;
    return out;
  }
  out.replace_extension(extension);
  return out;
}

Result<void> validate_extension(const std::string& path, const std::string& expected) {
  static const AppError invalid = AppError::validation("selected file has an invalid extension");
  if (path.empty() || path.front() != '/') return invalid;
  std::string ext = extension_of(std::filesystem::path(path));
  // Equal lengths keep expected[i] in range; only ASCII letters are folded, so "/x/B.XLQBACKUP"
  // passes against "xlqbackup".
  if (ext.empty() || ext.size() != expected.size() || !is_valid_utf8(ext)) return invalid;
  for (size_t i = 0; i < ext.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(ext[i]) != lower(expected[i])) return invalid;
  }
  return {};
}

std::string utc_stamp(int64_t unix_ms) { return format_utc(unix_ms, "%Y%m%d-%H%M%S"); }
std::string utc_date(int64_t unix_ms) { return format_utc(unix_ms, "%Y%m%d"); }

void remove_quietly(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::remove_all(p, ec);
}

}  // namespace portability
