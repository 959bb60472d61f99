// Window, background-status and exit commands through the dispatcher.
#include <gtest/gtest.h>

#include "application/background/background_service.h"
#include "application/background/tray_texts.h"
#include "fakes/fake_window.h"
#include "fakes/test_app.h"

namespace {

// Each test gets a fresh TestApp with a FakeWindow attached. The helpers write jobs and
// preferences straight into the database and read back the desktop audit events.
class WindowCommands : public ::testing::Test {
 protected:
  WindowCommands() { app.window = &window; }
  // The counter gives each job an id ("job-1", "job-2", ...), so repeated calls in one test never
  // reuse an id. Every job belongs to workspace 'local'.
  void add_job(const char* status) {
    app.db([&](Connection& c) {
      c.execute(
          "INSERT INTO jobs(id, workspace_id, job_type, status, created_at, updated_at) "
          "VALUES (?1, 'local', 'backup', ?2, 1, 1)",
          "job-" + std::to_string(++jobs_), std::string(status));
    });
  }
  // Only events for session 'local' with actor 'local_user' and summary '{}' are returned, in
  // insertion order. An event written with any other actor or summary is not counted.
  std::vector<std::string> desktop_events() {
    return app.db([](Connection& c) {
      std::vector<std::string> out;
      auto st = c.prepare(
          "SELECT event_type FROM audit_events WHERE entity_type = 'desktop_session' AND entity_id = 'local' "
          "AND actor_type = 'local_user' AND summary_json_redacted = '{}' ORDER BY rowid");
      while (st.step()) out.push_back(st.text(0));
      return out;
    });
  }
  // Stored directly: the tray must cope with any stored locale text.
  void set_prefs(const ojson& p) {
    // The upsert replaces the stored preferences on each call, so a later call does not merge with
    // an earlier one.
    app.db([&](Connection& c) {
      c.execute(
          "INSERT INTO app_settings(workspace_id, key, value_json, updated_at) VALUES ('local', 'preferences', ?1, 1) "
          "ON CONFLICT(workspace_id, key) DO UPDATE SET value_json = excluded.value_json",
          p.dump());
    });
  }

  TestApp app;
  FakeWindow window;
  int jobs_ = 0;
};

// The status record must have all thirteen keys in this order, with a tray, receiving off and the
// tray close behavior by default.
TEST_F(WindowCommands, StatusRecordHasEveryKeyInOrder) {
  auto s = app.ok("get_background_status");
  std::vector<std::string> keys;
  for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"systemTrayAvailable", "workerRunning", "activeJobs", "pendingJobs",
                                            "runningJobs", "pausedJobs", "failedJobs", "notificationsEnabled",
                                            "launchAtStartup", "closeBehavior", "windowState",
                                            "messagingReceiveInBackground", "allowedJobTypes"}));
  EXPECT_EQ(s["systemTrayAvailable"], true);
  EXPECT_EQ(s["messagingReceiveInBackground"], false);
  EXPECT_EQ(s["closeBehavior"], "tray");
  EXPECT_EQ(s["allowedJobTypes"],
            ojson({"campaign_send", "contact_import", "data_export", "backup", "restore", "retention"}));
}

// Pending and paused jobs count as active (2). Failed, completed and cancelled jobs do not. Any
// active job makes exit need confirmation.
TEST_F(WindowCommands, CountsActiveJobsAndExitReadiness) {
  for (const char* s : {"pending", "paused", "failed", "completed", "cancelled"}) add_job(s);
  auto s = app.ok("get_background_status");
  EXPECT_EQ(s["activeJobs"], 2);
  EXPECT_EQ(s["pendingJobs"], 1);
  EXPECT_EQ(s["pausedJobs"], 1);
  EXPECT_EQ(s["runningJobs"], 0);
  EXPECT_EQ(s["failedJobs"], 1);
  EXPECT_EQ(app.ok("request_app_exit"), ojson::parse(R"({"activeJobs":2,"runningJobs":0,"requiresConfirmation":true})"));
  // Another workspace's jobs are not counted.
  app.db([](Connection& c) {
    // The workspace is created only if it is missing, so the insert holds even if the app already
    // has it.
    c.exec("INSERT INTO workspaces(id, name, created_at, updated_at) SELECT 'other', 'Other', 1, 1 "
           "WHERE NOT EXISTS (SELECT 1 FROM workspaces WHERE id = 'other')");
    c.execute("INSERT INTO jobs(id, workspace_id, job_type, status, created_at, updated_at) "
              "VALUES ('x', 'other', 'backup', 'pending', 1, 1)");
  });
  EXPECT_EQ(app.ok("request_app_exit")["activeJobs"], 2);
}

// With only completed and failed jobs there is no active work, so no confirmation is asked.
TEST_F(WindowCommands, OnlyFinishedJobsNeedNoConfirmation) {
  add_job("completed");
  add_job("failed");
  EXPECT_EQ(app.ok("request_app_exit")["requiresConfirmation"], false);
}

