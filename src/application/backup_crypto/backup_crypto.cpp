#include "application/backup_crypto/backup_crypto.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/unicode_text.h"

namespace backup_crypto {

namespace {

constexpr size_t kFileBuffer = 8192;
constexpr unsigned long long kArgonOps = 3;
constexpr size_t kArgonMemBytes = 65'536ull * 1024ull;

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

AppError os_error(const std::string& what, int err) { return AppError::filesystem(what + ": " + std::strerror(err)); }

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_buffered(const std::filesystem::path& p, const char* mode) {
  File f(std::fopen(p.c_str(), mode));
  if (f) std::setvbuf(f.get(), nullptr, _IOFBF, kFileBuffer);
  return f;
}

void put_u64(unsigned char* out, uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) out[i] = static_cast<unsigned char>(v & 0xFF);
}
void put_u32(unsigned char* out, uint32_t v) {
  for (int i = 3; i >= 0; --i, v >>= 8) out[i] = static_cast<unsigned char>(v & 0xFF);
}
uint64_t get_u64(const unsigned char* in) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | in[i];
  return v;
}
uint32_t get_u32(const unsigned char* in) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | in[i];
  return v;
}

void chunk_nonce(const unsigned char (&header)[kHeaderBytes], uint64_t index,
                 unsigned char (&nonce)[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES]) {
  std::memcpy(nonce, header + 24, 16);
  put_u64(nonce + 16, index);
}

// Reads exactly n bytes; false when the file ends first or a read fails
// (ferror tells them apart).
bool read_exact(std::FILE* f, unsigned char* out, size_t n) { return std::fread(out, 1, n, f) == n; }

// Flushes and closes exactly once; the errno of a failure, or 0.
int close_file(File& f) {
  std::FILE* raw = f.release();
  errno = 0;
  int err = std::fflush(raw) == 0 ? 0 : (errno ? errno : EIO);
  if (std::fclose(raw) != 0 && err == 0) err = errno ? errno : EIO;
  return err;
}

}  // namespace

Key::Key() { sodium_ready(); }
Key::~Key() { sodium_memzero(bytes_.data(), bytes_.size()); }

bool passphrase_acceptable(const std::string& passphrase) {
  size_t n = count_chars(passphrase);
  return n >= 12 && n <= 256;
}

Result<void> derive_key(const std::string& passphrase, const unsigned char (&salt)[kSaltBytes], Key& out) {
  static_assert(kSaltBytes == crypto_pwhash_SALTBYTES);
  sodium_memzero(out.data(), Key::size());
  if (!sodium_ready() ||
      crypto_pwhash(out.data(), Key::size(), passphrase.data(), passphrase.size(), salt, kArgonOps, kArgonMemBytes,
                    crypto_pwhash_ALG_ARGON2ID13) != 0) {
    sodium_memzero(out.data(), Key::size());
    return AppError::backup("backup key derivation failed");
  }
  return {};
}

std::array<unsigned char, kAadBytes> chunk_aad(const unsigned char (&header)[kHeaderBytes], uint64_t index,
                                               uint32_t plain_length) {
  std::array<unsigned char, kAadBytes> aad{};
  std::memcpy(aad.data(), header, kHeaderBytes);
  put_u64(aad.data() + kHeaderBytes, index);
  put_u32(aad.data() + kHeaderBytes + 8, plain_length);
  return aad;
}

Result<void> encrypt_archive(const std::filesystem::path& plain, const std::filesystem::path& sealed,
                             const std::string& passphrase) {
  if (!passphrase_acceptable(passphrase)) return AppError::validation(kPassphraseRule);
  return encrypt_archive_keyed(plain, sealed, [&](const unsigned char(&salt)[kSaltBytes], Key& key) {
    return derive_key(passphrase, salt, key);
  });
}

Result<void> decrypt_archive(const std::filesystem::path& sealed, const std::filesystem::path& plain,
                             const std::string& passphrase) {
  if (!passphrase_acceptable(passphrase)) return AppError::validation(kPassphraseRule);
  return decrypt_archive_keyed(sealed, plain, [&](const unsigned char(&salt)[kSaltBytes], Key& key) {
    return derive_key(passphrase, salt, key);
  });
}

