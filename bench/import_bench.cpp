// Contact import at full size: a 100,000-row x 20-column CSV and the same rows
// as an xlsx workbook, staged, prepared against a book of 100,000 contacts (half
// of the rows match one by phone) and imported by the job with the "update"
// policy. Each stage is timed once on a fresh book, with the process's peak RSS
// during the stage and the longest wait of a probe for the connection lock
// while the job runs (the longest lock hold of one batch). The CSV total is
// compared with the sqlite3 shell's ".import" of the same file into a plain table.
#include <sqlite3.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

#include "application/background/queue_worker.h"
#include "application/core/app_state.h"
#include "application/imports/import_service.h"
#include "common/uuid.h"
#include "infrastructure/database/open_database.h"
#include "modules/module_registry.h"
#include "support/bench_db.h"
#include "support/peak_memory.h"

namespace {

// PARLIVO_IMPORT_BENCH_ROWS scales the file and the book (default 100,000 each).
int env_rows() {
  // A value that is not a number gives 0 here, so the CSV, the workbook and the book all come out
  // empty.
  const char* v = std::getenv("PARLIVO_IMPORT_BENCH_ROWS");
  return v ? std::atoi(v) : 100'000;
}
// The book is as large as the file, so the default gives 100,000 rows and 100,000 contacts.
const int kRows = env_rows();
const int kExisting = kRows;
// A fixed time value, so the book's ids and timestamps come out the same on every run.
constexpr int64_t kNow = 1'700'000'000'000;

const char* kHeaders[20] = {"Name",         "Phone",    "Email",    "Company",       "Job Title",
                            "Tags",         "Notes",    "Address",  "Postcode",      "Country",
                            "Country Code", "Birthday", "Language", "Language Code", "Currency",
                            "Tax ID",       "Source",   "Consent",  "Customer Type", "Payment Terms"};

// Builds file row i from nothing but i, so the CSV and the workbook hold the same cells in the
// order of kHeaders. The phone is "+6011" followed by 10,000,000 + i, so row 7 gets +601110000007.
// That is the number generate_book gives to book contact i − kRows/2, which makes rows kRows/2 and
// up the ones that match.
std::vector<std::string> row_cells(int i) {
  static const char* first[] = {"Ana", "Budi", "Chen", "Dewi", "Eng", "Farah", "Gopal", "Hana", "Ismail", "Jia"};
  std::string n = std::to_string(i);
  // Birthdays run over years 1960–1999, months 01–09 and days 10–18. For i = 7 that gives
  // "1967-08-17".
  return {std::string(first[i % 10]) + " Tan" + n,
          "+6011" + std::to_string(10'000'000 + i),
          "person" + n + "@example.my",
          "Company " + std::to_string(i % 700),
          i % 3 ? "Manager" : "Owner",
          i % 2 ? "vip;kl" : "new",
          "Met at the fair, table " + std::to_string(i % 40),
          std::to_string(i % 300) + " Jalan Ampang",
          std::to_string(50000 + i % 900),
          "Malaysia",
          "MY",
          "19" + std::to_string(60 + i % 40) + "-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 9),
          "Malay",
          "ms",
          "MYR",
          "TX" + n,
          i % 4 ? "Referral" : "Walk-in",
          i % 5 ? "opted_in" : "unknown",
          "Retail",
          std::to_string(i % 90)};
}

// The header is written bare and every data cell is wrapped in double quotes, with CRLF line ends.
// No cell holds a double quote, so nothing needs escaping.
void write_csv(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  for (int c = 0; c < 20; ++c) out << (c ? "," : "") << kHeaders[c];
  out << "\r\n";
  for (int i = 0; i < kRows; ++i) {
    auto cells = row_cells(i);
    for (int c = 0; c < 20; ++c) out << (c ? "," : "") << '"' << cells[c] << '"';
    out << "\r\n";
  }
}

void write_xlsx(const std::string& path) {
  lxw_workbook_options options = {};
  // In libxlsxwriter's constant-memory mode each row is flushed to disk as it is written. This
  // keeps the writer's memory flat for 100,000 rows, but it needs rows written in ascending order,
  // which the loop below does.
  options.constant_memory = LXW_TRUE;
  lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
  lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
  // Row 0 holds the headers, so file row i goes to sheet row i + 1.
  for (int c = 0; c < 20; ++c) worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), kHeaders[c], nullptr);
  for (int i = 0; i < kRows; ++i) {
    auto cells = row_cells(i);
    for (int c = 0; c < 20; ++c)
      worksheet_write_string(ws, static_cast<lxw_row_t>(i + 1), static_cast<lxw_col_t>(c), cells[c].c_str(), nullptr);
  }
  // The workbook file is only written out here, so nothing is on disk before this call.
  workbook_close(wb);
}

