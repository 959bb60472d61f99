#include <gtest/gtest.h>
#include <sodium.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "application/backup_crypto/backup_crypto.h"
#include "test_app.h"

namespace fs = std::filesystem;
using namespace backup_crypto;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return s;
}

// A cheap stand-in for Argon2id with the same inputs (pass phrase and salt),
// so tests that open a container thousands of times run in milliseconds.
KeySource quick_key(const std::string& passphrase) {
  return [passphrase](const unsigned char (&salt)[kSaltBytes], Key& key) -> Result<void> {
    crypto_generichash(key.data(), Key::size(), reinterpret_cast<const unsigned char*>(passphrase.data()),
                       passphrase.size(), salt, kSaltBytes);
    return {};
  };
}

std::string error_text(const Result<void>& r) { return r.ok() ? "ok" : r.error().detail; }

const std::string kPass = "correct horse battery";

}  // namespace

// The container size follows from the chunking: one tag per 1 MiB chunk, no
// empty last chunk, and the same bytes come back.
TEST(BackupCrypto, ChunkBoundariesAndRoundTrip) {
  TempDir dir;
  struct Case {
    size_t plain;
    uint64_t sealed;
  } cases[] = {{1, 60 + 1 + 16}, {1'048'576, 1'048'652}, {1'048'577, 1'048'669}, {2'097'152, 60 + 2'097'152 + 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    const std::string data = pattern(c.plain);
    write_file(dir.path() / "plain", data);
    ASSERT_TRUE(encrypt_archive_keyed(dir.path() / "plain", dir.path() / "sealed", quick_key(kPass)).ok());
    EXPECT_EQ(fs::file_size(dir.path() / "sealed"), c.sealed);
    ASSERT_TRUE(decrypt_archive_keyed(dir.path() / "sealed", dir.path() / "back", quick_key(kPass)).ok());
    EXPECT_EQ(read_file(dir.path() / "back"), data);
    EXPECT_TRUE(is_encrypted_archive(dir.path() / "sealed").value());
  }
}

// The real Argon2id path: the pass phrase rule on both sides, a wrong pass
// phrase detected on the first chunk with an empty destination left behind,
// and two sealings of one file never alike.
TEST(BackupCrypto, PassPhraseRuleAndRealKeyDerivation) {
  TempDir dir;
  write_file(dir.path() / "plain", "PK\x03\x04 a small archive");
  struct Rule {
    std::string pass;
    bool accepted;
  } rules[] = {{std::string(11, 'a'), false},
               {std::string(12, 'a'), true},
               {std::string(256, 'a'), true},
               {std::string(257, 'a'), false},
               {"", false},
               {"密码密码密码密码密码密码", true},       // 12 characters, 36 bytes
               {"ééééééééééé", false}};  // 11 characters, 22 bytes
  for (const auto& r : rules) {
    EXPECT_EQ(passphrase_acceptable(r.pass), r.accepted) << r.pass;
    if (!r.accepted) {
      auto sealed = encrypt_archive(dir.path() / "plain", dir.path() / "never", r.pass);
      ASSERT_FALSE(sealed.ok());
      EXPECT_EQ(sealed.error().kind, ErrorKind::Validation);
      EXPECT_EQ(sealed.error().detail, "backup passphrase must contain 12 to 256 characters");
      EXPECT_FALSE(fs::exists(dir.path() / "never"));
      EXPECT_EQ(decrypt_archive(dir.path() / "plain", dir.path() / "never", r.pass).error().kind,
                ErrorKind::Validation);
    }
  }
  const std::string pass = "密码密码密码密码密码密码";
  ASSERT_TRUE(encrypt_archive(dir.path() / "plain", dir.path() / "a", pass).ok());
  ASSERT_TRUE(encrypt_archive(dir.path() / "plain", dir.path() / "b", pass).ok());
  EXPECT_NE(read_file(dir.path() / "a"), read_file(dir.path() / "b"));
  ASSERT_TRUE(decrypt_archive(dir.path() / "a", dir.path() / "back", pass).ok());
  EXPECT_EQ(read_file(dir.path() / "back"), read_file(dir.path() / "plain"));

  auto wrong = decrypt_archive(dir.path() / "a", dir.path() / "wrong", "密码密码密码密码密码码码");
  EXPECT_EQ(error_text(wrong), "backup passphrase was incorrect or the archive was changed");
  ASSERT_TRUE(fs::exists(dir.path() / "wrong"));
  EXPECT_EQ(fs::file_size(dir.path() / "wrong"), 0u);
}

// Every single byte of a sealed container, header and chunk alike, is
// protected: flipping any one of them is refused, never opened.
TEST(BackupCrypto, EveryFlippedByteIsDetected) {
  TempDir dir;
  write_file(dir.path() / "plain", pattern(40));
  ASSERT_TRUE(encrypt_archive_keyed(dir.path() / "plain", dir.path() / "sealed", quick_key(kPass)).ok());
  const std::string sealed = read_file(dir.path() / "sealed");
  ASSERT_EQ(sealed.size(), 60u + 40u + 16u);
  for (size_t i = 0; i < sealed.size(); ++i) {
    for (unsigned char mask : {0x01, 0x80}) {
      std::string changed = sealed;
      changed[i] = static_cast<char>(changed[i] ^ mask);
      write_file(dir.path() / "changed", changed);
      auto r = decrypt_archive_keyed(dir.path() / "changed", dir.path() / "out", quick_key(kPass));
      ASSERT_FALSE(r.ok()) << "byte " << i << " mask " << int(mask);
      ASSERT_EQ(r.error().kind, ErrorKind::Backup) << "byte " << i;
    }
  }
}

// The container's framing: which damage gives which refusal.
TEST(BackupCrypto, DamagedContainersAreRefusedWithTheirReason) {
  TempDir dir;
  write_file(dir.path() / "plain", pattern(2 * kChunkBytes));
  ASSERT_TRUE(encrypt_archive_keyed(dir.path() / "plain", dir.path() / "sealed", quick_key(kPass)).ok());
  const std::string sealed = read_file(dir.path() / "sealed");
  const size_t chunk = kChunkBytes + kTagBytes;
  auto with_byte = [&](size_t at, char v) {
    std::string s = sealed;
    s[at] = v;
    return s;
  };
  struct Case {
    const char* name;
    std::string bytes;
    const char* text;
  } cases[] = {
      {"salt", with_byte(8, static_cast<char>(sealed[8] ^ 1)), "backup passphrase was incorrect or the archive was changed"},
      {"nonce tail", with_byte(45, 7), "backup passphrase was incorrect or the archive was changed"},
      {"magic", with_byte(0, 'Y'), "backup is not encrypted"},
      {"chunk size", with_byte(57, 0x20), "encrypted backup header is invalid"},
      {"zero length", sealed.substr(0, 48) + std::string(8, '\0') + sealed.substr(56), "encrypted backup header is invalid"},
      {"swapped chunks", sealed.substr(0, 60) + sealed.substr(60 + chunk, chunk) + sealed.substr(60, chunk),
       "backup passphrase was incorrect or the archive was changed"},
      {"cut at a chunk boundary", sealed.substr(0, 60 + chunk), "encrypted backup is incomplete"},
      {"cut inside the last chunk", sealed.substr(0, sealed.size() - 1), "encrypted backup is incomplete"},
      // Chunks are opened on several threads, yet the damage met first in the
      // file is the one reported.
      {"first chunk changed, last one cut", with_byte(100, static_cast<char>(sealed[100] ^ 1)).substr(0, 60 + chunk + 10),
       "backup passphrase was incorrect or the archive was changed"},
      {"one byte appended", sealed + "x", "encrypted backup has unexpected trailing data"},
      {"short header", sealed.substr(0, 59), "encrypted backup header is incomplete"},
  };
  for (const auto& c : cases) {
    write_file(dir.path() / "case", c.bytes);
    EXPECT_EQ(error_text(decrypt_archive_keyed(dir.path() / "case", dir.path() / "out", quick_key(kPass))), c.text)
        << c.name;
  }
  EXPECT_EQ(error_text(decrypt_archive_keyed(dir.path() / "sealed", dir.path() / "out", quick_key("another pass"))),
            "backup passphrase was incorrect or the archive was changed");

  // A plain ZIP is no container; neither is an empty file.
  write_file(dir.path() / "zip", "PK\x03\x04" + pattern(100));
  write_file(dir.path() / "empty", "");
  EXPECT_FALSE(is_encrypted_archive(dir.path() / "zip").value());
  EXPECT_FALSE(is_encrypted_archive(dir.path() / "empty").value());
  EXPECT_EQ(error_text(decrypt_archive_keyed(dir.path() / "zip", dir.path() / "out", quick_key(kPass))),
            "backup is not encrypted");
  EXPECT_EQ(is_encrypted_archive(dir.path() / "missing").error().kind, ErrorKind::Filesystem);
}

namespace {
// Bytes the file system holds for a file's data.
uint64_t allocated_bytes(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_blocks) * 512 : 0;
}
// Whether the file system under `dir` can punch holes.
bool punches_holes(const fs::path& dir) {
  write_file(dir / "probe", std::string(1u << 20, 'p'));
  int fd = ::open((dir / "probe").c_str(), O_RDWR | O_CLOEXEC);
  const bool ok = fd >= 0 && ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, 1 << 20) == 0;
  if (fd >= 0) ::close(fd);
  fs::remove(dir / "probe");
  return ok;
}
}  // namespace

