/*
 * Encrypts and decrypts backup archives with a passphrase: Argon2id turns the passphrase and a
 * random salt into a key, and the file is sealed in fixed-size chunks with XChaCha20-Poly1305. The
 * sealed file is a header, holding the magic, salt, nonce prefix, plaintext length and chunk size,
 * followed by each chunk's ciphertext and tag at a fixed offset. for_each_chunk seals or opens
 * chunks on a thread pool while the calling thread writes the results strictly in order. The
 * passphrase entry points check the passphrase rule and pass derive_key as the key source to the
 * keyed variants.
 */
#include "application/backup_crypto/backup_crypto.h"

#include <sodium.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/positioned_io.h"
#include "common/unicode_text.h"

namespace backup_crypto {

namespace {

constexpr unsigned long long kArgonOps = 3;
// Argon2id memory cost of 64 MiB, which is 65,536 KiB.
constexpr size_t kArgonMemBytes = 65'536ull * 1024ull;

bool sodium_ready() {
  // sodium_init runs once, on first use; the function-local static makes that initialization
  // thread-safe, and every later call returns the same result.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

AppError os_error(const std::string& what, int err) { return AppError::filesystem(what + ": " + std::strerror(err)); }

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Big-endian: put_u64(out, 1) writes seven zero bytes followed by 1, and get_u64 reads it back as
// 1.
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

// The 24-byte nonce is the file's 16-byte random prefix from the header followed by the chunk
// index, so no two chunks of one file share a nonce.
void chunk_nonce(const unsigned char (&header)[kHeaderBytes], uint64_t index,
                 unsigned char (&nonce)[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES]) {
  std::memcpy(nonce, header + 24, 16);
  put_u64(nonce + 16, index);
}

}  // namespace

// Constructing a Key initializes libsodium before any cipher call uses the key; the destructor
// wipes the key bytes.
Key::Key() { sodium_ready(); }
Key::~Key() { sodium_memzero(bytes_.data(), bytes_.size()); }

bool passphrase_acceptable(const std::string& passphrase) {
  // The bounds apply to the count that count_chars returns, not to the byte size.
  size_t n = count_chars(passphrase);
  return n >= 12 && n <= 256;
}

Result<void> derive_key(const std::string& passphrase, const unsigned char (&salt)[kSaltBytes], Key& out) {
  static_assert(kSaltBytes == crypto_pwhash_SALTBYTES);
  // The output is wiped before derivation and again on failure, so a failed call never leaves a
  // partial key in out.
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
  // The associated data ties each chunk to the whole header, its index and its plaintext length,
  // so reordering or resizing chunks, or changing any header field, makes decryption fail.
  std::memcpy(aad.data(), header, kHeaderBytes);
  put_u64(aad.data() + kHeaderBytes, index);
  put_u32(aad.data() + kHeaderBytes + 8, plain_length);
  return aad;
}

Result<void> encrypt_archive(const std::filesystem::path& plain, const std::filesystem::path& sealed,
                             const std::string& passphrase, PlainSource source) {
  if (!passphrase_acceptable(passphrase)) return AppError::validation(kPassphraseRule);
  return encrypt_archive_keyed(
      plain, sealed,
      [&](const unsigned char(&salt)[kSaltBytes], Key& key) { return derive_key(passphrase, salt, key); }, source);
}

Result<void> decrypt_archive(const std::filesystem::path& sealed, const std::filesystem::path& plain,
                             const std::string& passphrase) {
  if (!passphrase_acceptable(passphrase)) return AppError::validation(kPassphraseRule);
  return decrypt_archive_keyed(sealed, plain, [&](const unsigned char(&salt)[kSaltBytes], Key& key) {
    return derive_key(passphrase, salt, key);
  });
}

namespace {

// A file descriptor closed exactly once.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Closes now; the errno of a failure, or 0.
  int close_now() {
    int f = fd;
    fd = -1;
    // A failed close that leaves errno at 0 is reported as EIO, so a failure is always a nonzero
    // code.
    return ::close(f) == 0 ? 0 : (errno ? errno : EIO);
  }
};

// Rounds up: if kChunkBytes were 4, a 10-byte archive would have 3 chunks of 4, 4 and 2 bytes, and
// chunk 2 would sit at the header size plus 2*(4 + kTagBytes).
uint64_t chunk_count(uint64_t length) { return length / kChunkBytes + (length % kChunkBytes ? 1 : 0); }
uint32_t chunk_length(uint64_t length, uint64_t index) {
  return static_cast<uint32_t>(std::min<uint64_t>(length - index * kChunkBytes, kChunkBytes));
}
uint64_t sealed_offset(uint64_t index) { return kHeaderBytes + index * (kChunkBytes + kTagBytes); }

// One chunk's buffers: the plaintext and the sealed form.
struct ChunkSlot {
  // The buffers are allocated once per slot and reused by every chunk routed to that slot.
  std::vector<unsigned char> plain = std::vector<unsigned char>(kChunkBytes);
  std::vector<unsigned char> sealed = std::vector<unsigned char>(kChunkBytes + kTagBytes);
  std::optional<AppError> error;
  bool ready = false;
};

// Seals or opens every chunk on several threads while the calling thread
// writes the results in order: `compute(i, slot)` fills a slot (or sets its
// error), `write(i, slot)` puts it into the destination. Writing in order
// keeps the file's writes sequential, and a failure is met exactly where a
// run from the first chunk to the last would meet it, with the chunks before
// it written and none after it.
std::optional<AppError> for_each_chunk(uint64_t chunks, const std::function<void(uint64_t, ChunkSlot&)>& compute,
                                       const std::function<std::optional<AppError>(uint64_t, ChunkSlot&)>& write) {
  // One thread is left for the writer, at least one worker runs, and no more workers are started
  // than there are chunks.
  const unsigned workers = static_cast<unsigned>(
      std::min<uint64_t>(chunks, std::max(1u, std::thread::hardware_concurrency() - 1)));
  // Two more slots than workers let every worker fill a slot while the writer still holds earlier
  // ones.
  std::vector<ChunkSlot> slots(workers + 2);
  std::mutex mu;
  std::condition_variable cv;
  std::atomic<uint64_t> next{0};
  uint64_t written = 0;
  bool stop = false;
  auto worker = [&] {
    for (;;) {
      // The atomic counter hands each index to exactly one worker.
      const uint64_t i = next++;
      if (i >= chunks) return;
      ChunkSlot& slot = slots[i % slots.size()];
      {
        std::unique_lock lock(mu);
        // Chunk i reuses slot i % size, so it waits until the chunk that used the slot before it
        // has been written: with 5 slots, chunk 7 waits until written reaches 3.
        cv.wait(lock, [&] { return stop || i < written + slots.size(); });
        if (stop) return;
      }
      slot.error.reset();
      compute(i, slot);
      std::lock_guard lock(mu);
      // ready is set under the mutex, so the writer's wait sees the slot only after compute has
      // finished filling it.
      slot.ready = true;
      cv.notify_all();
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < workers; ++t) pool.emplace_back(worker);
  std::optional<AppError> failure;
  for (uint64_t i = 0; i < chunks && !failure; ++i) {
    ChunkSlot& slot = slots[i % slots.size()];
    {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return slot.ready; });
    }
    // A compute error is taken as the failure; otherwise the writer's own error, if any, stops the
    // loop after this chunk.
    failure = slot.error ? std::move(slot.error) : write(i, slot);
    std::lock_guard lock(mu);
    slot.ready = false;
    written = i + 1;
    cv.notify_all();
  }
  {
    std::lock_guard lock(mu);
    // stop releases workers waiting for a slot after a failure; workers already computing finish
    // their chunk, then exit.
    stop = true;
    cv.notify_all();
  }
  for (auto& t : pool) t.join();
  // The plaintext buffers are wiped before the slots are freed; the sealed buffers hold only
  // ciphertext.
  for (auto& slot : slots) sodium_memzero(slot.plain.data(), slot.plain.size());
  return failure;
}

}  // namespace

