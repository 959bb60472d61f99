#include "application/data_portability/archive_files.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace fs = std::filesystem;

namespace portability {

Result<std::string> file_sha256(const fs::path& path) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> f(std::fopen(path.c_str(), "rb"));
  if (!f) return AppError::filesystem(std::string("cannot open a file to hash: ") + std::strerror(errno));
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  std::vector<unsigned char> buf(65'536);
  for (;;) {
    size_t n = std::fread(buf.data(), 1, buf.size(), f.get());
    if (n > 0) crypto_hash_sha256_update(&st, buf.data(), n);
    if (n < buf.size()) {
      if (std::ferror(f.get()))
        return AppError::filesystem(std::string("cannot read a file to hash: ") + std::strerror(errno ? errno : EIO));
      break;
    }
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&st, digest);
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned char b : digest) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 0xF]);
  }
  return out;
}

Result<ManifestFile> manifest_file(const fs::path& path, const std::string& entry_name) {
  ManifestFile f;
  f.path = entry_name;
  f.sha256 = PV_TRY(file_sha256(path));
  std::error_code ec;
  f.byte_size = fs::file_size(path, ec);
  if (ec) return AppError::filesystem(ec.message());
  return f;
}

Result<std::vector<fs::path>> bounded_files(const fs::path& root) {
  std::vector<fs::path> out;
  std::vector<fs::path> stack{root};
  while (!stack.empty()) {
    fs::path dir = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return AppError::filesystem(ec.message());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return AppError::filesystem(ec.message());
      fs::file_status st = it->symlink_status(ec);
      if (ec) return AppError::filesystem(ec.message());
      if (fs::is_directory(st)) {
        stack.push_back(it->path());
      } else if (fs::is_regular_file(st)) {
        out.push_back(it->path());
        if (out.size() > kMaxResourceFiles) return AppError::backup("resource limit exceeded");
      }
    }
    if (ec) return AppError::filesystem(ec.message());
  }
  return out;
}

bool safe_archive_name(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  // Components as a path splits them: repeated "/" count as one, a trailing
  // "/" is ignored, "." is dropped unless it comes first.
  size_t i = 0;
  bool first = true;
  while (i < name.size()) {
    size_t end = name.find('/', i);
    if (end == std::string::npos) end = name.size();
    std::string_view part(name.data() + i, end - i);
    i = end + 1;
    if (part.empty()) continue;
    if (part == ".") {
      if (first) return false;
      continue;
    }
    if (part == "..") return false;
    first = false;
  }
  if (first) return false;  // nothing but separators and dots
  return name == kDatabaseEntry || name.rfind("resources/", 0) == 0;
}

}  // namespace portability