// Sealing a working copy that goes afterwards hands its space back chunk by
// chunk: the backup then needs room for one archive, not for two.
TEST(BackupCrypto, ReleasingThePlainCopyKeepsTheContainerAndFreesTheCopy) {
  TempDir dir;
  if (!punches_holes(dir.path())) GTEST_SKIP() << "the temporary folder's file system cannot punch holes";
  const std::string data = pattern(3 * kChunkBytes + 17);
  write_file(dir.path() / "plain", data);
  write_file(dir.path() / "kept", data);
  ASSERT_TRUE(encrypt_archive_keyed(dir.path() / "kept", dir.path() / "sealed-kept", quick_key(kPass)).ok());
  ASSERT_TRUE(encrypt_archive_keyed(dir.path() / "plain", dir.path() / "sealed", quick_key(kPass),
                                    PlainSource::Release)
                  .ok());
  EXPECT_EQ(read_file(dir.path() / "kept"), data);
  EXPECT_GE(allocated_bytes(dir.path() / "kept"), data.size() / 2);
  EXPECT_EQ(fs::file_size(dir.path() / "plain"), data.size());
  EXPECT_LT(allocated_bytes(dir.path() / "plain"), 64u * 1024);
  ASSERT_TRUE(decrypt_archive_keyed(dir.path() / "sealed", dir.path() / "back", quick_key(kPass)).ok());
  EXPECT_EQ(read_file(dir.path() / "back"), data);
}
