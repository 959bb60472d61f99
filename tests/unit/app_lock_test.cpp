// App lock through the command surface: the gate, the idle rule, configuring,
// unlocking, the PIN block and its persistence across a restart.
#include <sodium.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "application/privacy/privacy_service.h"
#include "fakes/test_app.h"

namespace {

// Six digits, the shortest PIN that configure_app_lock accepts.
constexpr const char* kPin = "246810";
constexpr int64_t kMinute = 60'000;

// pin and confirmPin are always equal; currentPin is added only when given, so callers can leave
// it out entirely.
ojson configure_args(const std::string& pin, int64_t minutes = 15, bool lock_on_minimize = true,
                     std::optional<std::string> current = std::nullopt) {
  ojson in = {{"pin", pin}, {"confirmPin", pin}, {"autoLockMinutes", minutes}, {"lockOnMinimize", lock_on_minimize}};
  if (current) in["currentPin"] = *current;
  return {{"input", in}};
}
ojson pin_args(const std::string& pin) { return {{"input", {{"pin", pin}}}}; }

// detailSafe is shown as "<null>" when it is absent or not a string, so the expected text pins the
// exact detail.
void expect_error(const ojson& dto, const std::string& code, const std::string& detail) {
  EXPECT_EQ(dto.value("code", ""), code) << dto.dump();
  EXPECT_EQ(dto.value("detailSafe", ojson()).is_string() ? dto["detailSafe"].get<std::string>() : "<null>", detail);
}

// Starts the process again on the same database and secret store.
void restart(TestApp& app) {
  // Loads a fresh session from the same database and secret store at the fake clock's time and
  // swaps it in under the session mutex, as a process start would.
  auto s = SecuritySession::load(app.state->db, *app.secrets, app.clock->now_ms());
  ASSERT_TRUE(s.ok()) << s.error().display();
  std::lock_guard<std::mutex> lock(app.state->security.mutex);
  app.state->security.session = s.value();
}

int64_t audit_count(TestApp& app, const std::string& event_type) {
  return app.db([&](Connection& c) {
    return c.scalar("SELECT count(*) FROM audit_events WHERE event_type = ?1", event_type);
  });
}

std::optional<std::string> stored(TestApp& app, const char* key) {
  // Index 0 of the variant is the found-or-absent value; if the store returns its other
  // alternative, std::get throws and the test fails.
  return std::get<0>(app.secrets->get_secret(key));
}

// An app with the lock configured (open) at `minutes`.
void enable(TestApp& app, int64_t minutes = 15, const std::string& pin = kPin) {
  // No current PIN is sent, so this works only while the lock is still disabled.
  ojson st = app.ok("configure_app_lock", configure_args(pin, minutes));
  ASSERT_TRUE(st["appLockEnabled"].get<bool>());
  ASSERT_FALSE(st["isLocked"].get<bool>());
}

}  // namespace

TEST(AppLock, FreshDatabaseStatus) {
  TestApp app;
  restart(app);
  ojson st = app.ok("get_security_status");
  // With no settings, the lock starts disabled and open, with 15 minutes, lock-on-minimize on and
  // locale "en".
  EXPECT_EQ(st.dump(),
            R"({"appLockEnabled":false,"isLocked":false,"autoLockMinutes":15,"lockOnMinimize":true,)"
            R"("failedAttempts":0,"retryAfterSeconds":0,"secureStorageAvailable":true,"locale":"en"})");
  // Every command passes while the lock is disabled.
  app.ok("database_health");
}

