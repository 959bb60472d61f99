// The contact list on a book of 100,000 generated contacts (phones, consent
// states, lead sources, tags and custom values): the first page, one- and
// two-word searches, a phone-fragment search and a filtered, sorted page.
// Each case also reports the sqlite3 shell's time for the same statements
// (traced from one call, values inlined) on the same file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <vector>

#include "application/core/app_state.h"
#include "application/contacts/contact_list_query.h"
#include "application/contacts/contact_select.h"
#include "application/contacts/contact_service.h"
#include "common/uuid.h"
#include "infrastructure/database/open_database.h"
#include "support/bench_db.h"

using namespace contacts;

namespace {

constexpr int kContacts = 100000;
constexpr int64_t kNow = 1'700'000'000'000;

void generate_contact_book(Connection& c) {
  static const char* first[] = {"Ana", "Budi", "Chen", "Dewi", "Eng", "Farah", "Gopal", "Hana", "Ismail", "Jia",
                                "Kavya", "Lina", "Mei", "Nurul", "Omar", "Priya", "Qi", "Rosa", "Siti", "Tomas"};
  static const char* last[] = {"Tan", "Lim", "Wong", "Rahman", "Kumar", "Lee", "Ng", "Abdullah", "Goh", "Chua",
                               "Santos", "Ong", "Yusof", "Pillai", "Teo", "Ho", "Chong", "Ismail", "Low", "Yap"};
  static const char* consent[] = {"unknown", "opted_in", "opted_out"};
  static const char* codes[] = {"60", "65", "62", "1", "44"};
  Transaction tx(c);
  c.exec("INSERT INTO lead_sources(id, workspace_id, name, created_at) VALUES ('src-web', 'local', 'Web form', 1)");
  for (int t = 0; t < 5; ++t)
    c.execute("INSERT INTO tags(id, workspace_id, name, created_at) VALUES (?1, 'local', ?2, 1)",
              "tag-" + std::to_string(t), "Tag " + std::to_string(t));
  c.exec("INSERT INTO contact_custom_field_definitions(id, workspace_id, field_key, label, field_type, options_json, "
         "sort_order) VALUES ('f-tier', 'local', 'tier', 'Tier', 'single_select', '[\"gold\",\"silver\"]', 1), "
         "('f-score', 'local', 'score', 'Score', 'number', '[]', 2), "
         "('f-since', 'local', 'since', 'Since', 'date', '[]', 3)");
  auto contact = c.prepare(
      "INSERT INTO contacts(id, workspace_id, first_name, last_name, display_name, email, company, country_code, "
      "consent_state, source_id, created_at, updated_at) VALUES (?1, 'local', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
      "?10)");
  auto phone = c.prepare(
      "INSERT INTO contact_identifiers(id, contact_id, identifier_type, raw_value, normalized_value, country_code, "
      "is_primary, created_at) VALUES (?1, ?2, 'phone', ?3, ?3, ?4, 1, ?5)");
  auto tag = c.prepare("INSERT INTO contact_tags(contact_id, tag_id, created_at) VALUES (?1, ?2, 1)");
  auto value = c.prepare(
      "INSERT INTO contact_custom_field_values(contact_id, field_definition_id, value_json, updated_at) "
      "VALUES (?1, ?2, ?3, 1)");
  for (int i = 0; i < kContacts; ++i) {
    std::string id = new_uuid_v7_at(kNow + i);
    std::string f = first[i % 20], l = last[(i / 20) % 20];
    std::string code = codes[i % 5];
    char digits[32];
    std::snprintf(digits, sizeof digits, "+%s1%08d", code.c_str(), (i * 7919) % 100000000);
    contact.reset();
    contact.bind_all(id, f, l, f + " " + l, "user" + std::to_string(i) + "@example.com",
                     "Company " + std::to_string(i % 500), code, consent[i % 3],
                     i % 4 == 0 ? "src-web" : "source-manual", kNow + i);
    contact.run();
    phone.reset();
    phone.bind_all(new_uuid_v7_at(kNow + i), id, std::string(digits), code, kNow + i);
    phone.run();
    if (i % 3 == 0) {
      tag.reset();
      tag.bind_all(id, "tag-" + std::to_string(i % 5));
      tag.run();
    }
    const std::pair<const char*, std::string> values[] = {
        {"f-tier", i % 2 ? "\"gold\"" : "\"silver\""},
        {"f-score", std::to_string(i % 1000)},
        {"f-since", "\"2020-01-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) + "\""}};
    for (const auto& [def, json] : values) {
      value.reset();
      value.bind_all(id, def, json);
      value.run();
    }
  }
  tx.commit();
  c.exec("ANALYZE");
}

// One opened book shared by every case.
struct Book {
  BenchDir dir;
  std::string path;
  std::unique_ptr<AppState> state;
  // PARLIVO_CONTACTS_BENCH_DB names a file to keep (and reuse) for study
  // with the sqlite3 shell.
  Book() {
    const char* keep = std::getenv("PARLIVO_CONTACTS_BENCH_DB");
    path = keep ? keep : (dir.path / "contacts.db").string();
    bool fresh = !std::filesystem::exists(path);
    auto conn = open_database(path, kNow);
    if (!conn.ok()) throw std::runtime_error(conn.error().display());
    if (fresh) generate_contact_book(conn.value());
    if (const char* pragma = std::getenv("PARLIVO_BENCH_PRAGMA")) conn->exec(pragma);
    conn->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    AppPaths paths;
    paths.data_dir = dir.path;
    state = std::make_unique<AppState>(std::move(conn).value(), std::make_shared<SystemClock>(), nullptr, nullptr,
                                       paths);
  }
};

Book& book() {
  static Book b;
  return b;
}

// Every statement one list_contacts call runs, with its values inlined,
// captured through SQLite's statement trace.
std::vector<std::string> traced_statements(const ContactQuery& q) {
  std::vector<std::string> out;
  sqlite3* db = book().state->db.connection_unlocked().raw();
  auto trace = [](unsigned, void* ctx, void* stmt, void*) -> int {
    char* text = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
    // The full-text table's own statements run inside ours; the shell runs them too.
    if (text && !std::strstr(text, "'main'.'search_index"))
      static_cast<std::vector<std::string>*>(ctx)->push_back(text);
    sqlite3_free(text);
    return 0;
  };
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, trace, &out);
  auto page = ContactService(*book().state).list_contacts(q);
  sqlite3_trace_v2(db, 0, nullptr, nullptr);
  return out;
}

