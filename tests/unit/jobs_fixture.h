/*
 * Builds job-queue test scenarios by writing rows straight into the app database and by swapping
 * executors on the app's job registry. Every helper runs its SQL through app.db. Rows that need a
 * time take it from app.clock, so inserted rows agree with the fake clock. The add_ helpers create
 * fresh UUID v7 ids and return them, so a test can chain account, campaign and recipient rows. on
 * and all_complete install executors, and an optional Recorder collects the id of each job they
 * run, in run order.
 */
#pragma once
// Small helpers for the job queue tests: rows inserted directly, and test
// executors registered on the app's job registry.
#include <functional>
#include <string>
#include <vector>

#include "application/background/queue_worker.h"
#include "application/jobs/job_rows.h"
#include "common/uuid.h"
#include "fakes/test_app.h"

namespace jobs_test {

// Goes through jobs::enqueue with the app's job registry and the fake clock's current time, rather
// than a raw INSERT. The payload defaults to an empty JSON object.
inline std::string add_job(TestApp& app, const std::string& type, const std::string& payload = "{}") {
  jobs::NewJob job;
  job.job_type = type;
  job.payload_json = payload;
  return app.db([&](Connection& c) { return jobs::enqueue(c, app.state->jobs, job, app.clock->now_ms()); });
}

// A job row in any state, for the read side.
inline void set_job(TestApp& app, const std::string& id, const std::string& assignments) {
  // assignments is pasted into the SQL text as it stands, as a comma-separated column=value list;
  // only the id is bound, as ?1.
  app.db([&](Connection& c) { c.execute("UPDATE jobs SET " + assignments + " WHERE id=?1", id); });
}

inline std::string job_text(TestApp& app, const std::string& id, const std::string& column) {
  return app.db([&](Connection& c) {
    // An empty result from scalar_text comes back as the text "<null>", so tests can compare every
    // outcome as a string.
    return c.scalar_text("SELECT " + column + " FROM jobs WHERE id=?1", id).value_or("<null>");
  });
}

inline int64_t job_int(TestApp& app, const std::string& id, const std::string& column) {
  return app.db([&](Connection& c) { return c.scalar("SELECT " + column + " FROM jobs WHERE id=?1", id); });
}

// The executor for `type` answers with `fn`; each run's job id is recorded.
struct Recorder {
  std::vector<std::string> ran;
};
inline void on(TestApp& app, const std::string& type, std::function<jobs::JobOutcome(jobs::JobContext&)> fn,
               Recorder* rec = nullptr) {
  // The lambda keeps rec as a raw pointer, so the Recorder must outlive every run. The id is
  // pushed before fn runs, so it is recorded even when fn throws.
  app.state->jobs.add(type, jobs::make_executor([fn, rec](AppState&, jobs::JobContext& j) {
                        if (rec) rec->ran.push_back(j.job_id());
                        return fn(j);
                      }));
}
inline void all_complete(TestApp& app, Recorder* rec) {
  // Only types registered at the moment of the call get the completing executor. rec, if given,
  // gathers all of their runs in one list.
  for (const std::string& t : app.state->jobs.names()) on(app, t, [](jobs::JobContext&) { return jobs::JobOutcome::completed(); }, rec);
}

inline std::string add_account(TestApp& app, const std::string& state = "connected") {
  std::string id = new_uuid_v7();
  app.db([&](Connection& c) {
    c.execute(
        "INSERT INTO messaging_accounts(id,workspace_id,display_name,transport_type,connection_state,created_at,"
        "updated_at) VALUES(?1,'local','Shop','meta_cloud',?2,?3,?3)",
        id, state, app.clock->now_ms());
  });
  return id;
}

inline std::string add_campaign(TestApp& app, const std::string& account, const std::string& status,
                                const std::optional<std::string>& job_id = std::nullopt, int64_t updated_at = 0) {
  std::string id = new_uuid_v7();
  app.db([&](Connection& c) {
    c.execute(
        "INSERT INTO campaigns(id,workspace_id,account_id,name,status,created_at,updated_at,job_id) "
        "VALUES(?1,'local',?2,?3,?4,?5,?6,?7)",
        id, account, "Campaign " + status, status, app.clock->now_ms(), updated_at ? updated_at : app.clock->now_ms(),
        job_id);
  });
  return id;
}

inline std::string add_recipient(TestApp& app, const std::string& campaign, const std::string& status,
                                 std::optional<int64_t> sent_at = std::nullopt,
                                 std::optional<int64_t> final_checked_at = std::nullopt) {
  std::string id = new_uuid_v7();
  app.db([&](Connection& c) {
    c.execute(
        "INSERT INTO campaign_recipients(id,campaign_id,destination_normalized,consent_snapshot,status,sent_at,"
        "final_checked_at) VALUES(?1,?2,?3,'opted_in',?4,?5,?6)",
        id, campaign, "+6012" + id.substr(30), status, sent_at, final_checked_at);
  });
  return id;
}

inline std::string add_contact(TestApp& app, int64_t created_at, const std::string& name = "Aisha") {
  std::string id = new_uuid_v7();
  app.db([&](Connection& c) {
    c.execute(
        "INSERT INTO contacts(id,workspace_id,display_name,created_at,updated_at) VALUES(?1,'local',?2,?3,?3)", id,
        name, created_at);
  });
  return id;
}

}  // namespace jobs_test