TEST(AppLock, GateRefusesEveryCommandButTheLockScreenOnes) {
  TestApp app;
  enable(app);
  app.ok("lock_app");
  int64_t audits = app.count("SELECT count(*) FROM audit_events");
  // Even lock_app, configure_app_lock, unknown names, a wrong-case name and an empty name are
  // refused with the same locked error; only get_security_status and unlock_app pass while locked.
  for (const char* name : {"lock_app", "touch_security_session", "configure_app_lock", "disable_app_lock",
                           "database_health", "save_preferences", "no_such_command", "Lock_app", ""}) {
    CommandOutcome o = app.call(name, configure_args(kPin));
    ASSERT_EQ(o.kind, CommandOutcome::Kind::ServiceError) << name << " " << o.text;
    EXPECT_EQ(o.value.dump(),
              R"({"code":"AUTHENTICATION_REQUIRED","detailSafe":"app is locked",)"
              R"("messageKey":"errors.authenticationRequired","retryable":true})")
        << name;
  }
  // The refusals write no audit rows.
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events"), audits);  // refusals write nothing
  EXPECT_TRUE(app.ok("get_security_status")["isLocked"].get<bool>());
  expect_error(app.err("unlock_app", pin_args("000000")), "AUTHENTICATION_REQUIRED", "PIN was not accepted");
  EXPECT_FALSE(app.ok("unlock_app", pin_args(kPin))["isLocked"].get<bool>());
  app.ok("database_health");
  // Once open again, an unknown name reaches the dispatcher.
  EXPECT_EQ(app.plain("no_such_command"), "Command no_such_command not found");
}

TEST(AppLock, DisabledLockLetsEverythingThroughEvenWhenMarkedLocked) {
  TestApp app;
  {
    std::lock_guard<std::mutex> lock(app.state->security.mutex);
    // Marks the session locked without enabling the lock, a state configure_app_lock never
    // produces.
    app.state->security.session.locked = true;
  }
  app.ok("database_health");
  // With the lock disabled, lock_app still answers isLocked false.
  EXPECT_FALSE(app.ok("lock_app")["isLocked"].get<bool>());
  EXPECT_EQ(audit_count(app, "security.app_lock.locked"), 1);  // written even with the lock off
}

TEST(AppLock, IdleRuleAtTheLimit) {
  struct Case {
    int64_t minutes;
    int64_t idle_ms;
    bool locked;
  } cases[] = {
      {5, 5 * kMinute - 1, false},
      {5, 5 * kMinute, true},
      {15, 15 * kMinute + 1, true},
      {0, 365 * 24 * 60 * kMinute, false},  // 0 means never
      {5, -10 * kMinute, false},            // clock set back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.minutes << " min, idle " << c.idle_ms);
    TestApp app;
    enable(app, c.minutes);
    app.clock->advance(c.idle_ms);
    // The gate applies the rule and never counts as activity.
    CommandOutcome o = app.call("database_health");
    EXPECT_EQ(o.kind, c.locked ? CommandOutcome::Kind::ServiceError : CommandOutcome::Kind::Ok);
    EXPECT_EQ(app.ok("get_security_status")["isLocked"].get<bool>(), c.locked);
  }
}

TEST(AppLock, StatusAndTouchApplyTheIdleRule) {
  TestApp app;
  enable(app, 5);
  // One millisecond short of the limit, the status read keeps the session open.
  app.clock->advance(5 * kMinute - 1);
  EXPECT_FALSE(app.ok("get_security_status")["isLocked"].get<bool>());
  // After the touch, database_health is called 1 ms before the limit and the lock follows 1 ms
  // later, so gate calls never count as activity.
  app.ok("touch_security_session");  // activity moves the limit
  app.clock->advance(5 * kMinute - 1);
  app.ok("database_health");
  app.clock->advance(1);
  EXPECT_TRUE(app.ok("get_security_status")["isLocked"].get<bool>());

  // Touch after the interval, bypassing the gate: refused and left locked.
  TestApp other;
  enable(other, 5);
  other.clock->advance(5 * kMinute);
  // Called directly at exactly the interval, touch refuses and leaves the session locked instead
  // of reviving it.
  auto r = PrivacyService::touch_security_session(*other.state);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().detail, "app is locked");
  EXPECT_TRUE(other.ok("get_security_status")["isLocked"].get<bool>());
  // The clock set back before the last activity does not lock, and touch records it.
  TestApp back;
  enable(back, 5);
  // With the clock moved back, touch records the earlier time, and the limit is then counted from
  // that time.
  back.clock->advance(-3 * kMinute);
  back.ok("touch_security_session");
  back.clock->advance(5 * kMinute - 1);
  EXPECT_FALSE(back.ok("get_security_status")["isLocked"].get<bool>());
}

