// Contact-sync passes on 100,000 local contacts with two enabled peers that
// publish the same 100,000 people: the first pass (every contact new to our
// snapshot, joined to the peers' identities by e-mail), a pass with nothing
// changed, one where 1% of one peer's entries are newer and the pass after it
// (which reads the contact book again, as the last pass wrote to it). Each line gives
// wall time, the database lock's hold, the RSS before the pass and the peak
// RSS during it (the peak is reset before each pass). Then
// the live-mode poll with no connection file and with all five; first of all,
// the settings panel's status on a fresh install.
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>

#include "application/contact_sync/contact_sync_service.h"
#include "application/contact_sync/sync_json_writer.h"
#include "application/core/app_state.h"
#include "common/uuid.h"
#include "infrastructure/database/open_database.h"
#include "support/bench_db.h"

namespace cs = contact_sync;
namespace fs = std::filesystem;

namespace {
constexpr int kContacts = 100000;
constexpr int64_t kNow = 1'765'000'000'000;

// The process's peak RSS since the last reset_peak_rss(), from VmHWM: each
// pass line shows what that pass took, not what the harness held before it.
long peak_rss_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }
long rss_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return 0;
}

std::string phone_of(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "+6012%08d", i);
  return buf;
}

void generate_book(Connection& c) {
  Transaction tx(c);
  c.exec("INSERT INTO contact_custom_field_definitions(id,workspace_id,field_key,label,field_type,options_json,sort_order)"
         " VALUES('f-tier','local','tier','Tier','single_select','[\"gold\",\"silver\"]',1)");
  auto contact = c.prepare(
      "INSERT INTO contacts(id,workspace_id,first_name,last_name,display_name,email,company,consent_state,created_at,"
      "updated_at) VALUES(?1,'local',?2,?3,?4,?5,?6,'opted_in',?7,?7)");
  auto phone = c.prepare(
      "INSERT INTO contact_identifiers(id,contact_id,identifier_type,raw_value,normalized_value,is_primary,created_at)"
      " VALUES(?1,?2,'phone',?3,?3,1,?4)");
  auto value = c.prepare(
      "INSERT INTO contact_custom_field_values(contact_id,field_definition_id,value_json,updated_at) VALUES(?1,'f-tier',?2,1)");
  for (int i = 0; i < kContacts; ++i) {
    std::string id = new_uuid_v7_at(kNow + i);
    contact.reset();
    contact.bind_all(id, "First" + std::to_string(i), "Last", "First" + std::to_string(i) + " Last",
                     "user" + std::to_string(i) + "@example.com", "Company " + std::to_string(i % 500), kNow + i);
    contact.run();
    phone.reset();
    phone.bind_all(new_uuid_v7_at(kNow + i), id, phone_of(i), kNow + i);
    phone.run();
    value.reset();
    value.bind_all(id, std::string(i % 2 ? "\"gold\"" : "\"silver\""));
    value.run();
  }
  tx.commit();
}

cs::Snapshot peer_snapshot(const std::string& app, int64_t at) {
  cs::Snapshot s;
  s.app_id = app;
  s.entries.reserve(kContacts);
  for (int i = 0; i < kContacts; ++i) {
    cs::SnapshotEntry e;
    e.local_id = app + "-" + std::to_string(i);
    e.sync_id = "sync-" + std::to_string(i);
    e.source_app = app;
    e.updated_at = at;
    e.contact.first_name = "First" + std::to_string(i);
    e.contact.last_name = "Last";
    e.contact.email = "user" + std::to_string(i) + "@example.com";
    e.contact.phone = phone_of(i);
    e.contact.company = "Peer company " + std::to_string(i % 300);
    e.contact.currency_code = "MYR";
    e.contact.consent = "opt_in";
    s.entries.push_back(std::move(e));
  }
  return s;
}

// Written in pieces, as the application writes its own: no copy of the text.
void write_peer(const cs::SyncPlace& p, const cs::Snapshot& s) {
  if (!cs::write_json(p.root, cs::snapshot_path(p, s.app_id), [&](const std::function<bool(std::string_view)>& write) {
        return cs::encode_snapshot(s, write, size_t{1} << 20);
      }))
    std::abort();
}