// Every hide or show call writes an event, even when the window is already in that state, giving
// four events.
TEST_F(WindowCommands, HideThenShowWriteOneEventEach) {
  EXPECT_EQ(app.ok("hide_main_window")["windowState"], "hidden");
  EXPECT_EQ(app.ok("get_background_status")["windowState"], "hidden");
  EXPECT_EQ(app.ok("hide_main_window")["windowState"], "hidden");  // already hidden: still recorded
  EXPECT_EQ(app.ok("show_main_window")["windowState"], "visible");
  EXPECT_EQ(app.ok("show_main_window")["windowState"], "visible");
  EXPECT_EQ(desktop_events(), (std::vector<std::string>{"desktop.window_hidden", "desktop.window_hidden",
                                                        "desktop.window_restored", "desktop.window_restored"}));
  // windowState is read from the window each time, so a state the app never set still shows.
  window.state = "minimized";
  EXPECT_EQ(app.ok("get_background_status")["windowState"], "minimized");
}

// The window's failure text is returned as detailSafe under INTERNAL_ERROR, and no event is
// recorded for the failed hide.
TEST_F(WindowCommands, HideFailureIsInternalAndRecordsNothing) {
  window.fail_hide = "the window is gone";
  auto e = app.err("hide_main_window");
  EXPECT_EQ(e["code"], "INTERNAL_ERROR");
  EXPECT_EQ(e["detailSafe"], "the window is gone");
  EXPECT_TRUE(desktop_events().empty());
}

// Confirming returns null, records shutdown_requested and exits exactly once with code 0.
TEST_F(WindowCommands, ConfirmExitRecordsThenExitsWithZero) {
  EXPECT_TRUE(app.ok("confirm_app_exit").is_null());
  EXPECT_EQ(window.exit_codes, std::vector<int>{0});
  EXPECT_EQ(desktop_events(), std::vector<std::string>{"desktop.shutdown_requested"});
}

// The trigger makes every audit insert fail. Exit is then refused with a non-internal error and no
// exit code, so the shutdown event must be recorded before the app exits.
TEST_F(WindowCommands, ConfirmExitFailingAuditKeepsTheAppRunning) {
  app.db([](Connection& c) {
    c.exec("CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_events BEGIN SELECT RAISE(ABORT, 'no'); END");
  });
  auto e = app.err("confirm_app_exit");
  EXPECT_NE(e["code"], "INTERNAL_ERROR");
  EXPECT_TRUE(window.exit_codes.empty());
}

// An event name outside the supported set is refused before anything is written.
TEST_F(WindowCommands, LifecycleEventsAreLimitedToThree) {
  BackgroundService bg{*app.state};
  auto r = bg.record_lifecycle_event("desktop.window_moved");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().detail, "unsupported desktop lifecycle event");
  EXPECT_TRUE(desktop_events().empty());
}

// With no preference the texts are English, and the counts come from the active jobs (2 after
// adding pending and paused). "zh-CN" switches the texts, while "zh-TW", "zh" and "ms" all fall
// back to the English quit label.
TEST_F(WindowCommands, TrayTextsFollowTheLocaleAndCounts) {
  BackgroundService bg{*app.state};
  auto idle = bg.tray_presentation();
  ASSERT_TRUE(idle.ok());
  EXPECT_EQ(idle->status_label, "Background jobs: idle");
  EXPECT_EQ(idle->tooltip, "Parlivo · 0 active background jobs");
  add_job("pending");
  add_job("paused");
  set_prefs({{"locale", "zh-CN"}});
  auto zh = bg.tray_presentation();
  EXPECT_EQ(zh->open_label, "打开 Parlivo");
  EXPECT_EQ(zh->status_label, "后台任务：2 个进行中");
  for (const char* other : {"zh-TW", "zh", "ms"}) {
    set_prefs({{"locale", other}});
    EXPECT_EQ(bg.tray_presentation()->quit_label, "Quit Parlivo") << other;
  }
}

// A notification (title, body) is returned only when the notifications preference is on and work
// is active. The body includes the active job count. With notifications off, an empty optional is
// returned rather than an error.
TEST_F(WindowCommands, DeferredCloseNotificationNeedsPreferenceAndActiveWork) {
  BackgroundService bg{*app.state};
  add_job("paused");
  EXPECT_FALSE(bg.close_deferred_notification().value().has_value());  // notifications off
  set_prefs({{"notifications", true}, {"locale", "ms-MY"}});
  auto note = bg.close_deferred_notification().value();
  ASSERT_TRUE(note);
  EXPECT_EQ(note->first, "Parlivo masih berjalan di latar");
  EXPECT_EQ(note->second, "1 kerja tahan lama masih aktif. Keluar secara jelas daripada menu dulang.");
  set_prefs({{"notifications", true}, {"locale", "en"}});
  EXPECT_EQ(bg.close_deferred_notification().value()->second,
            "1 durable jobs remain active. Use the tray menu to quit explicitly.");
}

}  // namespace

#include "application/background/queue_worker.h"

namespace {

// The worker is started before it is attached. Confirming exit stops it, so status then reports it
// as not running.
TEST(WindowCommandsWorker, WorkerRunningUntilExitIsConfirmed) {
  TestApp app;
  FakeWindow window;
  QueueWorkerControl worker;
  worker.start(*app.state);
  app.window = &window;
  app.worker = &worker;
  EXPECT_EQ(app.ok("get_background_status")["workerRunning"], true);
  app.ok("confirm_app_exit");
  EXPECT_FALSE(worker.running());
  EXPECT_EQ(app.ok("get_background_status")["workerRunning"], false);
  EXPECT_EQ(window.exit_codes, std::vector<int>{0});
}

}  // namespace
