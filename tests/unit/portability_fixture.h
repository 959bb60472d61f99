#pragma once
// The real core with the portability job runner behind the queue worker, a
// worker driven pass by pass, and small readers for the files it writes.
#include <sodium.h>
#include <zip.h>

#include <fstream>
#include <sstream>

#include "application/background/queue_worker.h"
#include "application/data_portability/data_portability_service.h"
#include "crm_rows.h"
#include "test_app.h"

namespace portability_test {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// SHA-256 in lowercase hex, computed apart from the code under test.
inline std::string sha_hex(const std::string& bytes) {
  unsigned char d[32];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static const char* h = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : d) {
    hex += h[b >> 4];
    hex += h[b & 15];
  }
  return hex;
}
inline std::string sha_of(const fs::path& p) { return sha_hex(read_file(p)); }

inline void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class PortabilityApp : public TestApp {
 public:
  PortabilityApp() : worker_id(jobs::new_worker_id()), queue(*state, worker_id) {}
  // Runs worker passes until no job is left to claim.
  void run_jobs() {
    while (queue.run_pass() == jobs::QueueWorker::PassResult::RanJob) {
    }
  }
  fs::path data_dir() const { return state->paths.data_dir; }
  fs::path resources() const { return state->paths.data_dir / "resources"; }
  std::string job_status(const std::string& job_id) {
    return db([&](Connection& c) { return c.scalar_text("SELECT status FROM jobs WHERE id=?1", job_id).value_or("-"); });
  }
  std::string job_error(const std::string& job_id) {
    return db([&](Connection& c) {
      return c.scalar_text("SELECT last_error_code FROM jobs WHERE id=?1", job_id).value_or("-");
    });
  }
  void add_contact(const std::string& id, const std::string& name, bool archived = false, bool trashed = false) {
    db([&](Connection& c) {
      ContactRow r;
      r.id = id;
      r.display_name = name;
      r.archived = archived;
      r.trashed = trashed;
      insert_contact(c, r);
    });
  }
  std::vector<std::string> contact_names() {
    return db([&](Connection& c) {
      std::vector<std::string> out;
      auto st = c.prepare("SELECT display_name FROM contacts ORDER BY id");
      while (st.step()) out.push_back(st.text(0));
      return out;
    });
  }
  // A manual backup to `target` through the command, run by the worker.
  ojson backup_to(const fs::path& target, const ojson& passphrase = nullptr) {
    dialogs.push(target);
    ojson started = ok("start_data_backup", {{"input", {{"encryptionPassphrase", passphrase}}}});
    run_jobs();
    return started;
  }
  ojson preflight(const fs::path& archive, const ojson& passphrase = nullptr) {
    dialogs.push(archive);
    return call("preflight_data_restore", ojson{{"input", {{"encryptionPassphrase", passphrase}}}}).value;
  }

  std::string worker_id;
  jobs::QueueWorker queue;
};

// The bytes of one entry of a zip archive; empty when it cannot be read.
inline std::string entry_bytes(const fs::path& archive, const std::string& name) {
  int err = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  std::string out;
  if (!z) return out;
  zip_file_t* f = zip_fopen(z, name.c_str(), 0);
  char buf[65536];
  for (zip_int64_t n; f && (n = zip_fread(f, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  if (f) zip_fclose(f);
  zip_discard(z);
  return out;
}

// How many restores have a staging folder.
inline size_t staging_dirs(PortabilityApp& app) {
  std::error_code ec;
  size_t n = 0;
  for (fs::directory_iterator it(DataPortabilityService::staging_root(*app.state), ec), end; !ec && it != end;
       it.increment(ec))
    ++n;
  return n;
}

}  // namespace portability_test
