#include "application/data_portability/staged_names.h"

#include <unistd.h>

#include <string_view>
#include <vector>

namespace portability {

namespace {

// The components a path splits a name into: repeated "/" and "." dropped.
std::vector<std::string_view> components(std::string_view name) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i <= name.size()) {
    size_t end = name.find('/', i);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(i, end - i);
    if (!part.empty() && part != ".") out.push_back(part);
    i = end + 1;
  }
  return out;
}

// The file system's own bound where it states one (a few hold names to
// fewer than 255 bytes), else the usual Linux bound.
size_t limit_of(const std::filesystem::path& dir, int which, size_t fallback) {
  long v = ::pathconf(dir.c_str(), which);
  return v > 0 ? static_cast<size_t>(v) : fallback;
}

AppError too_long() { return AppError::backup("backup contains a name too long for the file system"); }
AppError file_and_folder() { return AppError::backup("backup contains a name that is both a file and a folder"); }

}  // namespace

StagedNames::StagedNames(const std::filesystem::path& staging_dir)
    : dir_length_(staging_dir.native().size()),
      name_max_(limit_of(staging_dir, _PC_NAME_MAX, 255)),
      path_max_(limit_of(staging_dir, _PC_PATH_MAX, 4096)) {}

std::optional<AppError> StagedNames::add(const std::string& name) {
  const std::vector<std::string_view> parts = components(name);
  if (parts.empty()) return AppError::backup("backup contains an unexpected path");
  size_t length = dir_length_;
  for (std::string_view part : parts) {
    if (part.size() > name_max_) return too_long();
    length += 1 + part.size();
  }
  // The path bound counts the terminating NUL.
  if (length + 1 > path_max_) return too_long();
  Node* at = &root_;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    auto& next = at->children[std::string(parts[i])];
    if (!next) next = std::make_unique<Node>();
    if (next->file) return file_and_folder();
    at = next.get();
  }
  auto& leaf = at->children[std::string(parts.back())];
  if (leaf) {
    // The same staged path twice is refused as a repeated entry is.
    return leaf->file ? AppError::backup("backup contains an unexpected path") : file_and_folder();
  }
  leaf = std::make_unique<Node>();
  leaf->file = true;
  return std::nullopt;
}

}  // namespace portability
