/*
 * Provides the file-level pieces for archives: SHA-256 hashing, manifest entries, a bounded
 * listing of files and a check on entry names. Sha256 holds an OpenSSL digest context. file_sha256
 * streams a file through it in 64 KiB chunks and can be stopped between chunks. manifest_file
 * pairs that hash with the file's size, and manifest_files spreads those calls across threads that
 * take indices from a shared counter.
 */
#include "application/data_portability/archive_files.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <atomic>
#include <algorithm>

namespace fs = std::filesystem;

namespace portability {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  // A failed allocation or init is thrown, so a constructed Sha256 always holds a ready context.
  if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::update(const void* data, size_t n) {
  if (n > 0) EVP_DigestUpdate(ctx_, data, n);
}

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Finalizing ends the hash, so hex() is meant to be called once, after the last update.
  EVP_DigestFinal_ex(ctx_, digest, &len);
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(2 * len);
  for (unsigned int i = 0; i < len; ++i) {
    // Each byte becomes two digits, high nibble first: 0xA7 gives "a7".
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 0xF]);
  }
  return out;
}

Result<std::string> file_sha256(const fs::path& path, const std::atomic<bool>* stop) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return AppError::filesystem(std::string("cannot open a file to hash: ") + std::strerror(errno));
  return file_sha256(f, stop);
}

Result<std::string> file_sha256(std::FILE* opened, const std::atomic<bool>* stop) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  // From here on the handle is owned and closed on every return, including a stop.
  std::unique_ptr<std::FILE, Closer> f(opened);
  Sha256 sha;
  std::vector<unsigned char> buf(65'536);
  for (;;) {
    // The flag is checked before each chunk, so at most one more chunk is read after it is set.
    if (stop && stop->load()) return AppError::internal("hashing stopped");
    size_t n = std::fread(buf.data(), 1, buf.size(), f.get());
    sha.update(buf.data(), n);
    // A short read means either end of file or an error; ferror tells the two apart.
    if (n < buf.size()) {
      if (std::ferror(f.get()))
        return AppError::filesystem(std::string("cannot read a file to hash: ") + std::strerror(errno ? errno : EIO));
      break;
    }
  }
  return sha.hex();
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

std::vector<Result<ManifestFile>> manifest_files(const std::vector<std::pair<fs::path, std::string>>& items) {
  std::vector<std::optional<Result<ManifestFile>>> done(items.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    // The fetch-and-add gives each index to exactly one thread, so each slot is written once and
    // needs no lock.
    for (size_t i; (i = next++) < items.size();) done[i].emplace(manifest_file(items[i].first, items[i].second));
  };
  // For example, 3 items on 8 cores use 3 threads, the caller being one of them; with no items, no
  // thread starts and the caller's pass finds nothing.
  const size_t threads = std::min<size_t>(items.size(), std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (size_t i = 1; i < threads; ++i) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  std::vector<Result<ManifestFile>> out;
  out.reserve(items.size());
  // After the joins every slot is filled, because each index below the size was claimed.
  for (auto& r : done) out.push_back(std::move(*r));
  return out;
}

Result<std::vector<fs::path>> bounded_files(const fs::path& root) {
  std::vector<fs::path> out;
  // The stack is last in, first out: the root's files are listed first, and later folders are
  // walked before earlier ones.
  std::vector<fs::path> stack{root};
  while (!stack.empty()) {
    fs::path dir = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return AppError::filesystem(ec.message());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return AppError::filesystem(ec.message());
      // Links are not followed; anything neither a folder nor a regular file is skipped.
      fs::file_status st = it->symlink_status(ec);
      if (ec) return AppError::filesystem(ec.message());
      if (fs::is_directory(st)) {
        stack.push_back(it->path());
      } else if (fs::is_regular_file(st)) {
        out.push_back(it->path());
        // The listing is refused at the 10,001st file.
        if (out.size() > kMaxResourceFiles) return AppError::backup("resource limit exceeded");
      }
    }
    // Catches an increment error that also ended the iteration.
    if (ec) return AppError::filesystem(ec.message());
  }
  return out;
}

bool safe_archive_name(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  // A name ending in "/" or "/." names a folder: its entry would be written
  // to a folder's path, which no file can take.
  if (name.back() == '/' || (name.size() >= 2 && name.compare(name.size() - 2, 2, "/.") == 0)) return false;
  // Components as a path splits them: repeated "/" count as one, a trailing
  // "/" is ignored, "." is dropped unless it comes first.
  size_t i = 0;
  // For example, "resources//a/./b" splits into resources, a and b and passes, while
  // "./resources/x" starts with "." and fails.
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
  // rfind at position 0 is a prefix test; "resources" alone does not start with "resources/" and
  // fails.
  return name == kDatabaseEntry || name.rfind("resources/", 0) == 0;
}

}  // namespace portability