Result<void> encrypt_archive_keyed(const std::filesystem::path& plain, const std::filesystem::path& sealed,
                                   const KeySource& key_source) {
  std::error_code ec;
  const uint64_t length = std::filesystem::file_size(plain, ec);
  if (ec) return AppError::filesystem(ec.message());
  if (!sodium_ready()) return AppError::backup("backup encryption initialization failed");

  unsigned char header[kHeaderBytes] = {};
  std::memcpy(header, kMagic, 8);
  randombytes_buf(header + 8, kSaltBytes);
  randombytes_buf(header + 24, 16);
  // header[40..48) stays zero: the nonce tail.
  put_u64(header + 48, length);
  put_u32(header + 56, kChunkBytes);
  unsigned char salt[kSaltBytes];
  std::memcpy(salt, header + 8, kSaltBytes);

  Key key;
  PV_TRY_VOID(key_source(salt, key));

  File in = open_buffered(plain, "rb");
  if (!in) return os_error("cannot open the archive", errno);
  File out = open_buffered(sealed, "wb");
  if (!out) return os_error("cannot create the encrypted backup", errno);
  if (std::fwrite(header, 1, kHeaderBytes, out.get()) != kHeaderBytes)
    return os_error("cannot write the encrypted backup", errno ? errno : EIO);

  std::vector<unsigned char> chunk(kChunkBytes);
  std::vector<unsigned char> sealed_chunk(kChunkBytes + kTagBytes);
  uint64_t remaining = length;
  for (uint64_t i = 0; remaining > 0; ++i) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(remaining, kChunkBytes));
    if (!read_exact(in.get(), chunk.data(), n)) {
      int err = std::ferror(in.get()) ? (errno ? errno : EIO) : EIO;
      sodium_memzero(chunk.data(), chunk.size());
      return os_error(std::ferror(in.get()) ? "cannot read the archive" : "the archive ended early", err);
    }
    unsigned char nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES];
    chunk_nonce(header, i, nonce);
    auto aad = chunk_aad(header, i, n);
    unsigned long long tag_len = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt_detached(sealed_chunk.data(), sealed_chunk.data() + n, &tag_len,
                                                            chunk.data(), n, aad.data(), aad.size(), nullptr, nonce,
                                                            key.data()) != 0) {
      sodium_memzero(chunk.data(), chunk.size());
      return AppError::backup("backup encryption failed");
    }
    if (std::fwrite(sealed_chunk.data(), 1, n + kTagBytes, out.get()) != n + kTagBytes) {
      sodium_memzero(chunk.data(), chunk.size());
      return os_error("cannot write the encrypted backup", errno ? errno : EIO);
    }
    remaining -= n;
  }
  sodium_memzero(chunk.data(), chunk.size());
  if (int err = close_file(out)) return os_error("cannot write the encrypted backup", err);
  return {};
}

Result<void> decrypt_archive_keyed(const std::filesystem::path& sealed, const std::filesystem::path& plain,
                                   const KeySource& key_source) {
  File in = open_buffered(sealed, "rb");
  if (!in) return os_error("cannot open the encrypted backup", errno);
  unsigned char header[kHeaderBytes];
  if (!read_exact(in.get(), header, kHeaderBytes)) return AppError::backup("encrypted backup header is incomplete");
  if (std::memcmp(header, kMagic, 8) != 0) return AppError::backup("backup is not encrypted");
  const uint64_t length = get_u64(header + 48);
  if (length == 0 || get_u32(header + 56) != kChunkBytes) return AppError::backup("encrypted backup header is invalid");
  unsigned char salt[kSaltBytes];
  std::memcpy(salt, header + 8, kSaltBytes);

  Key key;
  PV_TRY_VOID(key_source(salt, key));

  File out = open_buffered(plain, "wb");
  if (!out) return os_error("cannot create the decrypted archive", errno);

  std::vector<unsigned char> sealed_chunk(kChunkBytes + kTagBytes);
  std::vector<unsigned char> chunk(kChunkBytes);
  auto wipe = [&] { sodium_memzero(chunk.data(), chunk.size()); };
  uint64_t remaining = length;
  for (uint64_t i = 0; remaining > 0; ++i) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(remaining, kChunkBytes));
    if (!read_exact(in.get(), sealed_chunk.data(), n + kTagBytes)) {
      wipe();
      return AppError::backup("encrypted backup is incomplete");
    }
    unsigned char nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES];
    chunk_nonce(header, i, nonce);
    auto aad = chunk_aad(header, i, n);
    if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(chunk.data(), nullptr, sealed_chunk.data(), n,
                                                            sealed_chunk.data() + n, aad.data(), aad.size(), nonce,
                                                            key.data()) != 0) {
      wipe();
      return AppError::backup("backup passphrase was incorrect or the archive was changed");
    }
    if (std::fwrite(chunk.data(), 1, n, out.get()) != n) {
      wipe();
      return os_error("cannot write the decrypted archive", errno ? errno : EIO);
    }
    remaining -= n;
  }
  wipe();
  unsigned char extra;
  if (std::fread(&extra, 1, 1, in.get()) == 1) return AppError::backup("encrypted backup has unexpected trailing data");
  if (std::ferror(in.get())) return os_error("cannot read the encrypted backup", errno ? errno : EIO);
  if (int err = close_file(out)) return os_error("cannot write the decrypted archive", err);
  return {};
}

Result<bool> is_encrypted_archive(const std::filesystem::path& path) {
  File in(std::fopen(path.c_str(), "rb"));
  if (!in) return os_error("cannot open the backup", errno);
  char head[8];
  size_t got = std::fread(head, 1, 8, in.get());
  if (got < 8 && std::ferror(in.get())) return os_error("cannot read the backup", errno ? errno : EIO);
  return got == 8 && std::memcmp(head, kMagic, 8) == 0;
}

}  // namespace backup_crypto
