// The module contract as the rest of the core relies on it: the edges survive
// what a module throws, the queue claims exactly the registered job types, and
// an owner's status mirror changes together with the job row or not at all.
#include <stdexcept>

#include "fakes/fake_window.h"
#include "jobs_fixture.h"

using namespace jobs_test;
using jobs::JobOutcome;
using Pass = jobs::QueueWorker::PassResult;

namespace {

// A window whose toolkit call throws, with a secret in the exception's text.
class ThrowingWindow final : public WindowPort {
 public:
  // The message text carries a digit string that the first test searches for in the error reply,
  // so any leak of exception text into replies shows up there.
  PortResult<PortOk> hide_main_window() override { throw std::runtime_error("pin 482913 leaked"); }
  // Throwing an int covers throws that have no what() text at all, so the edge has to catch more
  // than std::exception.
  void restore_main_window() override { throw 42; }  // not even a std::exception
  std::string window_state() override { return "visible"; }
  void exit_app(int) override {}
  bool open_url(const std::string&) override { return false; }
};

}  // namespace

// The window's throwing methods are reached through two command names. Each reply must carry only
// the INTERNAL_ERROR code, and the digits from the thrown message must not appear anywhere in the
// dumped reply. A later database_health call must still succeed, which shows the failure ended
// only that one call.
TEST(ModuleEdges, AThrowingHandlerAnswersInternalErrorWithoutItsTextAndTheCoreGoesOn) {
  TestApp app;
  ThrowingWindow window;
  app.window = &window;
  for (const char* name : {"hide_main_window", "show_main_window"}) {
    ojson e = app.err(name);
    EXPECT_EQ(e["code"], "INTERNAL_ERROR") << name;
    EXPECT_EQ(e.dump().find("482913"), std::string::npos) << name;
  }
  app.ok("database_health");  // the next call is served as usual
}

// The periodic task and both executors throw. The worker must turn each throw into an outcome
// limited to one pass or one job, and later passes must keep working.
TEST(ModuleEdges, ThrowingExecutorsAndPeriodicWorkEndOnlyTheirJobOrPass) {
  TestApp app;
  on(app, "retention", [](jobs::JobContext&) -> JobOutcome { throw std::runtime_error("secret"); });
  on(app, "data_export", [](jobs::JobContext&) -> JobOutcome { throw 7; });
  std::string retention = add_job(app, "retention");
  std::string exp = add_job(app, "data_export");
  bool broken = true;
  app.state->periodic.add({.name = "test_task", .order = 5, .run = [&](AppState&, int64_t) -> Result<void> {
                             if (broken) throw std::logic_error("secret");
                             return {};
                           }});
  jobs::QueueWorker w(*app.state, jobs::new_worker_id());

  // Both jobs are still there for the two RanJob passes below, so this failing pass took no job.
  // The periodic task's throw alone made it return Error.
  ASSERT_EQ(w.run_pass(), Pass::Error);
  ASSERT_TRUE(w.last_error());
  EXPECT_EQ(w.last_error()->kind, ErrorKind::Internal);
  // The stored detail must not echo the exception text, just as command replies must not.
  EXPECT_EQ(w.last_error()->detail.find("secret"), std::string::npos);

  // Once the task stops throwing, each pass runs one job, and a third pass finds nothing. One
  // executor throws a std::exception and the other an int. Both rows still end up failed with the
  // same code.
  broken = false;
  ASSERT_EQ(w.run_pass(), Pass::RanJob);
  ASSERT_EQ(w.run_pass(), Pass::RanJob);
  EXPECT_EQ(w.run_pass(), Pass::Idle);
  for (const auto& id : {retention, exp}) {
    EXPECT_EQ(job_text(app, id, "status"), "failed") << id;
    EXPECT_EQ(job_text(app, id, "last_error_code"), "JOB_EXECUTOR_FAILED") << id;
  }
}