// 100,000 live contacts with a phone identifier each; rows 50,000 and up of the
// file carry the phones of the first 50,000 of them.
void generate_book(Connection& c) {
  // Every insert of the book runs in one transaction, committed once at the end.
  Transaction tx(c);
  auto contact = c.prepare(
      "INSERT INTO contacts(id,workspace_id,first_name,last_name,display_name,email,created_at,updated_at) "
      "VALUES(?1,'local',?2,'Book',?3,?4,?5,?5)");
  auto phone = c.prepare(
      "INSERT INTO contact_identifiers(id,contact_id,identifier_type,raw_value,normalized_value,country_code,"
      "is_primary,created_at) VALUES(?1,?2,'phone',?3,?3,'60',1,?4)");
  // Example with kRows = 100,000: contact 0 gets phone +601110050000, the phone of file row
  // 50,000. Contacts 50,000 and up get numbers past +601110099999, which no file row carries, so
  // exactly the first kRows/2 contacts are matched.
  for (int j = 0; j < kExisting; ++j) {
    // Contact ids and timestamps step by one from kNow, so their order follows j. Phone-identifier
    // ids use the current time instead.
    std::string id = new_uuid_v7_at(kNow + j);
    std::string n = std::to_string(j);
    // Both statements are reset before they are bound again, so each loop reuses the same two
    // prepared statements.
    contact.reset();
    contact.bind_all(id, "Book" + n, "Book" + n + " Book", "book" + n + "@example.com", kNow + j);
    contact.run();
    phone.reset();
    phone.bind_all(new_uuid_v7(), id, "+6011" + std::to_string(10'000'000 + kRows / 2 + j), kNow + j);
    phone.run();
  }
  tx.commit();
}


// One timed step of a run. peak is the MiB reported by bench::peak_mib once the step ends.
struct Stage {
  const char* name;
  double ms;
  double peak;
  double cpu_ms;  // the process's CPU time, less sensitive than wall time to a loaded machine
};

// CPU time used by all threads of the process, in milliseconds, from whole seconds plus
// nanoseconds.
double cpu_ms() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

template <class F>
Stage timed(const char* name, F&& f) {
  // The peak is reset first, so a stage's peak reflects its own work and not the earlier stages.
  bench::reset_peak();
  double c0 = cpu_ms();
  auto t0 = std::chrono::steady_clock::now();
  f();
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  return {name, ms, bench::peak_mib(), cpu_ms() - c0};
}

template <class T>
T must(Result<T> r, const char* what) {
  if (!r.ok()) {
    std::fprintf(stderr, "%s failed: %s\n", what, r.error().display().c_str());
    std::exit(1);
  }
  return std::move(r).value();
}

struct Run {
  std::vector<Stage> stages;
  double longest_lock_wait_ms = 0;
  int64_t imported = 0;
};

