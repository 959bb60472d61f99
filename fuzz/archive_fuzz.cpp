// Feeds arbitrary bytes to the backup archive reader: ZIP structure, the
// manifest's JSON, entry names, sizes and checksums. Everything it extracts
// must land inside the staging directory, which is emptied after each input.
// A database that the reader stages goes through the checks a restore makes
// of it before SQLite's own reading (its header, full-text indexes, text).
#include <filesystem>

#include "application/data_portability/archive_reader.h"
#include "application/data_portability/staged_integrity.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FuzzScratch scratch("archive");
  const auto in = scratch.file("in.xlqbackup");
  const auto staging = scratch.file("staging");
  write_bytes(in, data, size);
  std::error_code ec;
  std::filesystem::create_directories(staging, ec);
  if (auto staged = portability::extract_and_validate(in, staging); staged.ok())
    (void)portability::staged_database_problem(staged->database);
  std::filesystem::remove_all(staging, ec);
  return 0;
}
