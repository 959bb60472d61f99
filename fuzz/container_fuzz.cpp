// Feeds arbitrary bytes to the encrypted-container reader. The key comes from
// a cheap derivation of the salt (Argon2id would spend the run on hashing);
// the seeds are containers sealed the same way, so mutations reach the chunk
// framing, the authentication and the trailing-data check.
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "application/backup_crypto/backup_crypto.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FuzzScratch scratch("container");
  const auto in = scratch.file("in");
  const auto out = scratch.file("out");
  write_bytes(in, data, size);
  (void)backup_crypto::decrypt_archive_keyed(in, out, fuzz_key_source());
  (void)backup_crypto::is_encrypted_archive(in);
  return 0;
}
