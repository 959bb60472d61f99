#pragma once
#include <filesystem>

#include "common/result.h"

// A file the user chose, written so that it appears at its target only when
// complete: the writer fills a temporary file beside the target, and commit()
// flushes it to the disk, renames it over the target and flushes the folder.
// Until then an existing file at the target is never touched; a writer that
// fails or is abandoned leaves no temporary file behind (the destructor
// removes it).
class AtomicFile {
 public:
  // `temp` must lie in the target's folder (a rename never crosses file
  // systems). A stale file or link at `temp` is removed first, never followed.
  // With a `records` folder, a record of the temporary name lies there while
  // the file is written, so that a start after a kill can remove what the
  // write left beside the user's file (remove_abandoned_temporaries).
  AtomicFile(std::filesystem::path target, std::filesystem::path temp, std::filesystem::path records = {});
  // The temporary name partial_beside(target).
  explicit AtomicFile(std::filesystem::path target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;

  // Where the writer writes (the writer closes its own handle before commit).
  const std::filesystem::path& temp_path() const { return temp_; }
  const std::filesystem::path& target() const { return target_; }

  // fsync of the temporary file, rename over the target, fsync of the folder.
  // On failure the temporary file is removed and the target left as it was.
  Result<void> commit();
  // Removes the temporary file now.
  void discard();

 private:
  void drop_record();

  std::filesystem::path target_, temp_;
  std::filesystem::path record_;  // empty when none was asked for or it could not be written
  bool done_ = false;
};

// "<target>.partial": the temporary name of a file written beside `target`.
std::filesystem::path partial_beside(const std::filesystem::path& target);

// Removes the temporary files that the writes recorded in `records` left
// when the process stopped before they ended, and the records. Only names
// ending in ".partial" are removed, never a folder and never through a link.
// Call before any write of this process starts.
void remove_abandoned_temporaries(const std::filesystem::path& records);

// Flushes a written file's contents to the disk.
Result<void> sync_file(const std::filesystem::path& path);
// Flushes a folder's entries (a rename in it) to the disk.
Result<void> sync_directory(const std::filesystem::path& dir);

// True when `path`, with symbolic links and ".." resolved as far as the path
// exists, is `dir` itself or lies below it (also resolved).
bool path_within(const std::filesystem::path& path, const std::filesystem::path& dir);
