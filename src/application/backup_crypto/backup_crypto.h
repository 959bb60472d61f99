#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "common/result.h"

// The encrypted backup container: a 60-byte header followed by the archive in
// 1 MiB chunks, each sealed with XChaCha20-Poly1305 under a key that Argon2id
// derives from the pass phrase. The header, each chunk's index and its length
// are authenticated, so any changed, moved, missing or added byte is detected.
namespace backup_crypto {

inline constexpr char kMagic[8] = {'X', 'L', 'Q', 'E', 'N', 'C', '0', '1'};
inline constexpr size_t kHeaderBytes = 60;
inline constexpr uint32_t kChunkBytes = 1'048'576;
inline constexpr size_t kTagBytes = 16;
inline constexpr size_t kSaltBytes = 16;
inline constexpr size_t kKeyBytes = 32;
inline constexpr size_t kAadBytes = kHeaderBytes + 8 + 4;

inline constexpr const char* kPassphraseRule = "backup passphrase must contain 12 to 256 characters";

// The 32-byte key; wiped when it goes out of scope.
class Key {
 public:
  Key();
  ~Key();
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  unsigned char* data() { return bytes_.data(); }
  const unsigned char* data() const { return bytes_.data(); }
  static constexpr size_t size() { return kKeyBytes; }

 private:
  std::array<unsigned char, kKeyBytes> bytes_{};
};

// 12 to 256 Unicode scalar values, nothing trimmed.
bool passphrase_acceptable(const std::string& passphrase);

// Argon2id v1.3, 64 MiB, 3 passes, one lane, over the pass phrase's bytes.
Result<void> derive_key(const std::string& passphrase, const unsigned char (&salt)[kSaltBytes], Key& out);

// The associated data of chunk `index`: the header, the index (u64 BE) and the
// chunk's plaintext length (u32 BE).
std::array<unsigned char, kAadBytes> chunk_aad(const unsigned char (&header)[kHeaderBytes], uint64_t index,
                                               uint32_t plain_length);

// What happens to the plain archive while it is sealed.
enum class PlainSource {
  Keep,
  // Each chunk's plaintext is handed back to the file system once its sealed
  // form is written, so sealing a working copy the caller removes afterwards
  // needs room for one archive, not two. The file keeps its length.
  Release,
};

// Seals `plain` into the container `sealed` (created or truncated). On failure
// what was written stays; the caller removes it.
Result<void> encrypt_archive(const std::filesystem::path& plain, const std::filesystem::path& sealed,
                             const std::string& passphrase, PlainSource source = PlainSource::Keep);
// Opens the container `sealed` into `plain`. The destination is created once
// the header is accepted and the key derived; on failure it keeps what was
// written so far and the caller removes it.
Result<void> decrypt_archive(const std::filesystem::path& sealed, const std::filesystem::path& plain,
                             const std::string& passphrase);
// Where the key comes from once the header's salt is known. The pass-phrase
// forms below use derive_key; the fuzz target supplies a cheap stand-in so
// that it can spend its time on the container's framing.
using KeySource = std::function<Result<void>(const unsigned char (&salt)[kSaltBytes], Key& out)>;
Result<void> encrypt_archive_keyed(const std::filesystem::path& plain, const std::filesystem::path& sealed,
                                   const KeySource& key_source, PlainSource source = PlainSource::Keep);
Result<void> decrypt_archive_keyed(const std::filesystem::path& sealed, const std::filesystem::path& plain,
                                   const KeySource& key_source);

// True exactly when the file's first eight bytes are the magic.
Result<bool> is_encrypted_archive(const std::filesystem::path& path);

}  // namespace backup_crypto