TEST(AppLock, TouchWithLockDisabledRecordsActivity) {
  TestApp app;
  ojson st = app.ok("touch_security_session");
  EXPECT_FALSE(st["appLockEnabled"].get<bool>());
  // Touch records activity even with the lock disabled.
  EXPECT_EQ(app.state->security.session.last_activity, app.clock->now_ms());
}

TEST(AppLock, ConfigureValidationMessages) {
  struct Case {
    std::string pin, confirm;
    int64_t minutes;
    std::string message;
  } cases[] = {
      {"12345", "12345", 15, "PIN must contain 6 to 12 digits"},
      {"1234567890123", "1234567890123", 15, "PIN must contain 6 to 12 digits"},
      {"123 456", "123 456", 15, "PIN must contain 6 to 12 digits"},
      {"12a456", "12a456", 15, "PIN must contain 6 to 12 digits"},
      {"\xd9\xa1\xd9\xa2\xd9\xa3", "\xd9\xa1\xd9\xa2\xd9\xa3", 15, "PIN must contain 6 to 12 digits"},  // 6 bytes
      {"12345", "99999", 15, "PIN must contain 6 to 12 digits"},  // format before confirmation
      {"123456", "123457", 15, "PIN confirmation does not match"},
      {"123456", "123456 ", 15, "PIN confirmation does not match"},
      {"123456", "123457", 10, "PIN confirmation does not match"},
      {"123456", "123456", 10, "unsupported auto-lock interval"},
      {"123456", "123456", -5, "unsupported auto-lock interval"},
      {"123456", "123456", 61, "unsupported auto-lock interval"},
  };
  TestApp app;
  for (const Case& c : cases) {
    ojson args = {{"input", {{"pin", c.pin}, {"confirmPin", c.confirm}, {"autoLockMinutes", c.minutes},
                             {"lockOnMinimize", true}}}};
    expect_error(app.err("configure_app_lock", args), "VALIDATION_ERROR", c.message);
  }
  // None of the refused attempts stored a verifier.
  EXPECT_FALSE(stored(app, "app-lock-verifier"));
  EXPECT_FALSE(app.ok("get_security_status")["appLockEnabled"].get<bool>());
  // 6 and 12 digits, and every interval of the list, are accepted.
  app.ok("configure_app_lock", configure_args("000000", 0));
  for (int64_t m : {5, 30, 60}) {
    app.ok("configure_app_lock", configure_args("123456789012", m, false, m == 5 ? "000000" : "123456789012"));
  }
}

