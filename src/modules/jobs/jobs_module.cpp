// The job queue, integrity, start snapshot and dashboard commands.
#include "application/background/queue_worker.h"
#include "application/analytics/analytics_service.h"
#include "application/jobs/job_service.h"
#include "application/recovery/recovery_service.h"
#include "application/service/start_snapshot.h"
#include "commands/args.h"
#include "modules/module_registry.h"

namespace {

CommandOutcome list_jobs(CommandContext& ctx, const Invoke& inv) {
  jobs::JobQuery q;
  if (auto e = read_record(inv, "query", "JobQuery", [&](Record& r) {
        // status and jobType are optional filters; page and pageSize are plain 64-bit integers.
        q.status = r.opt_str("status");
        q.job_type = r.opt_str("jobType");
        q.page = r.i64("page");
        q.page_size = r.i64("pageSize");
      }))
    return *e;
  return respond(jobs::JobService::list(ctx.state, q), [](const jobs::JobPage& p) { return jobs::to_json(p); });
}

CommandOutcome control_job(CommandContext& ctx, const Invoke& inv) {
  jobs::JobControlInput in;
  if (auto e = read_record(inv, "input", "JobControlInput", [&](Record& r) {
        in.job_id = r.str("jobId");
        // action stays a string here; JobService::control receives it as read.
        in.action = r.str("action");
      }))
    return *e;
  return respond(jobs::JobService::control(ctx.state, in), [](const jobs::JobDto& d) { return jobs::to_json(d); });
}

CommandOutcome run_integrity_check(CommandContext& ctx, const Invoke&) {
  std::optional<std::string> live_worker;
  // The worker id is passed only when a worker exists and is running, otherwise nullopt; the run
  // is marked "manual" with a null second option.
  if (ctx.worker && ctx.worker->running()) live_worker = ctx.worker->worker_id();
  auto r = recovery::RecoveryService::run(ctx.state, "manual", std::nullopt, live_worker);
  return respond(r, [](const recovery::RecoveryReportDto& d) { return recovery::to_json(d); });
}

CommandOutcome get_dashboard_analytics(CommandContext& ctx, const Invoke& inv) {
  int64_t range = 0, offset = 0;
  if (auto e = read_record(inv, "query", "AnalyticsQuery", [&](Record& r) {
        // Both values start at 0 and are handed to the dashboard as read, with no range check
        // here.
        range = r.i64("rangeDays");
        offset = r.i64("timezoneOffsetMinutes");
      }))
    return *e;
  return respond(analytics::AnalyticsService::dashboard(ctx.state, range, offset),
                 [](const analytics::DashboardAnalyticsDto& d) { return analytics::to_json(d); });
}

CommandOutcome bootstrap_app(CommandContext& ctx, const Invoke&) {
  // Takes no arguments and answers the app snapshot from bootstrap.
  return respond(ApplicationService::bootstrap(ctx.state), [](const AppSnapshot& s) { return to_json(s); });
}

}  // namespace

void register_jobs(ModuleRegistry& r) {
  // Each command here is registered without the background option.
  r.add("list_jobs", list_jobs);
  r.add("control_job", control_job);
  r.add("run_integrity_check", run_integrity_check);
  r.add("get_dashboard_analytics", get_dashboard_analytics);
  r.add("bootstrap_app", bootstrap_app);
}
