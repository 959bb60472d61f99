#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "application/data_portability/manifest.h"
#include "common/result.h"
#include "infrastructure/database/sqlite.h"

// A backup's database copy is taken while its own job runs: restored as it
// is, that job would be quarantined as unfinished work and its record stay
// "queued" for good, although the archive being restored is the proof that
// it finished. These put the portability records of a staged database into
// final states a user can read.
namespace portability {

// Before the quarantine: the running backup job of the copy is the one that
// wrote this archive; it and its record become completed, with the
// archive's size, hash and manifest.
// `archive_sha` gives the archive's SHA-256, asked for only when such a job
// is there.
Result<void> complete_archiving_backup(Connection& staged, const std::function<Result<std::string>()>& archive_sha,
                                       uint64_t archive_size, const BackupManifest& manifest);
// Whether the staged database holds such a backup, asked as soon as the
// database is extracted (its schema may be older: false when it cannot tell).
bool archiving_backup_pending(const std::filesystem::path& staged_database);

// After the quarantine: backup and export records whose job it cancelled
// are cancelled too, rather than left waiting.
Result<void> close_records_of_cancelled_jobs(Connection& staged);

}  // namespace portability
