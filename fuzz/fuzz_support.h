/*
 * Helpers shared by the fuzz targets: a per-process scratch directory deleted when its owner is
 * destroyed, a raw file writer, and a key source that always derives the same key from the same
 * salt, so sealed seeds and targets agree.
 */
#pragma once
#include <sodium.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "application/backup_crypto/backup_crypto.h"

// A private scratch directory per fuzz process, removed at exit.
class FuzzScratch {
 public:
  explicit FuzzScratch(const std::string& name)
      : dir_(std::filesystem::temp_directory_path() / ("parlivo-fuzz-" + name + "-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
  }
  ~FuzzScratch() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path file(const char* name) const { return dir_ / name; }

 private:
  std::filesystem::path dir_;
};

inline void write_bytes(const std::filesystem::path& p, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) return;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

// The fuzz targets' key: BLAKE2b of a fixed pass phrase keyed by the salt.
inline backup_crypto::KeySource fuzz_key_source() {
  return [](const unsigned char (&salt)[backup_crypto::kSaltBytes], backup_crypto::Key& key) -> Result<void> {
    static const char pass[] = "fuzzing pass phrase";
    // sizeof pass - 1 leaves out the terminating null; the salt is the hash key, so each salt
    // gives its own key.
    crypto_generichash(key.data(), backup_crypto::Key::size(), reinterpret_cast<const unsigned char*>(pass),
                       sizeof pass - 1, salt, backup_crypto::kSaltBytes);
    return {};
  };
}
