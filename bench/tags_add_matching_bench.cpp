// "Add all matching" with an empty search (every active contact into one tag)
// on a book of PARLIVO_BENCH_CONTACTS contacts (default 100,000), beside the
// reference on a copy of the same book in the same run: the one ordered
// statement
//   INSERT OR IGNORE INTO contact_tags … SELECT … FROM contacts c WHERE <active> ORDER BY c.id
// executed directly through SQLite (in this process with the application's
// connection settings, and by the sqlite3 shell when it is installed).
// While the action runs, create_contact is called every 100 ms through the
// command gate (the longest wait is printed), and another thread takes the
// writer every millisecond (its longest wait is the longest single hold).
// Checks: at most twice the reference, every active contact of the book
// tagged once, no save waiting more than a second.
//
// PARLIVO_BENCH_DB names an existing book (for example one written by
// generate_contact_book) copied in place of generating one;
// PARLIVO_BENCH_SAVE_DB names a file the generated book is copied to, for
// later runs. One in 50 contacts is archived and one in 50 in the trash.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "application/core/app_state.h"
#include "commands/command_context.h"
#include "infrastructure/database/open_database.h"
#include "infrastructure/secure_storage/memory_secret_store.h"
#include "modules/module_registry.h"
#include "support/bench_commands.h"
#include "support/bench_db.h"
#include "support/contact_book.h"
#include "support/save_probe.h"

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int64_t kNow = 1'765'000'000'000;
constexpr const char* kTag = "bench-all-matching";
constexpr const char* kActive = "c.workspace_id = 'local' AND c.archived_at IS NULL AND c.deleted_at IS NULL";

double ms_since(Steady::time_point t0) { return std::chrono::duration<double, std::milli>(Steady::now() - t0).count(); }

int64_t env_int(const char* name, int64_t dflt) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoll(v) : dflt;
}

Connection open_or_die(const fs::path& path) {
  auto conn = open_database(path.string(), kNow);
  if (!conn.ok()) {
    std::fprintf(stderr, "database did not open: %s\n", conn.error().display().c_str());
    std::exit(1);
  }
  return std::move(conn).value();
}

// The book every run starts from, with the tag the runs fill.
void prepare_book(const fs::path& path, int64_t contacts) {
  if (const char* given = std::getenv("PARLIVO_BENCH_DB")) {
    fs::copy_file(given, path);
  } else {
    Connection c = open_or_die(path);
    generate_contact_book(c, contacts, kNow);
    Transaction tx(c);
    c.execute("UPDATE contacts SET archived_at = ?1 WHERE rowid % 50 = 0", kNow);
    c.execute("UPDATE contacts SET deleted_at = ?1 WHERE rowid % 50 = 25", kNow);
    tx.commit();
  }
  Connection c = open_or_die(path);
  c.execute("INSERT OR IGNORE INTO tags(id, workspace_id, name, created_at) VALUES(?1, 'local', 'Everyone', ?2)", kTag,
            kNow);
  c.execute("DELETE FROM contact_tags WHERE tag_id = ?1", kTag);
  c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  if (const char* keep = std::getenv("PARLIVO_BENCH_SAVE_DB"); keep && !std::getenv("PARLIVO_BENCH_DB"))
    fs::copy_file(path, keep, fs::copy_options::overwrite_existing);
}

std::string reference_sql() {
  return std::string("INSERT OR IGNORE INTO contact_tags(tag_id, contact_id, created_at) SELECT '") + kTag +
         "', c.id, " + std::to_string(kNow) + " FROM contacts c WHERE " + kActive + " ORDER BY c.id";
}

}  // namespace

