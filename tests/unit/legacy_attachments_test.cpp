// The start-up merge of the legacy attachment directory.
#include <gtest/gtest.h>

#include <fstream>

#include "app/legacy_attachments.h"
#include "fakes/test_app.h"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  // Creates the parent directories first, so a test can write a nested path in one call.
  std::ofstream(p, std::ios::binary) << content;
}
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class LegacyAttachments : public ::testing::Test {
 protected:
  fs::path legacy() const { return dir.path() / "attachments"; }
  fs::path managed() const { return dir.path() / "resources" / "attachments"; }
  TempDir dir;
};

TEST_F(LegacyAttachments, NothingToMigrate) {
  ASSERT_TRUE(migrate_legacy_attachment_root(dir.path()).ok());
  // With no legacy root, migration succeeds without creating the managed tree.
  EXPECT_FALSE(fs::exists(dir.path() / "resources"));
}

TEST_F(LegacyAttachments, LegacyRootIsRenamedWhenManagedIsAbsent) {
  // With no managed root, the whole legacy tree moves across, nested folders included.
  write(legacy() / "a.png", "A");
  write(legacy() / "sub" / "b.pdf", "B");
  ASSERT_TRUE(migrate_legacy_attachment_root(dir.path()).ok());
  EXPECT_FALSE(fs::exists(legacy()));
  EXPECT_EQ(read(managed() / "a.png"), "A");
  EXPECT_EQ(read(managed() / "sub" / "b.pdf"), "B");
}

TEST_F(LegacyAttachments, MergeDropsIdenticalTwinsAndMovesNewFiles) {
  write(legacy() / "same.png", "S");
  write(legacy() / "new-dir" / "n.txt", "N");
  write(managed() / "same.png", "S");
  write(managed() / "kept.png", "K");
  ASSERT_TRUE(migrate_legacy_attachment_root(dir.path()).ok());
  EXPECT_FALSE(fs::exists(legacy()));
  // An identical twin is dropped from the legacy side. Managed-only files stay, and new folders
  // move across.
  EXPECT_EQ(read(managed() / "same.png"), "S");
  EXPECT_EQ(read(managed() / "kept.png"), "K");
  EXPECT_EQ(read(managed() / "new-dir" / "n.txt"), "N");
}

TEST_F(LegacyAttachments, DifferingTwinStopsAndTheNextStartContinues) {
  write(legacy() / "clash.png", "legacy");
  write(managed() / "clash.png", "managed");
  auto r = migrate_legacy_attachment_root(dir.path());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().detail, "legacy attachment conflicts with managed backup storage");
  // A clash fails the run and leaves both copies as they were. Once the clash is removed, the next
  // run moves the remaining files and removes the legacy root.
  EXPECT_EQ(read(managed() / "clash.png"), "managed");
  EXPECT_TRUE(fs::exists(legacy() / "clash.png"));

  fs::remove(legacy() / "clash.png");  // the user settles the clash
  write(legacy() / "late.png", "L");
  ASSERT_TRUE(migrate_legacy_attachment_root(dir.path()).ok());
  EXPECT_EQ(read(managed() / "late.png"), "L");
  EXPECT_FALSE(fs::exists(legacy()));
}

TEST_F(LegacyAttachments, SameSizeDifferentBytesIsAConflict) {
  // Both files are 100001 bytes and differ only in the last byte, so comparing sizes alone would
  // miss this conflict.
  write(legacy() / "x.bin", std::string(100'000, 'a') + "b");
  write(managed() / "x.bin", std::string(100'000, 'a') + "c");
  EXPECT_FALSE(migrate_legacy_attachment_root(dir.path()).ok());
}

}  // namespace