template <class F>
double timed_ms(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void pass_line(const char* name, AppState& state) {
  cs::ContactSyncResult r;
  const long before = rss_mb();
  reset_peak_rss();
  double ms = timed_ms([&] {
    auto res = cs::run(state, false);
    if (!res) {
      std::fprintf(stderr, "pass failed: %s\n", res.error().display().c_str());
      std::abort();
    }
    r = *res;
  });
  std::printf("%-34s %9.0f ms  lock %7.0f ms  RSS before %4ld MiB, peak %5ld MiB  (published %llu, applied %llu, skipped %llu)\n", name,
              ms, cs::last_lock_hold_us() / 1000.0, before, peak_rss_mb(), static_cast<unsigned long long>(r.published),
              static_cast<unsigned long long>(r.applied), static_cast<unsigned long long>(r.skipped));
}

}  // namespace

int main() {
  BenchDir dir;
  auto clock = std::make_shared<SystemClock>();
  auto conn = open_database((dir.path / "parlivo.db").string(), kNow);
  if (!conn.ok()) return 1;
  AppPaths paths{dir.path, dir.path, dir.path};
  paths.sync_root = dir.path / "sync";
  paths.application_dirs = {dir.path / "applications"};
  AppState state(std::move(conn).value(), clock, nullptr, nullptr, paths);
  (void)state.db.with([](Connection& c) { generate_book(c); });
  cs::SyncPlace place = cs::sync_place(state);
  fs::create_directories(dir.path / "applications");
  for (const char* exe : {"oltrana", "tarnello", "bexford", "quenmar", "velkari"})
    std::ofstream(dir.path / "applications" / (std::string("com.tolvane.") + exe + ".desktop")) << "x";

  // Settings -> Integration on a fresh install: no settings or connection file yet.
  {
    double first = timed_ms([&] {
      if (!cs::status(place)) std::abort();
    });
    const int n = 20;
    double ms = timed_ms([&] {
      for (int i = 0; i < n; ++i)
        if (!cs::status(place)) std::abort();
    });
    std::printf("%-34s %9.2f ms per status (the first %.2f ms)\n", "status, fresh install", ms / n, first);
  }

  std::printf("contact sync: %d local contacts, peers tarnello and bexford with %d entries each\n", kContacts, kContacts);
  write_peer(place, peer_snapshot("tarnello", 1000));
  write_peer(place, peer_snapshot("bexford", 1000));
  for (const char* peer : {"tarnello", "bexford"})
    if (!cs::update(place, {"live", std::string(peer), true})) return 1;

  malloc_trim(0);
  pass_line("first pass (all new to our snapshot)", state);
  pass_line("pass with no change", state);
  {
    // Built, written and freed before the pass: the harness holds no peer copy meanwhile.
    cs::Snapshot tarnello = peer_snapshot("tarnello", 1000);
    for (int i = 0; i < kContacts; i += 100) {
      tarnello.entries[i].updated_at = clock->now_ms() + 1000;
      tarnello.entries[i].contact.company = "Changed";
    }
    write_peer(place, tarnello);
  }
  malloc_trim(0);
  pass_line("pass with 1% changed", state);
  // The contacts just applied changed the book: this pass reads it again.
  pass_line("next pass (book read again)", state);

  // Poll: one run to store the signatures, then polls that find nothing changed.
  auto poll_line = [&](const char* name) {
    (void)cs::poll(state);
    const int n = 20;
    double ms = timed_ms([&] {
      for (int i = 0; i < n; ++i)
        if (!cs::poll(state)) std::abort();
    });
    std::printf("%-34s %9.2f ms per poll\n", name, ms / n);
  };
  fs::remove_all(place.root / "connections");
  poll_line("poll, 0 connection files");
  for (const char* peer : {"oltrana", "tarnello", "bexford", "quenmar", "velkari"})
    if (!cs::update(place, {"live", std::string(peer), true})) return 1;
  for (const char* peer : {"oltrana", "quenmar", "velkari"}) {
    cs::Snapshot empty;
    empty.app_id = peer;
    write_peer(place, empty);
  }
  (void)cs::run(state, false);
  poll_line("poll, 5 connection files");
  return 0;
}