TEST(ModuleEdges, AThrowingSubscriberDoesNotFailTheChangeThatPublished) {
  TestApp app;
  int later = 0;
  app.state->events.on_contacts_changed([](AppState&) { throw std::runtime_error("sync down"); });
  // This subscriber is registered after the throwing one. Its count of 1 shows that the first
  // throw neither stops later subscribers nor fails create_contact.
  app.state->events.on_contacts_changed([&](AppState&) { ++later; });
  ojson in = {{"firstName", "Ana"},   {"lastName", "Lee"},         {"displayName", ""},
              {"email", ""},         {"phone", "+60123456789"},   {"lifetimeValueMinor", 0},
              {"currencyCode", "MYR"}, {"consentState", "unknown"}};
  ojson c = app.ok("create_contact", {{"input", in}});
  EXPECT_FALSE(c["id"].get<std::string>().empty());
  EXPECT_EQ(later, 1);
}

TEST(JobTypes, TheWorkerClaimsExactlyTheRegisteredTypes) {
  TestApp app;
  std::string unknown = add_job(app, "not_registered");
  std::string extra = add_job(app, "test_extra");
  jobs::QueueWorker w(*app.state, jobs::new_worker_id());
  // Rows whose type is not registered are not claimed at all, so this pass is Idle even though two
  // rows exist.
  EXPECT_EQ(w.run_pass(), Pass::Idle);  // neither type is registered yet

  int ran = 0;
  // The priority 7 and max_attempts 2 given here are checked below as the values new rows of this
  // type receive.
  app.state->jobs.add({.type = "test_extra",
                       .priority = 7,
                       .max_attempts = 2,
                       .executor = jobs::make_executor([&](AppState&, jobs::JobContext&) {
                         ++ran;
                         return JobOutcome::completed();
                       })});
  EXPECT_EQ(w.run_pass(), Pass::RanJob);
  EXPECT_EQ(w.run_pass(), Pass::Idle);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(job_text(app, extra, "status"), "completed");
  // The unregistered row is never claimed, so it stays pending rather than being marked failed.
  EXPECT_EQ(job_text(app, unknown, "status"), "pending");
  // New rows of a registered type take its priority and attempt limit.
  std::string next = add_job(app, "test_extra");
  EXPECT_EQ(job_int(app, next, "priority"), 7);
  EXPECT_EQ(job_int(app, next, "max_attempts"), 2);
}

TEST(JobTypes, OwnersSeeEachChangeWithItsCauseAndAFailingMirrorRollsTheChangeBack) {
  TestApp app;
  std::vector<std::string> seen;
  bool fail_mirror = false;
  app.state->jobs.add({.type = "test_owned",
                       .executor = jobs::make_executor([](AppState&, jobs::JobContext&) {
                         return JobOutcome::failed(false, "GONE", "x");
                       }),
                       .mirror_status = [&](Connection&, const jobs::JobStatusChange& ch) {
                         if (fail_mirror) throw DbError(1, "owner table is gone");
                         // The array is indexed by the cause's integer value, so its order must
                         // match the order of the cause enum.
                         const char* cause[] = {"control", "finished", "stopped", "interrupted"};
                         seen.push_back(std::string(cause[static_cast<int>(ch.cause)]) + ":" + ch.status +
                                        (ch.final_failure ? ":final" : ""));
                       }});
  std::string job = add_job(app, "test_owned");
  app.ok("control_job", {{"input", {{"jobId", job}, {"action", "pause"}}}});
  app.ok("control_job", {{"input", {{"jobId", job}, {"action", "resume"}}}});
  jobs::QueueWorker w(*app.state, jobs::new_worker_id());
  ASSERT_EQ(w.run_pass(), Pass::RanJob);
  // Pause and resume each report the control cause. The executor's failed outcome reports finished
  // with final_failure set.
  EXPECT_EQ(seen, (std::vector<std::string>{"control:paused", "control:pending", "finished:failed:final"}));

  fail_mirror = true;
  // A throwing mirror fails the retry with DATABASE_ERROR. The status stays failed, and no
  // job.retry audit row is written. The row change, its audit event and the mirror therefore
  // commit together or not at all.
  EXPECT_EQ(app.err("control_job", {{"input", {{"jobId", job}, {"action", "retry"}}}})["code"], "DATABASE_ERROR");
  EXPECT_EQ(job_text(app, job, "status"), "failed");
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type='job.retry'"), 0);
}
