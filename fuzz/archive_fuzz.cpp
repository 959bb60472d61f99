// Feeds arbitrary bytes to the backup archive reader: ZIP structure, the
// manifest's JSON, entry names, sizes and checksums. Everything it extracts
// must land inside the staging directory, which is emptied after each input.
#include <filesystem>

#include "application/data_portability/archive_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FuzzScratch scratch("archive");
  const auto in = scratch.file("in.xlqbackup");
  const auto staging = scratch.file("staging");
  write_bytes(in, data, size);
  std::error_code ec;
  std::filesystem::create_directories(staging, ec);
  (void)portability::extract_and_validate(in, staging);
  std::filesystem::remove_all(staging, ec);
  return 0;
}
