#pragma once
#include <filesystem>

#include "application/core/app_state.h"
#include "common/result.h"

// A file the user chooses to write must never land on the application's own
// files: the database with its -wal and -shm, resources/, the backups folder
// beside them, or the staging folders in the cache directory. Written there,
// an export would replace the database and the application would not start
// again.
bool is_app_owned_path(const AppPaths& paths, const std::filesystem::path& target);

// `refusal` when the target is app-owned (links and ".." resolved first).
Result<void> refuse_app_owned_path(const AppPaths& paths, const std::filesystem::path& target,
                                   const AppError& refusal);