// Median over 15 runs of the sqlite3 shell's own timer (CPU) for the same statements.
double shell_median_ms(const ContactQuery& q) {
  std::string script_path = (book().dir.path / "query.sql").string();
  std::vector<std::string> statements = traced_statements(q);
  {
    std::ofstream script(script_path);
    script << ".output /dev/null\n.timer on\n";
    for (int i = 0; i < 15; ++i)
      for (const auto& st : statements) script << st << ";\n";
  }
  std::string out_path = (book().dir.path / "timer.txt").string();
  std::string cmd = "sqlite3 '" + book().path + "' < '" + script_path + "' > '" + out_path + "' 2>&1";
  if (std::system(cmd.c_str()) != 0) {
    std::ifstream err(out_path);
    std::string first;
    std::getline(err, first);
    std::fprintf(stderr, "sqlite3 failed: %s\n", first.c_str());
    return -1;
  }
  std::ifstream timer(out_path);
  std::string line;
  std::vector<double> runs;
  // The shell prints its real time in whole milliseconds; user + sys is finer.
  static const std::regex kTimes(R"(Run Time: real [0-9.]+ user ([0-9.]+) sys ([0-9.]+))");
  while (std::getline(timer, line)) {
    std::smatch m;
    if (std::regex_search(line, m, kTimes)) runs.push_back((std::stod(m[1]) + std::stod(m[2])) * 1000.0);
  }
  std::vector<double> totals;
  size_t n = statements.size();
  for (size_t i = 0; n > 0 && i + n <= runs.size(); i += n) {
    double sum = 0;
    for (size_t k = 0; k < n; ++k) sum += runs[i + k];
    totals.push_back(sum);
  }
  if (totals.empty()) {
    std::fprintf(stderr, "sqlite3 timings: %zu for %zu statements\n", runs.size(), n);
    return -1;
  }
  std::sort(totals.begin(), totals.end());
  return totals[totals.size() / 2];
}

void run_query(benchmark::State& state, const ContactQuery& q) {
  ContactService service(*book().state);
  int64_t total = 0;
  for (auto _ : state) {
    auto page = service.list_contacts(q);
    if (!page.ok()) return state.SkipWithError(page.error().display().c_str());
    total = page->total;
    benchmark::DoNotOptimize(page->data.data());
  }
  state.counters["total"] = static_cast<double>(total);
  state.counters["sqlite3_shell_cpu_ms"] = shell_median_ms(q);
}

ContactQuery query(uint32_t page_size = 50) {
  ContactQuery q;
  q.page = 1;
  q.page_size = page_size;
  return q;
}

void BM_ListFirstPage(benchmark::State& state) { run_query(state, query()); }

void BM_SearchOneWord(benchmark::State& state) {
  ContactQuery q = query();
  q.search = "priya";
  run_query(state, q);
}

void BM_SearchTwoWords(benchmark::State& state) {
  ContactQuery q = query();
  q.search = "priya ong";
  run_query(state, q);
}

void BM_SearchPhoneFragment(benchmark::State& state) {
  ContactQuery q = query();
  q.search = "6512345";
  run_query(state, q);
}

void BM_FilteredSortedPage(benchmark::State& state) {
  ContactQuery q = query();
  q.consent_state = "opted_in";
  q.country_calling_code = "60";
  q.sort = "name_asc";
  run_query(state, q);
}

}  // namespace

BENCHMARK(BM_ListFirstPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchOneWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTwoWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchPhoneFragment)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilteredSortedPage)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
