#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdio>
#include <cstdlib>

#include "portability_fixture.h"

using namespace portability_test;

namespace {

// Python's zipfile reads the archive with its own inflater: every entry's
// CRC-32 is checked (testzip) and every file the manifest lists comes back
// with the manifest's size and SHA-256.
constexpr const char* kCheck = R"PY(
import hashlib, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    if bad is not None:
        sys.exit("bad CRC: " + bad)
    manifest = json.loads(z.read("manifest.json"))
    for f in manifest["files"]:
        data = z.read(f["path"])
        if len(data) != f["byteSize"] or hashlib.sha256(data).hexdigest() != f["sha256"]:
            sys.exit("mismatch: " + f["path"])
    if z.getinfo("database.sqlite").compress_type != zipfile.ZIP_DEFLATED:
        sys.exit("database not deflated")
print("ok")
)PY";

}  // namespace

// A backup written with libdeflate is an ordinary ZIP archive: another
// reader takes it entry by entry, and our own restore reader validates it.
TEST(PortabilityArchiveCompat, OtherZipReadersOpenTheBackup) {
  if (std::system("python3 -c 'import zipfile' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  PortabilityApp app;
  for (int i = 0; i < 300; ++i) app.add_contact("c-" + std::to_string(i), "Contact " + std::to_string(i));
  std::string text;
  for (int i = 0; text.size() < 9'500'000; ++i) text += "line " + std::to_string(i * 104'729 % 999'983) + "\n";
  std::string noise(3 << 20, '\0');
  randombytes_buf(noise.data(), noise.size());
  write_file(app.resources() / "attachments" / "big.csv", text);     // blocks joined on several threads
  write_file(app.resources() / "attachments" / "photo.jpg", noise);  // compressed ahead, stored
  write_file(app.resources() / "attachments" / "small.txt", text.substr(0, 70'000));
  write_file(app.resources() / "attachments" / "empty.bin", "");
  const fs::path target = app.dir.path() / "compat.xlqbackup";
  ASSERT_EQ(app.job_status(app.backup_to(target)["jobId"]), "completed");

  const fs::path script = app.dir.path() / "check_zip.py";
  write_file(script, kCheck);
  const std::string command = "python3 '" + script.string() + "' '" + target.string() + "' 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string output;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) output.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << output;
  EXPECT_EQ(output, "ok\n");

  EXPECT_EQ(app.preflight(target)["status"], "validated");
}