TEST(AppLock, ConfigureStoresVerifierSettingsAndAudit) {
  TestApp app;
  ojson st = app.ok("configure_app_lock", configure_args(kPin, 30, false));
  EXPECT_EQ(st["autoLockMinutes"], 30);
  EXPECT_FALSE(st["lockOnMinimize"].get<bool>());

  auto verifier = stored(app, "app-lock-verifier");
  ASSERT_TRUE(verifier);
  // The verifier is an argon2id string with fixed cost settings.
  EXPECT_EQ(verifier->rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u) << *verifier;
  std::string tail = verifier->substr(std::string("$argon2id$v=19$m=19456,t=2,p=1$").size());
  // After the parameters, 22 characters of unpadded base64 hold the 16-byte salt, then a '$', then
  // 43 characters for the 32-byte hash: 22+1+43 = 66, and 66 - 23 = 43.
  EXPECT_EQ(tail.find('$'), 22u);                 // 16-byte salt, unpadded
  EXPECT_EQ(tail.size() - 23, 43u);               // 32-byte hash, unpadded
  EXPECT_EQ(verifier->find(kPin), std::string::npos);

  app.db([&](Connection& c) {
    Statement s = c.prepare(
        "SELECT app_lock_enabled, auto_lock_minutes, lock_on_minimize, updated_at FROM privacy_settings "
        "WHERE workspace_id = 'local'");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.i64(0), 1);
    EXPECT_EQ(s.i64(1), 30);
    EXPECT_EQ(s.i64(2), 0);
    EXPECT_EQ(s.i64(3), app.clock->now_ms());
    // The audit row carries only the interval and the minimize setting, never the PIN, and its
    // actor is the active profile.
    Statement a = c.prepare(
        "SELECT entity_type, entity_id, summary_json_redacted, actor_id IS NOT NULL AND actor_id = "
        "(SELECT active_profile_id FROM workspace_profile_context WHERE workspace_id = 'local'), occurred_at "
        "FROM audit_events WHERE event_type = 'security.app_lock.configured'");
    ASSERT_TRUE(a.step());
    EXPECT_EQ(a.text(0), "privacy_settings");
    EXPECT_EQ(a.text(1), "local");
    EXPECT_EQ(a.text(2), R"({"autoLockMinutes":30,"lockOnMinimize":false})");
    EXPECT_EQ(a.i64(3), 1);
    EXPECT_EQ(a.i64(4), app.clock->now_ms());
  });
}

TEST(AppLock, ChangingAnEnabledLockNeedsTheCurrentPin) {
  TestApp app;
  enable(app);
  // Changing an enabled lock needs currentPin: missing and wrong are refused with different
  // messages.
  expect_error(app.err("configure_app_lock", configure_args("135790")), "AUTHENTICATION_REQUIRED",
               "current PIN is required");
  expect_error(app.err("configure_app_lock", configure_args("135790", 15, true, "000000")),
               "AUTHENTICATION_REQUIRED", "PIN was not accepted");
  // A wrong current PIN while configuring does not count toward the unlock block.
  EXPECT_EQ(app.ok("get_security_status")["failedAttempts"], 0);  // not counted
  ojson st = app.ok("configure_app_lock", configure_args("135790", 60, false, kPin));
  EXPECT_EQ(st["autoLockMinutes"], 60);

  app.ok("lock_app");
  // The old PIN no longer unlocks; that wrong try is counted, then the new PIN succeeds and resets
  // the count.
  expect_error(app.err("unlock_app", pin_args(kPin)), "AUTHENTICATION_REQUIRED", "PIN was not accepted");
  EXPECT_FALSE(app.ok("unlock_app", pin_args("135790"))["isLocked"].get<bool>());
  EXPECT_EQ(app.ok("get_security_status")["failedAttempts"], 0);  // the right PIN clears the count
}

TEST(AppLock, ConfigureWhileDisabledIgnoresCurrentPinAndReplacesLeftoverVerifier) {
  TestApp app;
  (void)app.secrets->set_secret("app-lock-verifier", "left over");
  // While disabled, currentPin is ignored even when it is not digits, and the leftover verifier is
  // replaced, so the new PIN unlocks.
  app.ok("configure_app_lock", configure_args(kPin, 15, true, "not even digits"));
  app.ok("lock_app");
  app.ok("unlock_app", pin_args(kPin));
}

TEST(AppLock, FailedDatabaseStepKeepsThePreviousPin) {
  TestApp app;
  enable(app);
  app.db([](Connection& c) {
    // A temporary trigger aborts every update of privacy_settings, failing the database step of
    // the change.
    c.exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON privacy_settings BEGIN SELECT RAISE(ABORT, 'no'); END");
  });
  ojson e = app.err("configure_app_lock", configure_args("135790", 5, true, kPin));
  EXPECT_EQ(e["code"], "DATABASE_ERROR");
  // Only the audit row from enable() exists, so the failed change audited nothing.
  EXPECT_EQ(audit_count(app, "security.app_lock.configured"), 1);
  app.db([](Connection& c) { c.exec("DROP TRIGGER temp.refuse"); });
  EXPECT_EQ(app.ok("get_security_status")["autoLockMinutes"], 15);
  app.ok("lock_app");
  // The old interval and PIN still hold after the failure; the new PIN is refused.
  expect_error(app.err("unlock_app", pin_args("135790")), "AUTHENTICATION_REQUIRED", "PIN was not accepted");
  app.ok("unlock_app", pin_args(kPin));
}