Run run_import(const std::string& file, const char* label) {
  // Each run gets its own directory and database, so the CSV and xlsx runs each start from a fresh
  // book.
  BenchDir dir;
  auto conn = open_database((dir.path / "parlivo.db").string(), kNow);
  if (!conn.ok()) std::exit(1);
  generate_book(conn.value());
  AppPaths paths;
  paths.data_dir = dir.path;
  AppState state(std::move(conn).value(), std::make_shared<SystemClock>(), nullptr, nullptr, paths);
  install_modules(state);
  // The map is static because the trace callback is a lambda with no captures, turned into a plain
  // function pointer. For each SQL text it stores total time and call count.
  static std::map<std::string, std::pair<int64_t, int64_t>> profile;
  if (std::getenv("EXP_PROFILE"))
    sqlite3_trace_v2(
        state.db.connection_unlocked().raw(), SQLITE_TRACE_PROFILE,
        [](unsigned, void*, void* p, void* x) {
          // With SQLITE_TRACE_PROFILE, p is the statement that finished and x points to its
          // elapsed time in nanoseconds.
          auto& e = profile[sqlite3_sql(static_cast<sqlite3_stmt*>(p))];
          e.first += *static_cast<sqlite3_int64*>(x);
          e.second += 1;
          return 0;
        },
        nullptr);
  // Prints the 12 statements with the most total time, nanoseconds shown as milliseconds. It then
  // clears the map so the next run starts at zero. Without EXP_PROFILE the map stays empty and
  // nothing is printed.
  auto print_profile = [] {
    std::vector<std::pair<int64_t, std::string>> top;
    for (auto& [sql, e] : profile) top.emplace_back(e.first, std::to_string(e.second) + "x " + sql.substr(0, 150));
    // Sorting through reverse iterators puts the largest totals first.
    std::sort(top.rbegin(), top.rend());
    for (size_t i = 0; i < top.size() && i < 12; ++i)
      std::printf("%8.0f ms %s\n", top[i].first / 1e6, top[i].second.c_str());
    profile.clear();
  };
  imports::ImportService svc(state);
  Run run;
  std::string session;
  // The id of the new staging session is read from the result. Every later step, such as prepare
  // and resolution, refers to it.
  run.stages.push_back(timed("stage", [&] { session = must(svc.stage_file(file), "stage")["session"]["id"]; }));
  imports::PrepareImportInput prepare{session,
                                      {{"display_name", "Name"},
                                       {"phone", "Phone"},
                                       {"email", "Email"},
                                       {"company", "Company"},
                                       {"job_title", "Job Title"},
                                       {"tags", "Tags"},
                                       {"note", "Notes"},
                                       {"address", "Address"},
                                       {"postcode", "Postcode"},
                                       {"country_name", "Country"},
                                       {"country_code", "Country Code"},
                                       {"birthday", "Birthday"},
                                       {"language_name", "Language"},
                                       {"language_code", "Language Code"},
                                       {"currency_code", "Currency"},
                                       {"tax_number", "Tax ID"},
                                       {"lead_source", "Source"},
                                       {"consent_state", "Consent"},
                                       {"contact_type", "Customer Type"},
                                       {"payment_terms_days", "Payment Terms"}},
                                      "update"};
  // Every mapping pairs a target field with the header of the same column written by row_cells.
  run.stages.push_back(timed("prepare", [&] { must(svc.prepare(prepare), "prepare"); }));
  // PARLIVO_IMPORT_BENCH_KEEP=<file> keeps a copy of the CSV run's prepared
  // database there, the input of bench/import_floor.py.
  if (const char* keep = std::getenv("PARLIVO_IMPORT_BENCH_KEEP"); keep && std::string(label) == "csv")
    (void)state.db.with([&](Connection& c) { c.execute("VACUUM INTO ?1", std::string(keep)); });
  // PARLIVO_IMPORT_BENCH_DIGEST prints a digest of what staging and preparing
  // stored, ids and times aside, to compare two builds.
  if (std::getenv("PARLIVO_IMPORT_BENCH_DIGEST")) {
    // Hashes every byte of the stored text: each byte is XORed in, then the hash is multiplied.
    // After each value a 0xff byte is mixed in, a byte UTF-8 text never holds. That way "ab","c"
    // and "a","bc" hash apart.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](std::string_view s) {
      for (unsigned char ch : s) h = (h ^ ch) * 1099511628211ull;
      h = (h ^ 0xff) * 1099511628211ull;
    };
    (void)state.db.with([&](Connection& c) {
      // The existing contact is compared by its e-mail, not its id, so ids that differ between
      // builds do not change the digest.
      auto st = c.prepare(
          "SELECT r.row_number, r.raw_json, coalesce(r.normalized_json,'-'), r.status, coalesce(r.error_code,'-'),"
          " coalesce(r.source_identity,'-'), coalesce(r.duplicate_of_row_number,'-'),"
          " coalesce((SELECT email FROM contacts WHERE id=r.existing_contact_id),'-'),"
          " coalesce(r.imported_contact_id,'-'), r.resolution FROM import_rows r ORDER BY r.row_number");
      while (st.step())
        for (int i = 0; i < 10; ++i) mix(st.is_null(i) ? "NULL" : st.text(i));
      auto s2 = c.prepare(
          "SELECT source_type, status, mapping_json, total_rows, processed_rows, valid_rows, invalid_rows,"
          " duplicate_rows, existing_rows, coalesce(original_filename,'-') FROM import_sessions");
      while (s2.step())
        for (int i = 0; i < 10; ++i) mix(s2.text(i));
      auto s3 = c.prepare("SELECT event_type, summary_json_redacted FROM audit_events ORDER BY event_type");
      while (s3.step())
        for (int i = 0; i < 2; ++i) mix(s3.is_null(i) ? "NULL" : s3.text(i));
    });
    std::printf("%s digest %016llx\n", label, static_cast<unsigned long long>(h));
  }
  // The user's choice on one existing row re-checks the later rows that would
  // create a contact with its e-mail: skipped, then updated again (the last
  // such row of the file, so the whole session lies before it).
  {
    // The latest existing row that has an e-mail. An empty result leaves the string empty, and
    // then the resolution step is skipped.
    const std::string row = must(state.db.with([&](Connection& c) {
      return c.scalar_text(
                  "SELECT id FROM import_rows WHERE import_session_id=?1 AND status='existing'"
                  " AND normalized_json ->> '$.email' IS NOT NULL ORDER BY row_number DESC LIMIT 1",
                  session)
          .value_or("");
    }), "find an existing row");
    if (!row.empty()) {
      // Both calls are timed together: setting the row to skip and then back to update re-checks
      // the later rows twice.
      Stage choice = timed("resolution", [&] {
        must(svc.set_resolution({session, row, "skip"}), "skip a row");
        must(svc.set_resolution({session, row, "update"}), "update a row");
      });
      std::printf("  %-5s one existing row skipped and updated again: %.1f ms for both\n", label, choice.ms);
    }
  }
  // PARLIVO_IMPORT_BENCH_NO_JOB stops after preparing (for work on staging and
  // preparing); PARLIVO_IMPORT_BENCH_REPEAT=n then stages and prepares the file
  // n times in all against the same book, each a new session.
  if (std::getenv("PARLIVO_IMPORT_BENCH_NO_JOB")) {
    const char* rep = std::getenv("PARLIVO_IMPORT_BENCH_REPEAT");
    // Counting from k = 1 adds n − 1 rounds to the first, so there are n in all. With the variable
    // unset, there are no extra rounds.
    for (int k = 1; rep && k < std::atoi(rep); ++k) {
      // session_id is replaced, so the prepare that follows works on the session this round just
      // staged.
      auto st = timed("stage", [&] { prepare.session_id = must(svc.stage_file(file), "stage")["session"]["id"]; });
      auto pr = timed("prepare", [&] { must(svc.prepare(prepare), "prepare"); });
      std::printf("  %-5s again: stage %6.0f ms (cpu %6.0f)   prepare %6.0f ms (cpu %6.0f)\n", label, st.ms,
                  st.cpu_ms, pr.ms, pr.cpu_ms);
    }
    print_profile();
    return run;
  }
  std::atomic<bool> done{false};
  // The longest single wait the probe saw, in nanoseconds. It is read only after the probe thread
  // has joined.
  std::atomic<int64_t> longest_ns{0};
  run.stages.push_back(timed("import job", [&] {
    must(svc.start({session, true, false}), "start");
    // A probe that asks for the connection as a command would, all along the run.
    std::thread probe([&] {
      // Between asks it sleeps 200 µs, so the probe samples the lock over and over without keeping
      // it busy all the time.
      while (!done) {
        auto t0 = std::chrono::steady_clock::now();
        (void)state.db.with([](Connection&) {});
        int64_t waited =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
        // Check and store are separate steps, and only the probe thread writes this value.
        if (waited > longest_ns) longest_ns = waited;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    // The job is run here in this thread: claimed, run and finished once, with no worker loop.
    jobs::QueueWorker worker(state, "bench-worker");
    auto claimed = must(worker.claim(state.now_ms()), "claim");
    auto outcome = worker.run(*claimed);
    (void)worker.finish(*claimed, outcome);
    // done is set only after the job is finished, so the probe covers the whole job. The join is
    // still inside the timed stage.
    done = true;
    probe.join();
    if (outcome.kind != jobs::JobOutcome::Kind::Completed) std::fprintf(stderr, "job: %s\n", outcome.code.c_str());
  }));
  // Nanoseconds to milliseconds.
  run.longest_lock_wait_ms = longest_ns / 1e6;
  run.imported = must(state.db.with([&](Connection& c) {
    return c.scalar("SELECT count(*) FROM import_rows WHERE status='imported'");
  }),
                      "count");
  // Printed for each run, so the CSV and xlsx counts can be checked against the half of the rows
  // that match the book.
  std::printf("%s: %lld rows imported\n", label, static_cast<long long>(run.imported));
  print_profile();
  return run;
}

// total adds up the wall times of the stages. CPU time and peak RSS are shown for each stage only.
void print(const char* label, const Run& run) {
  double total = 0;
  for (const auto& s : run.stages) {
    std::printf("  %-5s %-11s %9.0f ms (cpu %6.0f ms)   peak RSS %7.1f MiB\n", label, s.name, s.ms, s.cpu_ms,
                s.peak);
    total += s.ms;
  }
  std::printf("  %-5s %-11s %9.0f ms   longest connection wait during the job %.1f ms\n", label, "total", total,
              run.longest_lock_wait_ms);
}

}  // namespace

int main() {
  // Both input files live here for the whole program, apart from each run's own database
  // directory.
  BenchDir files;
  std::string csv = (files.path / "contacts.csv").string();
  std::string xlsx = (files.path / "contacts.xlsx").string();
  write_csv(csv);
  write_xlsx(xlsx);
  std::printf("CSV %.1f MiB, xlsx %.1f MiB, %d rows x 20 columns, %d contacts in the book\n",
              std::filesystem::file_size(csv) / 1048576.0, std::filesystem::file_size(xlsx) / 1048576.0, kRows,
              kExisting);
  Run csv_run = run_import(csv, "csv");
  // PARLIVO_IMPORT_BENCH_CSV_ONLY skips the workbook (for profiling runs).
  bool csv_only = std::getenv("PARLIVO_IMPORT_BENCH_CSV_ONLY") != nullptr;
  // With CSV_ONLY set the workbook is still written above, but not imported. Its Run stays empty
  // and is not printed.
  Run xlsx_run = csv_only ? Run{} : run_import(xlsx, "xlsx");
  print("csv", csv_run);
  if (!csv_only) print("xlsx", xlsx_run);
  std::string plain = (files.path / "plain.db").string();
  // The sqlite3 shell loads the same CSV into table t of a new file. Its output is discarded.
  double sqlite_ms = time_shell_ms("sqlite3 '" + plain + "' '.mode csv' '.import " + csv + " t' > /dev/null 2>&1");
  double csv_total = 0;
  // Sums the CSV run's stages: stage, prepare and import job. The resolution timing is not in this
  // list.
  for (const auto& s : csv_run.stages) csv_total += s.ms;
  std::printf("  sqlite3 .import of the CSV into a plain table: %.0f ms; CSV stage+prepare+import is %.1fx that\n",
              sqlite_ms, csv_total / sqlite_ms);
  return 0;
}
