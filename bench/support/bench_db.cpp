/*
 * Benchmark helpers: a uniquely named scratch folder under the system temp directory, deleted with
 * all its contents when the object goes away; a bulk filler for contacts; and a wall-clock timer
 * around a shell command.
 */
#include "support/bench_db.h"

#include <chrono>
#include <cstdlib>

#include "common/uuid.h"

BenchDir::BenchDir() {
  path = std::filesystem::temp_directory_path() / ("parlivo-bench-" + new_uuid_v7());
  std::filesystem::create_directories(path);
}

BenchDir::~BenchDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path, ec);
}

void generate_contacts(Connection& c, int n, int64_t now_ms) {
  static const char* first[] = {"Ana", "Budi", "Chen", "Dewi", "Eng", "Farah", "Gopal", "Hana", "Ismail", "Jia"};
  static const char* last[] = {"Tan", "Lim", "Wong", "Rahman", "Kumar", "Lee", "Ng", "Abdullah", "Goh", "Chua"};
  Transaction tx(c);
  auto st = c.prepare(
      "INSERT INTO contacts(id, workspace_id, first_name, last_name, display_name, email, company, "
      "created_at, updated_at) VALUES (?1, 'local', ?2, ?3, ?4, ?5, ?6, ?7, ?7)");
  for (int i = 0; i < n; ++i) {
    std::string f = first[i % 10], l = last[(i / 10) % 10];
    std::string display = f + " " + l + " " + std::to_string(i);
    st.reset();
    st.bind_all(new_uuid_v7_at(now_ms + i), f, l, display, "user" + std::to_string(i) + "@example.com",
                "Company " + std::to_string(i % 500), now_ms + i);
    st.run();
  }
  tx.commit();
}

double time_shell_ms(const std::string& command) {
  auto t0 = std::chrono::steady_clock::now();
  int rc = std::system(command.c_str());
  (void)rc;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}
