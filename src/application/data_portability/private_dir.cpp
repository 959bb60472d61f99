/*
 * Creates and disposes of a private staging directory; the destructor removes the tree unless
 * release was called.
 */
#include "application/data_portability/private_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "application/data_portability/portability_paths.h"

namespace fs = std::filesystem;

namespace portability {

PrivateDir::~PrivateDir() {
  if (!released_) remove_quietly(path_);
}

Result<void> PrivateDir::create() {
  std::error_code ec;
  const fs::path root = path_.parent_path();
  fs::create_directories(root, ec);
  if (ec) return AppError::filesystem(ec.message());
  // Set to 0700 even when the root already existed with other modes.
  if (::chmod(root.c_str(), 0700) != 0)
    return AppError::filesystem(std::string("cannot protect the staging folder: ") + std::strerror(errno));
  // symlink_status, so a link at the path is removed itself rather than followed.
  if (fs::symlink_status(path_, ec).type() != fs::file_type::not_found) remove_quietly(path_);
  // mkdir is subject to the umask only in removing bits; 0700 stays 0700.
  if (::mkdir(path_.c_str(), 0700) != 0)
    return AppError::filesystem(std::string("cannot create the staging directory: ") + std::strerror(errno));
  return {};
}

}  // namespace portability