TEST(AppLock, UnlockFlowAndAudit) {
  TestApp app;
  // Not locked: whatever the PIN, nothing is counted.
  EXPECT_EQ(app.ok("unlock_app", pin_args("wrong"))["failedAttempts"], 0);
  enable(app);
  EXPECT_EQ(app.ok("unlock_app", pin_args(""))["isLocked"], false);
  EXPECT_EQ(audit_count(app, "security.app_lock.failed"), 0);

  EXPECT_TRUE(app.ok("lock_app")["isLocked"].get<bool>());
  app.clock->advance(1000);
  ojson st = app.ok("unlock_app", pin_args(kPin));
  EXPECT_FALSE(st["isLocked"].get<bool>());
  // A successful unlock records activity at the current time, restarting the idle limit.
  EXPECT_EQ(app.state->security.session.last_activity, app.clock->now_ms());
  EXPECT_EQ(audit_count(app, "security.app_lock.locked"), 1);
  EXPECT_EQ(audit_count(app, "security.app_lock.unlocked"), 1);
}

TEST(AppLock, FiveWrongPinsBlockForThirtySeconds) {
  TestApp app;
  enable(app);
  app.ok("lock_app");
  // No format rule on unlock: empty and lettered PINs are simply wrong.
  const char* wrong[] = {"", "abcdef", "000000", "1", "999999"};
  for (int i = 0; i < 4; ++i) {
    expect_error(app.err("unlock_app", pin_args(wrong[i])), "AUTHENTICATION_REQUIRED", "PIN was not accepted");
    EXPECT_EQ(app.ok("get_security_status")["failedAttempts"], i + 1);
  }
  // After four failures, the count is stored in the secret store with no block.
  EXPECT_EQ(*stored(app, "app-lock-attempt-state"), R"({"failedAttempts":4,"blockedUntil":null})");
  expect_error(app.err("unlock_app", pin_args(wrong[4])), "AUTHENTICATION_REQUIRED", "PIN was not accepted");
  // The fifth failure resets the count to 0 and blocks for 30000 ms from now.
  int64_t until = app.clock->now_ms() + 30'000;
  EXPECT_EQ(*stored(app, "app-lock-attempt-state"),
            R"({"failedAttempts":0,"blockedUntil":)" + std::to_string(until) + "}");
  ojson st = app.ok("get_security_status");
  EXPECT_EQ(st["failedAttempts"], 0);
  EXPECT_EQ(st["retryAfterSeconds"], 30);
  EXPECT_EQ(audit_count(app, "security.app_lock.failed"), 5);

  // The right PIN during the block is refused and not counted.
  expect_error(app.err("unlock_app", pin_args(kPin)), "RATE_LIMITED", "app lock temporarily blocked");
  EXPECT_EQ(audit_count(app, "security.app_lock.failed"), 5);
  app.clock->advance(999);
  // retryAfterSeconds rounds up: 29001 ms left shows 30, and 1 ms left shows 1.
  EXPECT_EQ(app.ok("get_security_status")["retryAfterSeconds"], 30);  // 29,001 ms left
  app.clock->set(until - 1);
  EXPECT_EQ(app.ok("get_security_status")["retryAfterSeconds"], 1);
  expect_error(app.err("unlock_app", pin_args(kPin)), "RATE_LIMITED", "app lock temporarily blocked");
  // The block ends at exactly blockedUntil, not one millisecond later.
  app.clock->set(until);  // exactly at the block time: allowed again
  EXPECT_EQ(app.ok("get_security_status")["retryAfterSeconds"], 0);
  app.ok("unlock_app", pin_args(kPin));
  // A successful unlock deletes the stored attempt state.
  EXPECT_FALSE(stored(app, "app-lock-attempt-state"));
}

