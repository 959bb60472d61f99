#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "application/core/app_state.h"
#include "bridge/scripted_dialogs.h"
#include "commands/registry.h"
#include "fake_platform.h"
#include "infrastructure/secure_storage/memory_secret_store.h"

// A scratch directory removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The real core on a fresh database in a temporary directory, with fake
// platform ports and a settable clock. Calls go through the gate and the
// dispatcher, exactly as the interface's do.
class TestApp {
 public:
  static constexpr int64_t kStart = 1'765'000'000'000;  // 2025-12-06T05:46:40Z
  TestApp();
  ~TestApp();

  CommandOutcome call(const std::string& name, const std::string& args_json = "{}");
  CommandOutcome call(const std::string& name, const ojson& args);
  CommandOutcome call(const std::string& name, const char* args_json) { return call(name, std::string(args_json)); }
  // The result of a call that must succeed (fails the test otherwise).
  ojson ok(const std::string& name, const ojson& args = ojson::object());
  // The ErrorDto of a call that must fail with a service error.
  ojson err(const std::string& name, const ojson& args = ojson::object());
  // The plain text of a call that must fail as a call.
  std::string plain(const std::string& name, const ojson& args = ojson::object());

  // Runs f(Connection&) under the connection mutex and returns its value.
  template <class F>
  auto db(F&& f) {
    auto lock = state->db.lock();
    return f(state->db.connection_unlocked());
  }
  int64_t count(const std::string& sql);

  TempDir dir;
  std::shared_ptr<ManualClock> clock;
  std::shared_ptr<MemorySecretStore> secrets;
  std::shared_ptr<FakePlatformPreferenceService> platform;
  std::unique_ptr<AppState> state;
  ScriptedDialogs dialogs;
  QueueWorkerControl* worker = nullptr;
  WindowPort* window = nullptr;  // the desktop window, when a test gives one
};