int main() {
  const int64_t contacts = env_int("PARLIVO_BENCH_CONTACTS", 100000);
  BenchDir dir;
  const fs::path book = dir.path / "book.db";
  auto t0 = Steady::now();
  prepare_book(book, contacts);
  int64_t active = 0, total = 0;
  {
    Connection c = open_or_die(book);
    total = c.scalar("SELECT count(*) FROM contacts");
    active = c.scalar(std::string("SELECT count(*) FROM contacts c WHERE ") + kActive);
  }
  std::printf("add all matching: %lld contacts, %lld active, %.0f MiB (book ready in %.1f s)\n",
              static_cast<long long>(total), static_cast<long long>(active), fs::file_size(book) / 1048576.0,
              ms_since(t0) / 1000);
  std::fflush(stdout);

  // The reference in this process, with the application's connection settings.
  const fs::path ref_db = dir.path / "reference.db";
  fs::copy_file(book, ref_db);
  double ref_ms = 0;
  int64_t ref_rows = 0;
  {
    Connection c = open_or_die(ref_db);
    auto r0 = Steady::now();
    ref_rows = c.execute(reference_sql());
    ref_ms = ms_since(r0);
  }
  fs::remove(ref_db);
  fs::remove(ref_db.string() + "-wal");
  fs::remove(ref_db.string() + "-shm");
  std::printf("  reference, one ordered INSERT … SELECT through SQLite : %9.0f ms, %lld rows\n", ref_ms,
              static_cast<long long>(ref_rows));
  std::fflush(stdout);

  // The same statement by the sqlite3 shell (foreign keys on, as the application has them).
  double shell_ms = -1;
  if (std::system("command -v sqlite3 >/dev/null") == 0) {
    const fs::path shell_db = dir.path / "shell.db";
    const fs::path script = dir.path / "reference.sql";
    fs::copy_file(book, shell_db);
    {
      std::FILE* f = std::fopen(script.c_str(), "w");
      std::fprintf(f, "PRAGMA foreign_keys=ON;\n%s;\n", reference_sql().c_str());
      std::fclose(f);
    }
    shell_ms = time_shell_ms("sqlite3 '" + shell_db.string() + "' < '" + script.string() + "'");
    fs::remove(shell_db);
    fs::remove(shell_db.string() + "-wal");
    fs::remove(shell_db.string() + "-shm");
    std::printf("  reference, the same statement by the sqlite3 shell   : %9.0f ms\n", shell_ms);
  } else {
    std::printf("  reference by the sqlite3 shell: skipped (no sqlite3)\n");
  }
  std::fflush(stdout);

  // The action through the command gate, with saves and the hold probe beside it.
  AppPaths paths{dir.path / "data", dir.path / "cache", dir.path / "home"};
  fs::create_directories(paths.data_dir);
  fs::rename(book, paths.data_dir / "parlivo.db");
  auto state = std::make_unique<AppState>(open_or_die(paths.data_dir / "parlivo.db"), std::make_shared<SystemClock>(),
                                          std::make_shared<MemorySecretStore>(), nullptr, paths);
  install_modules(*state);
  CommandContext ctx{*state, ShellServices{}, nullptr};
  double run_ms = 0, hold_ms = 0;
  bench::SaveProbeResult saves;
  int64_t affected = 0;
  {
    bench::HoldProbe holds(*state);
    bench::SaveProbe probe(ctx);
    auto a0 = Steady::now();
    ojson answer = bench_call(
        ctx, "add_matching_contacts_to_tag",
        {{"input", {{"collectionId", kTag}, {"search", ""}, {"confirmed", true}}}});
    run_ms = ms_since(a0);
    affected = answer["affected"].get<int64_t>();
    saves = probe.stop();
    hold_ms = holds.stop();
  }
  // Every active contact of the book is a member once (the key makes "once");
  // the saves made meanwhile may be members too.
  int64_t missing = 0, members = 0, probe_members = 0;
  (void)state->db.with([&](Connection& c) {
    missing = c.scalar(std::string("SELECT count(*) FROM contacts c WHERE ") + kActive +
                       " AND c.email NOT LIKE 'probe%' AND NOT EXISTS(SELECT 1 FROM contact_tags t "
                       "WHERE t.contact_id = c.id AND t.tag_id = ?1)",
                       std::string(kTag));
    members = c.scalar("SELECT count(*) FROM contact_tags WHERE tag_id = ?1", std::string(kTag));
    probe_members = c.scalar(
        "SELECT count(*) FROM contact_tags t JOIN contacts c ON c.id = t.contact_id WHERE t.tag_id = ?1 "
        "AND c.email LIKE 'probe%'",
        std::string(kTag));
  });
  const double ratio = run_ms / ref_ms;
  std::printf("  add_matching_contacts_to_tag (empty search)           : %9.0f ms, %lld added (%.2fx the reference",
              run_ms, static_cast<long long>(affected), ratio);
  if (shell_ms > 0) std::printf(", %.2fx the shell", run_ms / shell_ms);
  std::printf(")\n");
  std::printf("  longest single hold of the writer                     : %9.0f ms\n", hold_ms);
  std::printf("  create_contact every 100 ms meanwhile                 : %9d saves, longest wait %.0f ms\n",
              saves.saves, saves.longest_ms);
  std::printf("  members %lld (book %lld, saves %lld), active contacts of the book not tagged: %lld\n",
              static_cast<long long>(members), static_cast<long long>(members - probe_members),
              static_cast<long long>(probe_members), static_cast<long long>(missing));
  const bool ok = ratio <= 2.0 && missing == 0 && members - probe_members == ref_rows && affected == members &&
                  saves.longest_ms <= 1000;
  std::printf("  %s: at most 2x the reference, every active contact tagged once, no save waiting over 1 s\n",
              ok ? "PASS" : "FAIL");
  state.reset();
  return ok ? 0 : 1;
}