Result<void> encrypt_archive_keyed(const std::filesystem::path& plain, const std::filesystem::path& sealed,
                                   const KeySource& key_source, PlainSource source) {
  std::error_code ec;
  // The length is fixed here and written into the header; if the file then yields fewer bytes, a
  // chunk fails with "ended early".
  const uint64_t length = std::filesystem::file_size(plain, ec);
  if (ec) return AppError::filesystem(ec.message());
  if (!sodium_ready()) return AppError::backup("backup encryption initialization failed");

  unsigned char header[kHeaderBytes] = {};
  std::memcpy(header, kMagic, 8);
  // A fresh random salt and nonce prefix for each file give every backup its own key and nonces,
  // even under the same passphrase.
  randombytes_buf(header + 8, kSaltBytes);
  randombytes_buf(header + 24, 16);
  // header[40..48) stays zero: the nonce tail.
  put_u64(header + 48, length);
  put_u32(header + 56, kChunkBytes);
  unsigned char salt[kSaltBytes];
  std::memcpy(salt, header + 8, kSaltBytes);

  Key key;
  PV_TRY_VOID(key_source(salt, key));

  const bool release = source == PlainSource::Release;
  // Release opens the archive read-write so that chunks already sealed can be punched out of it.
  Fd in(::open(plain.c_str(), (release ? O_RDWR : O_RDONLY) | O_CLOEXEC));
  if (in.fd < 0) return os_error("cannot open the archive", errno);
  Fd out(::open(sealed.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (out.fd < 0) return os_error("cannot create the encrypted backup", errno);
  // The header goes first, at offset 0; each chunk is written after it at sealed_offset(i).
  if (!write_at(out.fd, header, kHeaderBytes, 0)) return os_error("cannot write the encrypted backup", errno ? errno : EIO);

  auto failed = for_each_chunk(
      chunk_count(length),
      [&](uint64_t i, ChunkSlot& slot) {
        const uint32_t n = chunk_length(length, i);
        const ssize_t got = read_at(in.fd, slot.plain.data(), n, i * kChunkBytes);
        if (got < 0) {
          slot.error = os_error("cannot read the archive", errno ? errno : EIO);
          return;
        }
        if (static_cast<size_t>(got) != n) {
          slot.error = os_error("the archive ended early", EIO);
          return;
        }
        unsigned char nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES];
        chunk_nonce(header, i, nonce);
        auto aad = chunk_aad(header, i, n);
        unsigned long long tag_len = 0;
        // The tag is written straight after the ciphertext, so each sealed chunk takes n plus
        // kTagBytes bytes.
        if (crypto_aead_xchacha20poly1305_ietf_encrypt_detached(slot.sealed.data(), slot.sealed.data() + n, &tag_len,
                                                                slot.plain.data(), n, aad.data(), aad.size(), nullptr,
                                                                nonce, key.data()) != 0)
          slot.error = AppError::backup("backup encryption failed");
      },
      [&](uint64_t i, ChunkSlot& slot) -> std::optional<AppError> {
        const uint32_t n = chunk_length(length, i);
        if (!write_at(out.fd, slot.sealed.data(), n + kTagBytes, sealed_offset(i)))
          return os_error("cannot write the encrypted backup", errno ? errno : EIO);
        // The chunk was read before it was sealed and no worker reads it again.
        // A file system without hole punching keeps the copy: only the space
        // saving is lost, so its refusal is not an error.
        if (release)
          (void)::fallocate(in.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(i * kChunkBytes), n);
        return std::nullopt;
      });
  if (failed) return *failed;
  // Closing is checked explicitly because a write error can surface only at close, and the Fd
  // destructor ignores it.
  if (int err = out.close_now()) return os_error("cannot write the encrypted backup", err);
  return {};
}

Result<void> decrypt_archive_keyed(const std::filesystem::path& sealed, const std::filesystem::path& plain,
                                   const KeySource& key_source) {
  Fd in(::open(sealed.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) return os_error("cannot open the encrypted backup", errno);
  unsigned char header[kHeaderBytes];
  // A file shorter than the header is rejected before the magic is compared.
  if (read_at(in.fd, header, kHeaderBytes, 0) != static_cast<ssize_t>(kHeaderBytes))
    return AppError::backup("encrypted backup header is incomplete");
  if (std::memcmp(header, kMagic, 8) != 0) return AppError::backup("backup is not encrypted");
  const uint64_t length = get_u64(header + 48);
  // A zero length or a different chunk size is refused; the length is also part of every chunk's
  // associated data, so a changed length fails authentication.
  if (length == 0 || get_u32(header + 56) != kChunkBytes) return AppError::backup("encrypted backup header is invalid");
  unsigned char salt[kSaltBytes];
  std::memcpy(salt, header + 8, kSaltBytes);

  Key key;
  PV_TRY_VOID(key_source(salt, key));

  Fd out(::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (out.fd < 0) return os_error("cannot create the decrypted archive", errno);

  const uint64_t chunks = chunk_count(length);
  auto failed = for_each_chunk(
      chunks,
      [&](uint64_t i, ChunkSlot& slot) {
        const uint32_t n = chunk_length(length, i);
        // A short read means the file ends inside this chunk.
        if (read_at(in.fd, slot.sealed.data(), n + kTagBytes, sealed_offset(i)) != static_cast<ssize_t>(n + kTagBytes)) {
          slot.error = AppError::backup("encrypted backup is incomplete");
          return;
        }
        unsigned char nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES];
        chunk_nonce(header, i, nonce);
        auto aad = chunk_aad(header, i, n);
        // Authentication failure is reported as a wrong passphrase or an altered archive, because
        // the two cannot be told apart.
        if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(slot.plain.data(), nullptr, slot.sealed.data(), n,
                                                                slot.sealed.data() + n, aad.data(), aad.size(), nonce,
                                                                key.data()) != 0)
          slot.error = AppError::backup("backup passphrase was incorrect or the archive was changed");
      },
      [&](uint64_t i, ChunkSlot& slot) -> std::optional<AppError> {
        const uint32_t n = chunk_length(length, i);
        if (!write_at(out.fd, slot.plain.data(), n, i * kChunkBytes))
          return os_error("cannot write the decrypted archive", errno ? errno : EIO);
        return std::nullopt;
      });
  // On failure, the output keeps the chunks that were written before it.
  if (failed) return *failed;
  unsigned char extra;
  // Reads one byte past the end of the last sealed chunk; length is nonzero here, so chunks - 1 is
  // a valid index.
  const ssize_t more = read_at(in.fd, &extra, 1, sealed_offset(chunks - 1) + chunk_length(length, chunks - 1) + kTagBytes);
  if (more < 0) return os_error("cannot read the encrypted backup", errno ? errno : EIO);
  // Extra bytes after the last chunk are refused even though every chunk verified.
  if (more == 1) return AppError::backup("encrypted backup has unexpected trailing data");
  if (int err = out.close_now()) return os_error("cannot write the decrypted archive", err);
  return {};
}

Result<bool> is_encrypted_archive(const std::filesystem::path& path) {
  File in(std::fopen(path.c_str(), "rb"));
  if (!in) return os_error("cannot open the backup", errno);
  char head[8];
  size_t got = std::fread(head, 1, 8, in.get());
  // A file shorter than 8 bytes without a read error is reported as not encrypted.
  if (got < 8 && std::ferror(in.get())) return os_error("cannot read the backup", errno ? errno : EIO);
  return got == 8 && std::memcmp(head, kMagic, 8) == 0;
}

}  // namespace backup_crypto
