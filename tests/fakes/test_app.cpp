/*
 * Builds a full application core for tests. Each TestApp gets a scratch directory, copies a
 * pre-migrated template database into it, opens it and installs the modules and messaging. Command
 * calls then go through the same parse, invoke and dispatch path the interface uses. The helpers
 * ok, err and plain each expect one outcome kind and return the matching part of it, while db and
 * count run SQL on the shared connection under its lock.
 */
#include "test_app.h"

#include <random>

#include "app/messaging_setup.h"
#include "modules/module_registry.h"
#include "common/uuid.h"
#include "infrastructure/database/open_database.h"

namespace {

// A migrated and seeded database shared by the test processes: building one
// runs all migrations, so each test copies a template made once per schema.
std::filesystem::path template_database(int64_t now) {
  std::string key;
  // The key covers every migration's version, name and SQL, so any schema change hashes to a new
  // template file name; the start time is part of the name too, so a different clock start gets
  // its own template.
  for (const Migration& m : migration_list()) key += std::to_string(m.version) + m.name + m.sql;
  auto tmpl = std::filesystem::temp_directory_path() /
              ("parlivo-test-template-" + std::to_string(std::hash<std::string>{}(key)) + "-" +
               std::to_string(now) + ".db");
  if (std::filesystem::exists(tmpl)) return tmpl;
  // Building under a unique staging name and renaming afterwards means no process finds a
  // half-built template under the final name.
  auto staging = std::filesystem::temp_directory_path() / ("parlivo-test-template-" + new_uuid_v7());
  {
    auto conn = open_database(staging.string(), now);
    if (!conn.ok()) throw std::runtime_error("test database did not open: " + conn.error().display());
    // Checkpointing and leaving WAL mode put the whole database into the single main file, so
    // copying only that file captures all its data.
    conn->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    conn->exec("PRAGMA journal_mode = DELETE");
  }
  std::error_code ec;
  std::filesystem::rename(staging, tmpl, ec);  // another process may have won the race: fine
  // Removes the staging file when the rename failed; after a successful rename there is nothing
  // left to remove.
  std::filesystem::remove(staging, ec);
  return tmpl;
}

}  // namespace

TempDir::TempDir() {
  path_ = std::filesystem::temp_directory_path() / ("parlivo-test-" + new_uuid_v7());
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

TestApp::TestApp()
    : clock(std::make_shared<ManualClock>(kStart)),
      secrets(std::make_shared<MemorySecretStore>()),
      platform(std::make_shared<FakePlatformPreferenceService>()) {
  AppPaths paths;
  paths.data_dir = dir.path() / "data";
  paths.cache_dir = dir.path() / "cache";
  paths.home_dir = dir.path() / "home";
  paths.sync_root = dir.path() / "sync";
  paths.application_dirs = {dir.path() / "applications"};
  std::filesystem::create_directories(paths.data_dir);
  std::filesystem::create_directories(paths.cache_dir);
  std::filesystem::copy_file(template_database(clock->now_ms()), paths.data_dir / "parlivo.db");
  auto conn = open_database((paths.data_dir / "parlivo.db").string(), clock->now_ms());
  if (!conn.ok()) throw std::runtime_error("test database did not open: " + conn.error().display());
  state = std::make_unique<AppState>(std::move(conn).value(), clock, secrets, platform, paths);
  install_modules(*state);
  // No test reaches the internet: until a test points the transport at its
  // fake Graph API, requests go to a closed loopback port.
  auto installed = install_messaging(*state, GraphBase{"http://127.0.0.1:9/", true});
  if (!installed.ok()) throw std::runtime_error("messaging did not install: " + installed.error().display());
}

TestApp::~TestApp() = default;

CommandOutcome TestApp::call(const std::string& name, const std::string& args_json) {
  std::string e;
  ParseFailure why = ParseFailure::Syntax;
  // Only malformed JSON stops the test; arguments that parse but fail other checks still go
  // through, so tests can assert the command's own rejection.
  if (!parse_args(args_json, &e, &why) && why == ParseFailure::Syntax) throw std::runtime_error("bad test JSON: " + e);
  Invoke inv = make_invoke(name, args_json);
  CommandContext ctx{*state, ShellServices{&dialogs, window}, worker};
  return invoke_command(ctx, inv);
}

CommandOutcome TestApp::call(const std::string& name, const ojson& args) { return call(name, args.dump()); }

ojson TestApp::ok(const std::string& name, const ojson& args) {
  CommandOutcome o = call(name, args);
  EXPECT_EQ(o.kind, CommandOutcome::Kind::Ok) << name << " failed: " << o.value.dump() << o.text;
  return o.value;
}

ojson TestApp::err(const std::string& name, const ojson& args) {
  CommandOutcome o = call(name, args);
  EXPECT_EQ(o.kind, CommandOutcome::Kind::ServiceError) << name << ": " << o.value.dump() << o.text;
  return o.value;
}

std::string TestApp::plain(const std::string& name, const ojson& args) {
  CommandOutcome o = call(name, args);
  EXPECT_EQ(o.kind, CommandOutcome::Kind::PlainError) << name << ": " << o.value.dump();
  return o.text;
}

int64_t TestApp::count(const std::string& sql) {
  return db([&](Connection& c) { return c.scalar(sql); });
}
