// Backup and restore of a generated workspace (contacts with phones plus
// attachment files), plain and encrypted: total time, the longest time a
// one-row save took meanwhile, the peak disk space taken beside the data, each
// phase's time, and the plain backup beside a reference on the same data in
// the same run (sqlite3 .backup, then tar through zstd -3 on all cores, the
// archive flushed to the disk). Also the Argon2id cost,
// the container's sealing and opening throughput, and the data export of
// 100,000 contacts in each format with the exporting process's peak RSS.
//
// Scale: PARLIVO_BENCH_CONTACTS (default 1,000,000: a database of about 1.5 GB) and
// PARLIVO_BENCH_ATTACHMENT_MB (default 1024). PARLIVO_BENCH_DB names an existing
// contact book (for example one written by generate_contact_book) that is
// copied in place of generating contacts; PARLIVO_BENCH_SAVE_DB names a new file
// that a generated workspace's database is copied to, for later runs to reuse
// through PARLIVO_BENCH_DB. PARLIVO_BENCH_PARTS picks what runs,
// a comma list of "crypto", "export", "plain" and "encrypted" (default all).
// PARLIVO_BENCH_REPEAT runs each backup (and the reference after each plain
// one) that many times and prints the medians; the restore runs once.
// Scratch files go to the temporary directory ($TMPDIR).
#include <sodium.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "application/background/queue_worker.h"
#include "application/backup_crypto/backup_crypto.h"
#include "application/core/app_state.h"
#include "application/data_portability/archive_writer.h"
#include "application/data_portability/data_portability_service.h"
#include "application/data_portability/phase_timing.h"
#include "common/uuid.h"
#include "infrastructure/database/open_database.h"
#include "modules/module_registry.h"
#include "infrastructure/secure_storage/memory_secret_store.h"
#include "support/bench_db.h"
#include "support/disk_peak.h"

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int64_t kNow = 1'700'000'000'000;

// CPU time of the whole process (all threads), in ms: on a shared machine it
// moves much less with the load than the wall time does.
double cpu_ms() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

// CPU time of the process at the previous phase report.
std::atomic<double> g_phase_cpu{0};

// Prints each phase of a backup or restore as it ends, with the CPU time of
// the whole process since the previous report (other threads included).
void print_phase(const char* phase, double wall_ms) {
  const double now = cpu_ms();
  std::printf("  %-42s %8.0f ms wall %8.0f ms cpu\n", phase, wall_ms, now - g_phase_cpu.exchange(now));
}

double ms_since(Steady::time_point t0) { return std::chrono::duration<double, std::milli>(Steady::now() - t0).count(); }

int env_int(const char* name, int dflt) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : dflt;
}

