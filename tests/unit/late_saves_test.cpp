/*
 * Tests LateSaves, which tracks files expected to appear later: expect registers a path, and each
 * poll reports the expected paths that now exist as landed, plus a count of those still waiting. A
 * landed file is reported once and then dropped. A path asked for twice counts once. A constructor
 * time-out decides when a file that never arrives is forgotten. Each test works in its own
 * temporary directory.
 */
#include "bridge/late_saves.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path = fs::temp_directory_path() / ("late-saves-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  TempDir() { fs::create_directories(path); }
  ~TempDir() {
    std::error_code ec;
    // The error_code form of remove_all reports a failure instead of throwing from the destructor.
    fs::remove_all(path, ec);
  }
};

void write(const fs::path& p) { std::ofstream(p) << "id\n"; }

TEST(LateSaves, ReportsAFileOnceItIsWrittenAndOnlyOnce) {
  TempDir dir;
  LateSaves saves;
  const fs::path file = dir.path / "Parlivo-contacts.csv";
  saves.expect(file);
  saves.expect(file);  // the same place asked twice is one save

  auto first = saves.poll();
  EXPECT_TRUE(first.landed.empty());
  EXPECT_EQ(first.waiting, 1u);

  // A job writes beside the target and renames: the partial file is not the save.
  write(dir.path / "Parlivo-contacts.csv.partial");
  EXPECT_TRUE(saves.poll().landed.empty());

  write(file);
  auto second = saves.poll();
  ASSERT_EQ(second.landed.size(), 1u);
  EXPECT_EQ(second.landed[0], file);
  EXPECT_EQ(second.waiting, 0u);
  EXPECT_TRUE(saves.poll().landed.empty());
}

TEST(LateSaves, ForgetsAFileThatNeverComes) {
  TempDir dir;
  // A zero time-out lets the first poll forget the file without it ever landing.
  LateSaves saves(std::chrono::milliseconds(0));
  saves.expect(dir.path / "never.xlqbackup");
  auto poll = saves.poll();
  EXPECT_TRUE(poll.landed.empty());
  EXPECT_EQ(poll.waiting, 0u);
}

TEST(LateSaves, KeepsWaitingForOneWhileAnotherLands) {
  TempDir dir;
  LateSaves saves;
  saves.expect(dir.path / "a.csv");
  saves.expect(dir.path / "b.xlqbackup");
  write(dir.path / "b.xlqbackup");
  auto poll = saves.poll();
  ASSERT_EQ(poll.landed.size(), 1u);
  EXPECT_EQ(poll.landed[0].filename(), "b.xlqbackup");
  EXPECT_EQ(poll.waiting, 1u);
}

}  // namespace
