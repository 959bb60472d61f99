/*
 * Decides whether a target lies inside the data or cache directory and, if so, returns the
 * caller's refusal error.
 */
#include "application/core/app_owned_paths.h"

#include "common/atomic_file.h"

bool is_app_owned_path(const AppPaths& paths, const std::filesystem::path& target) {
  return path_within(target, paths.data_dir) || path_within(target, paths.cache_dir);
}

Result<void> refuse_app_owned_path(const AppPaths& paths, const std::filesystem::path& target,
                                   const AppError& refusal) {
  if (is_app_owned_path(paths, target)) return refusal;
  return {};
}