// Measures, from another thread, the longest time a one-row save (the
// connection lock, then a commit) takes while `work` runs.
template <class F>
std::pair<double, double> timed_with_lock_probe(AppState& state, F&& work) {
  std::atomic<bool> done{false};
  double longest = 0;
  std::thread probe([&] {
    while (!done.load()) {
      auto t0 = Steady::now();
      (void)state.db.with([](Connection& c) {
        c.exec("UPDATE contacts SET updated_at = updated_at WHERE rowid = (SELECT min(rowid) FROM contacts)");
      });
      longest = std::max(longest, ms_since(t0));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  auto t0 = Steady::now();
  work();
  double total = ms_since(t0);
  done = true;
  probe.join();
  return {total, longest};
}

std::unique_ptr<AppState> make_state(const fs::path& root) {
  AppPaths paths;
  paths.data_dir = root / "data";
  paths.cache_dir = root / "cache";
  paths.home_dir = root / "home";
  fs::create_directories(paths.data_dir);
  auto conn = open_database((paths.data_dir / "parlivo.db").string(), kNow);
  if (!conn.ok()) throw std::runtime_error(conn.error().display());
  auto clock = std::make_shared<SystemClock>();
  auto state = std::make_unique<AppState>(std::move(conn).value(), clock, std::make_shared<MemorySecretStore>(),
                                          nullptr, paths);
  install_modules(*state);
  return state;
}

std::unique_ptr<AppState> make_state_from(const fs::path& root, const fs::path& book) {
  fs::create_directories(root / "data");
  fs::copy_file(book, root / "data" / "parlivo.db");
  return make_state(root);
}

// Attachments as a user's folder holds them: mostly media and documents that
// are compressed already (random bytes stand for them), every fourth file a
// text-like file; sizes from 40 KiB to about 6 MiB.
void write_attachments(const fs::path& dir, int attachment_mb) {
  fs::create_directories(dir);
  const uint64_t total = static_cast<uint64_t>(attachment_mb) << 20;
  std::vector<unsigned char> block;
  uint64_t written = 0;
  static const char* kinds[] = {"photo-%d.jpg", "scan-%d.pdf", "clip-%d.mp4", "notes-%d.txt"};
  for (int i = 0; written < total; ++i) {
    const uint64_t size = std::min<uint64_t>(total - written, 40'960 + (static_cast<uint64_t>(i) * 2'654'435'761u) % 6'250'000);
    block.resize(size);
    const bool text = i % 4 == 3;
    if (text) {
      std::string line;
      size_t at = 0;
      for (int row = 0; at < size; ++row) {
        line = std::to_string(row) + ",Customer " + std::to_string(row * 7919 % 100'003) + ",+6012" +
               std::to_string(1'000'000 + row * 31 % 8'999'999) + ",order " + std::to_string(row * 104'729 % 999'983) +
               ",delivered\n";
        size_t n = std::min(line.size(), size - at);
        std::memcpy(block.data() + at, line.data(), n);
        at += n;
      }
    } else {
      randombytes_buf(block.data(), block.size());
    }
    char name[64];
    std::snprintf(name, sizeof name, kinds[i % 4], i);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    written += size;
  }
}

void fill(AppState& state, int contacts, int attachment_mb, bool generate) {
  auto t0 = Steady::now();
  if (generate) (void)state.db.with([&](Connection& c) {
    generate_contacts(c, contacts, kNow);
    c.exec(
        "INSERT INTO contact_identifiers(id,contact_id,identifier_type,raw_value,normalized_value,is_primary,created_at) "
        "SELECT 'p-'||id,id,'phone','+60'||(100000000+rowid),'+60'||(100000000+rowid),1,created_at FROM contacts");
    c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  });
  write_attachments(state.paths.data_dir / "resources" / "attachments", attachment_mb);
  (void)state.db.with([&](Connection& c) {
    contacts = static_cast<int>(c.scalar("SELECT count(*) FROM contacts"));
    c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  });
  std::printf("workspace: %d contacts, %d MiB of attachments, database %.0f MiB (generated in %.1f s)\n", contacts,
              attachment_mb, fs::file_size(state.paths.data_dir / "parlivo.db") / 1048576.0, ms_since(t0) / 1000);
}

// The reference a backup is held against, on the same data in the same run:
// SQLite's own backup of the database, then the database and the resources in
// one tar stream through zstd at level 3 on all cores. Skipped when a tool is
// missing. Returns the wall time in ms, or a negative number when skipped.
double reference_backup(AppState& state, const fs::path& out_dir) {
  if (std::system("command -v sqlite3 >/dev/null && command -v zstd >/dev/null && command -v tar >/dev/null") != 0) {
    std::printf("reference backup: skipped (needs sqlite3, tar and zstd)\n");
    return -1;
  }
  const fs::path data = state.paths.data_dir;
  const fs::path copy_dir = out_dir / "reference";
  fs::create_directories(copy_dir);
  const fs::path archive = out_dir / "reference.tar.zst";
  // The archive is flushed to the disk before the time is taken, as a backup's is.
  const std::string command = "sqlite3 '" + (data / "parlivo.db").string() + "' \".backup '" +
                              (copy_dir / "database.sqlite").string() + "'\" && tar -cf - -C '" + copy_dir.string() +
                              "' database.sqlite -C '" + data.string() + "' resources | zstd -q -3 -T0 -o '" +
                              archive.string() + "' && sync '" + archive.string() + "'";
  bench::DiskPeak disk({out_dir});
  auto t0 = Steady::now();
  const int rc = std::system(command.c_str());
  const double ms = ms_since(t0);
  const double disk_mib = disk.stop();
  if (rc != 0) {
    std::printf("reference backup: failed (%d)\n", rc);
    return -1;
  }
  std::printf("reference backup (sqlite3 .backup + tar | zstd -3 -T0, flushed): %8.0f ms, archive %.0f MiB, "
              "peak extra disk %.0f MiB\n",
              ms, fs::file_size(archive) / 1048576.0, disk_mib);
  fs::remove_all(copy_dir);
  fs::remove(archive);
  return ms;
}

void run_jobs(AppState& state) {
  jobs::QueueWorker w(state, jobs::new_worker_id());
  while (w.run_pass() == jobs::QueueWorker::PassResult::RanJob) {
  }
}

void backup_and_restore(AppState& state, const fs::path& out_dir, bool encrypted, int repeat) {
  const char* label = encrypted ? "encrypted" : "plain";
  const fs::path archive = out_dir / (std::string(label) + ".xlqbackup");
  std::optional<std::string> pass;
  if (encrypted) pass = "benchmark pass phrase";
  double cpu0 = 0;
  // Each run of the backup is followed by the reference's, so that both see
  // the same load on a shared machine; the medians and their ratio at the end.
  std::vector<double> ours, reference;
  for (int run = 0; run < repeat; ++run) {
    cpu0 = cpu_ms();
    g_phase_cpu = cpu0;
    bench::DiskPeak disk({out_dir, state.paths.cache_dir});
    auto [backup_ms, backup_wait] = timed_with_lock_probe(state, [&] {
      auto r = portability::create_backup(state.db, archive, "manual", new_uuid_v7(), pass, *state.clock,
                                          DataPortabilityService::backup_scratch_root(state));
      if (!r.ok()) std::printf("backup failed: %s\n", r.error().display().c_str());
    });
    const double disk_mib = disk.stop();
    std::printf("%-9s backup : %8.0f ms total, longest save wait %8.0f ms, cpu %8.0f ms, archive %.0f MiB, "
                "peak extra disk %.0f MiB\n",
                label, backup_ms, backup_wait, cpu_ms() - cpu0, fs::file_size(archive) / 1048576.0, disk_mib);
    ours.push_back(backup_ms);
    if (!encrypted) {
      const double reference_ms = reference_backup(state, out_dir);
      if (reference_ms > 0) {
        reference.push_back(reference_ms);
        std::printf("%-9s backup : %.2f x the reference in this run\n", label, backup_ms / reference_ms);
      }
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  if (repeat > 1) {
    std::printf("%-9s backup : median %8.0f ms over %d runs", label, median(ours), repeat);
    if (!reference.empty())
      std::printf(", reference median %8.0f ms, %.2f x", median(reference), median(ours) / median(reference));
    std::printf("\n");
  }
  cpu0 = cpu_ms();
  g_phase_cpu = cpu0;

  auto [restore_ms, restore_wait] = timed_with_lock_probe(state, [&] {
    auto pre = DataPortabilityService::preflight_restore(state, archive.string(),
                                                         DataPortabilityService::staging_root(state), pass);
    if (!pre.ok()) {
      std::printf("preflight failed: %s\n", pre.error().display().c_str());
      return;
    }
    auto started = DataPortabilityService::start_restore(state, {pre->id, true});
    if (!started.ok()) return;
    run_jobs(state);
  });
  std::printf("%-9s restore: %8.0f ms total (preflight included), longest lock wait %8.0f ms, cpu %8.0f ms\n", label,
              restore_ms, restore_wait, cpu_ms() - cpu0);
}

void crypto_figures(const fs::path& dir) {
  unsigned char salt[backup_crypto::kSaltBytes] = {};
  backup_crypto::Key key;
  auto t0 = Steady::now();
  (void)backup_crypto::derive_key("benchmark pass phrase", salt, key);
  std::printf("Argon2id (64 MiB, 3 passes): %.0f ms per derivation\n", ms_since(t0));

  const fs::path plain = dir / "plain.bin", sealed = dir / "sealed.bin", back = dir / "back.bin";
  const int mb = 256;
  {
    std::vector<unsigned char> block(1 << 20);
    std::ofstream out(plain, std::ios::binary);
    for (int i = 0; i < mb; ++i) {
      randombytes_buf(block.data(), block.size());
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    }
  }
  unsigned char k[32];
  randombytes_buf(k, 32);
  backup_crypto::KeySource same = [&](const unsigned char(&)[backup_crypto::kSaltBytes], backup_crypto::Key& out) {
    std::memcpy(out.data(), k, 32);
    return Result<void>();
  };
  t0 = Steady::now();
  (void)backup_crypto::encrypt_archive_keyed(plain, sealed, same);
  double enc = ms_since(t0);
  t0 = Steady::now();
  (void)backup_crypto::decrypt_archive_keyed(sealed, back, same);
  double dec = ms_since(t0);
  std::printf("container: seal %.0f MB/s, open %.0f MB/s (%d MiB, key derivation excluded)\n",
              mb * 1.048576 / (enc / 1000), mb * 1.048576 / (dec / 1000), mb);
  fs::remove(plain);
  fs::remove(sealed);
  fs::remove(back);
}

// Each export runs in a child process so that its peak RSS is its own.
void export_figures(const fs::path& root) {
  const fs::path dir = root / "export";
  auto state = make_state(dir);
  fill(*state, 100'000, 0, true);
  for (const char* format : {"csv", "xlsx", "json"}) {
    const fs::path target = dir / (std::string("contacts.") + format);
    pid_t pid = fork();
    if (pid == 0) {
      StartExportInput in{format, {"display_name", "phone", "email", "company", "consent_state", "created_at"}, false,
                          target.string()};
      auto started = DataPortabilityService::start_export(*state, in);
      if (started.ok()) run_jobs(*state);
      std::_Exit(started.ok() ? 0 : 1);
    }
    auto t0 = Steady::now();
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    std::printf("export 100,000 contacts to %-4s: %6.0f ms, %.1f MiB file, peak RSS %.0f MiB\n", format, ms_since(t0),
                fs::exists(target) ? fs::file_size(target) / 1048576.0 : 0.0, ru.ru_maxrss / 1024.0);
  }
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (sodium_init() < 0) return 1;
  portability::set_phase_observer(print_phase);
  const int contacts = env_int("PARLIVO_BENCH_CONTACTS", 1'000'000);
  const int attachment_mb = env_int("PARLIVO_BENCH_ATTACHMENT_MB", 1024);
  const char* book = std::getenv("PARLIVO_BENCH_DB");
  const char* parts_env = std::getenv("PARLIVO_BENCH_PARTS");
  const std::string parts = parts_env && *parts_env ? std::string(",") + parts_env + "," : ",crypto,export,plain,encrypted,";
  auto wants = [&](const char* part) { return parts.find(std::string(",") + part + ",") != std::string::npos; };
  BenchDir dir;
  if (wants("crypto")) crypto_figures(dir.path);
  if (wants("export")) export_figures(dir.path);
  if (!wants("plain") && !wants("encrypted")) return 0;
  auto state = book && *book ? make_state_from(dir.path / "workspace", book) : make_state(dir.path / "workspace");
  fill(*state, contacts, attachment_mb, !(book && *book));
  if (const char* save = std::getenv("PARLIVO_BENCH_SAVE_DB"); save && *save && !(book && *book))
    fs::copy_file(state->paths.data_dir / "parlivo.db", save);
  fs::create_directories(dir.path / "out");
  const int repeat = std::max(1, env_int("PARLIVO_BENCH_REPEAT", 1));
  if (wants("plain")) backup_and_restore(*state, dir.path / "out", false, repeat);
  if (wants("encrypted")) backup_and_restore(*state, dir.path / "out", true, repeat);
  return 0;
}
