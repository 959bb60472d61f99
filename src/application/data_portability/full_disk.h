#pragma once
#include <string>

#include "application/core/app_state.h"
#include "error/disk_full.h"

namespace portability {

// A portability job's full disk, said with which of the folders its work
// writes to is full (the chosen folder of a backup or export, the data
// folder, the cache's working copies) and the room the work needs: about the
// size of the book (database and resources), what a backup, an export or a
// restore's safety backup may take. Any other error comes back as it is.
AppError place_full_disk(const AppState& state, const std::string& job_type, const std::string& payload_json,
                         AppError e);

}  // namespace portability

namespace portability {

// A restore preflight's full disk: staging lies in the data folder, and
// needs room for the archive's files unpacked (plus the decrypted archive
// of an encrypted one, whose unpacked size is taken as its own).
AppError place_preflight_full_disk(const AppState& state, const std::string& archive_path, AppError e);

}  // namespace portability