TEST(AppLock, RestartWithLockEnabledStartsLockedAndKeepsTheBlock) {
  TestApp app;
  enable(app);
  restart(app);
  // A restart with the lock enabled always starts locked.
  EXPECT_TRUE(app.ok("get_security_status")["isLocked"].get<bool>());
  expect_error(app.err("database_health"), "AUTHENTICATION_REQUIRED", "app is locked");

  // Five wrong PINs start the block; ten seconds later a restart still reports the remaining 20
  // seconds, read back from the secret store.
  for (int i = 0; i < 5; ++i) app.err("unlock_app", pin_args("000000"));
  app.clock->advance(10'000);
  restart(app);
  ojson st = app.ok("get_security_status");
  EXPECT_TRUE(st["isLocked"].get<bool>());
  EXPECT_EQ(st["retryAfterSeconds"], 20);
  expect_error(app.err("unlock_app", pin_args(kPin)), "RATE_LIMITED", "app lock temporarily blocked");
  app.clock->advance(20'000);
  restart(app);
  app.ok("unlock_app", pin_args(kPin));
}

TEST(AppLock, LoadReadsTheStoredAttemptState) {
  struct Case {
    std::string text;
    int64_t failed;
    int64_t retry_after;
  } cases[] = {
      {R"({"failedAttempts":2,"blockedUntil":null})", 2, 0},
      {R"({"failedAttempts":3})", 3, 0},
      {R"({"failedAttempts":9,"blockedUntil":null,"other":1})", 4, 0},  // at most 4
      {R"({"failedAttempts":0,"blockedUntil":)" + std::to_string(TestApp::kStart + 12'000) + "}", 0, 12},
      {R"({"failedAttempts":1,"blockedUntil":)" + std::to_string(TestApp::kStart - 1) + "}", 1, 0},  // past
      {R"([3,null])", 3, 0},
      {"not json", 0, 30},
      {R"({"blockedUntil":null})", 0, 30},
      {R"({"failedAttempts":256})", 0, 30},
      {R"({"failedAttempts":-1})", 0, 30},
      {R"({"failedAttempts":"2"})", 0, 30},
      {R"({"failedAttempts":1.5})", 0, 30},
      {R"({"failedAttempts":1,"failedAttempts":2})", 0, 30},
      {R"({"failedAttempts":1,"blockedUntil":"soon"})", 0, 30},
      {R"([3])", 0, 30},
  };
  TestApp app;
  enable(app);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    (void)app.secrets->set_secret("app-lock-attempt-state", c.text);
    restart(app);
    ojson st = app.ok("get_security_status");
    EXPECT_EQ(st["failedAttempts"], c.failed);
    EXPECT_EQ(st["retryAfterSeconds"], c.retry_after);
  }
  // A stored count above 4 is read as 4: the next wrong PIN starts the block.
  (void)app.secrets->set_secret("app-lock-attempt-state", R"({"failedAttempts":200,"blockedUntil":null})");
  restart(app);
  app.err("unlock_app", pin_args("000000"));
  EXPECT_EQ(app.ok("get_security_status")["retryAfterSeconds"], 30);
}

TEST(AppLock, LoadAndTheSecretStoreOutOfService) {
  TestApp app;
  app.secrets->set_unavailable(true);
  // Status reports the store unavailable, and configuring fails with the store's own message.
  restart(app);  // lock off: the store is not read
  EXPECT_FALSE(app.ok("get_security_status")["secureStorageAvailable"].get<bool>());
  ojson e = app.err("configure_app_lock", configure_args(kPin));
  EXPECT_EQ(e["code"], "INTERNAL_ERROR");
  EXPECT_EQ(e["detailSafe"], "the operating system secure store is unavailable");

  app.secrets->set_unavailable(false);
  enable(app);
  // Once the lock is enabled, loading reads the store, so an unavailable store fails the load
  // itself.
  app.secrets->set_unavailable(true);
  auto s = SecuritySession::load(app.state->db, *app.secrets, app.clock->now_ms());
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind, ErrorKind::Internal);
  EXPECT_EQ(s.error().detail, "the operating system secure store is unavailable");
}

TEST(AppLock, ConcurrentWrongPinsCannotGetAroundTheBlock) {
  TestApp app;
  enable(app);
  app.ok("lock_app");
  constexpr int kThreads = 8;
  // The barrier releases all eight threads together so their unlock calls overlap.
  std::barrier start(kThreads);
  std::atomic<int> rejected{0}, blocked{0}, other{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      CommandOutcome o = app.call("unlock_app", pin_args("000000").dump());
      std::string code = o.kind == CommandOutcome::Kind::ServiceError ? o.value["code"].get<std::string>() : "";
      if (code == "AUTHENTICATION_REQUIRED") ++rejected;
      else if (code == "RATE_LIMITED") ++blocked;
      else ++other;
    });
  }
  for (auto& t : threads) t.join();
  // Exactly five attempts are counted and the other three hit the block, so checking and counting
  // happen as one step per attempt.
  EXPECT_EQ(rejected.load(), 5);
  EXPECT_EQ(blocked.load(), 3);
  EXPECT_EQ(other.load(), 0);
  EXPECT_EQ(audit_count(app, "security.app_lock.failed"), 5);
  ojson st = app.ok("get_security_status");
  EXPECT_EQ(st["failedAttempts"], 0);
  EXPECT_EQ(st["retryAfterSeconds"], 30);
  // The stored record is the newest one: the block survives a restart.
  restart(app);
  EXPECT_EQ(app.ok("get_security_status")["retryAfterSeconds"], 30);
}

