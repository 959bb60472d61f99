#include <gtest/gtest.h>
#include <sodium.h>

#include "application/data_portability/phase_timing.h"
#include "portability_fixture.h"

using namespace portability_test;

namespace {

// The file to change once every file is hashed, before the archive is
// written (the phase observer is a plain function).
fs::path g_change;
std::string g_change_to;
void change_after_hashing(const char* phase, double) {
  if (!g_change.empty() && std::string(phase) == "backup: hash database, wait for resources")
    write_file(g_change, g_change_to);
}

}  // namespace

// A resource that does not compress is copied into the archive from where it
// lies, after it was hashed: one changed in between (same size or not) fails
// the backup as a retryable file error, and no archive claims what it no
// longer holds. Left alone, the same files back up and validate.
TEST(PortabilityBackupPipeline, StoredResourceChangedBeforeTheWriteFailsTheBackup) {
  std::string noise(300'000, '\0');
  randombytes_buf(noise.data(), noise.size());
  std::string other = noise;
  other[123'456] ^= 1;
  struct Case {
    const char* what;
    std::string replacement;
  } cases[] = {{"same size, other bytes", other},
               {"shorter", noise.substr(0, 200'000)},
               {"longer", noise + "tail"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PortabilityApp app;
    const fs::path photo = app.resources() / "attachments" / "photo.jpg";
    write_file(photo, noise);
    write_file(app.resources() / "attachments" / "notes.txt", std::string(100'000, 'n'));
    g_change = photo;
    g_change_to = c.replacement;
    portability::set_phase_observer(change_after_hashing);
    const fs::path target = app.dir.path() / "changed.xlqbackup";
    ojson started = app.backup_to(target);
    portability::set_phase_observer(nullptr);
    g_change.clear();
    EXPECT_EQ(app.job_error(started["jobId"]), "PORTABILITY_IO_FAILED");
    EXPECT_FALSE(fs::exists(target));

    write_file(photo, noise);
    const fs::path again = app.dir.path() / "unchanged.xlqbackup";
    ASSERT_EQ(app.job_status(app.backup_to(again)["jobId"]), "completed");
    EXPECT_EQ(app.preflight(again)["status"], "validated");
  }
}