TEST(AppLock, DisableKeepsSettingsAndNeedsTheRightPin) {
  TestApp app;
  // Disabling a lock that was never configured fails because no verifier exists.
  expect_error(app.err("disable_app_lock", pin_args(kPin)), "INTERNAL_ERROR",
               "the app-lock verifier is missing from secure storage");
  app.ok("configure_app_lock", configure_args(kPin, 30, false));
  expect_error(app.err("disable_app_lock", pin_args("000000")), "AUTHENTICATION_REQUIRED", "PIN was not accepted");
  // The wrong PIN was refused and not counted, since the app is not locked.
  EXPECT_EQ(app.ok("get_security_status")["failedAttempts"], 0);

  app.clock->advance(5000);
  // Disabling keeps the interval and the minimize setting and deletes the verifier.
  ojson st = app.ok("disable_app_lock", pin_args(kPin));
  EXPECT_FALSE(st["appLockEnabled"].get<bool>());
  EXPECT_EQ(st["autoLockMinutes"], 30);
  EXPECT_FALSE(st["lockOnMinimize"].get<bool>());
  EXPECT_FALSE(stored(app, "app-lock-verifier"));
  // Packs the three columns into one number: 0*1000 + 30*10 + 0 = 300.
  EXPECT_EQ(app.count("SELECT app_lock_enabled * 1000 + auto_lock_minutes * 10 + lock_on_minimize "
                      "FROM privacy_settings WHERE workspace_id = 'local'"),
            300);
  EXPECT_EQ(audit_count(app, "security.app_lock.disabled"), 1);
  restart(app);
  app.ok("database_health");  // starts unlocked now

  (void)app.secrets->set_secret("app-lock-verifier", "$argon2id$v=19$broken");
  // A malformed verifier gives its own internal error, different from a missing one.
  expect_error(app.err("disable_app_lock", pin_args(kPin)), "INTERNAL_ERROR", "the app-lock verifier is invalid");
}

TEST(AppLock, FailedDisableStepPutsTheVerifierBack) {
  TestApp app;
  enable(app);
  app.db([](Connection& c) {
    c.exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON privacy_settings BEGIN SELECT RAISE(ABORT, 'no'); END");
  });
  // When the database step fails, the verifier comes back and the lock stays enabled.
  EXPECT_EQ(app.err("disable_app_lock", pin_args(kPin))["code"], "DATABASE_ERROR");
  EXPECT_TRUE(stored(app, "app-lock-verifier"));
  EXPECT_TRUE(app.ok("get_security_status")["appLockEnabled"].get<bool>());
}

TEST(AppLock, FocusLossLocksOnlyWithLockOnMinimize) {
  TestApp app;
  app.ok("configure_app_lock", configure_args(kPin, 15, false));
  // With lockOnMinimize off, focus loss neither locks nor audits.
  PrivacyService::on_focus_lost(*app.state);
  EXPECT_FALSE(app.ok("get_security_status")["isLocked"].get<bool>());
  EXPECT_EQ(audit_count(app, "security.app_lock.locked"), 0);
  app.ok("configure_app_lock", configure_args(kPin, 15, true, kPin));
  PrivacyService::on_focus_lost(*app.state);
  // Each focus loss audits a lock, even when the app is already locked, giving two rows.
  PrivacyService::on_focus_lost(*app.state);
  EXPECT_TRUE(app.ok("get_security_status")["isLocked"].get<bool>());
  EXPECT_EQ(audit_count(app, "security.app_lock.locked"), 2);
}

TEST(AppLock, StatusReadsTheLocalePreference) {
  TestApp app;
  app.ok("save_preferences", {{"preferences", {{"locale", "ms-MY"}}}});
  EXPECT_EQ(app.ok("get_security_status")["locale"], "ms-MY");
  app.db([](Connection& c) {
    c.exec("UPDATE app_settings SET value_json = '{\"locale\":7}' WHERE key = 'preferences'");
  });
  // A non-string stored locale falls back to "en".
  EXPECT_EQ(app.ok("get_security_status")["locale"], "en");
}

TEST(AppLock, ArgumentErrorsNeverEchoThePin) {
  TestApp app;
  const std::string secret = "97531086";
  // A string input, a numeric pin and an array input each fail argument parsing.
  const ojson bad[] = {
      {{"input", secret}},
      {{"input", {{"pin", 97531086}}}},
      {{"input", ojson::array({secret, 12})}},
  };
  for (const char* name : {"unlock_app", "disable_app_lock", "configure_app_lock"}) {
    for (const ojson& args : bad) {
      std::string text = app.plain(name, args);
      // The argument error names the command but never contains the PIN digits.
      EXPECT_EQ(text.rfind(std::string("invalid args `input` for command `") + name + "`", 0), 0u) << text;
      EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
  }
  // A numeric confirmPin next to a string pin must not echo the pin either.
  std::string confirm = app.plain("configure_app_lock", {{"input", {{"pin", secret}, {"confirmPin", 97531086}}}});
  EXPECT_EQ(confirm.find(secret), std::string::npos) << confirm;
  std::string text = app.plain("unlock_app", ojson::object());
  EXPECT_EQ(text, "invalid args `input` for command `unlock_app`: command unlock_app missing required key input");
  // currentPin may be missing or null.
  ojson args = configure_args(kPin);
  args["input"]["currentPin"] = nullptr;
  app.ok("configure_app_lock", args);
}

TEST(PinText, WipesItsBytesWhenReleased) {
  std::string source = "135792468";
  // Constructing from an rvalue empties the source string.
  PinText pin(std::move(source));
  EXPECT_EQ(pin.str(), "135792468");
  EXPECT_TRUE(source.empty());
  PinText moved(std::move(pin));
  // The moved-from PinText is left empty.
  EXPECT_TRUE(pin.str().empty());
  EXPECT_EQ(moved.str(), "135792468");
  std::string heap(40, '7');
  const char* buffer = heap.data();
  size_t size = heap.size();
  // wipe_string zeroes the string's bytes before releasing them.
  wipe_string(heap);
  // The buffer stays owned by `heap` after clear(), so reading it is defined.
  for (size_t i = 0; i < size; ++i) ASSERT_EQ(buffer[i], 0);
}
