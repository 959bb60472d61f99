#pragma once
// Campaign delivery against the fake Graph API: a connected WhatsApp Cloud
// account, campaigns with their recipient snapshot and send job written as
// finalisation leaves them, and the queue worker run pass by pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/messaging_setup.h"
#include "application/background/queue_worker.h"
#include "application/jobs/job_rows.h"
#include "common/uuid.h"
#include "fake_graph_api.h"
#include "test_app.h"

namespace delivery_test {

constexpr const char* kToken = "EAAG-delivery-token-4c2e9b";
constexpr const char* kWaba = "102030405";
constexpr const char* kPhone = "506070809";

struct Snapshot {
  std::string destination;
  std::optional<std::string> contact_id;
  std::string body = "Hello";
};

class DeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(install_messaging(*app.state, GraphBase{api.base() + "/", true}).ok());
    api.accept_token(kToken);
    api.track_messages = true;
    api.set_phone_numbers(kWaba, nlohmann::json::array({nlohmann::json{{"id", kPhone}, {"verified_name", "Acme"}}}));
    account = app.ok("create_meta_cloud_account",
                     {{"input",
                       {{"displayName", "Acme"}, {"wabaId", kWaba}, {"phoneNumberId", kPhone}, {"accessToken", kToken}}}})
                  ["id"];
    api.clear_requests();
  }

  // A finalised session-text campaign ("running", job pending and due) with
  // one recipient row per snapshot entry, in the given order of ids.
  std::string campaign(const std::vector<Snapshot>& rows, const std::string& policy = "warn",
                       const std::string& status = "running") {
    std::string id = new_uuid_v7();
    app.db([&](Connection& c) {
      int64_t now = app.clock->now_ms();
      jobs::NewJob job;
      job.job_type = "campaign_send";
      job.payload_json = "{\"campaignId\":\"" + id + "\"}";
      job.progress_total = static_cast<int64_t>(rows.size());
      job.scheduled_at = now;
      std::string job_id = jobs::enqueue(c, app.state->jobs, job, now);
      c.execute(
          "INSERT INTO campaigns(id,workspace_id,account_id,name,status,message_body,unknown_consent_policy,"
          "delivery_mode,scheduled_at,started_at,finalized_at,created_at,updated_at,job_id) "
          "VALUES(?1,'local',?2,'Promo',?3,'Hello','" + policy + "','session_text',?4,?5,?4,?4,?4,?6)",
          id, account, status, now, status == "running" ? std::optional<int64_t>(now) : std::nullopt, job_id);
      for (const auto& r : rows)
        c.execute(
            "INSERT INTO campaign_recipients(id,campaign_id,contact_id,destination_normalized,consent_snapshot,status,"
            "rendered_body,snapshot_at) VALUES(?1,?2,?3,?4,'opted_in','pending',?5,?6)",
            new_uuid_v7(), id, r.contact_id, r.destination, r.body, now);
    });
    return id;
  }
  std::vector<Snapshot> numbers(int n, int first = 1) {
    std::vector<Snapshot> out;
    for (int i = 0; i < n; ++i) out.push_back({"+6012000" + std::to_string(1000 + first + i)});
    return out;
  }

  jobs::QueueWorker::PassResult pass() { return worker.run_pass(); }
  // Passes until the worker finds nothing due (at most `limit`).
  int drain(int limit = 50) {
    int ran = 0;
    while (ran < limit && pass() == jobs::QueueWorker::PassResult::RanJob) ++ran;
    return ran;
  }

  std::string text(const std::string& sql, const std::string& id) {
    return app.db([&](Connection& c) { return c.scalar_text(sql, id).value_or("<null>"); });
  }
  int64_t num(const std::string& sql, const std::string& id) {
    return app.db([&](Connection& c) { return c.scalar(sql, id); });
  }
  std::string campaign_status(const std::string& id) { return text("SELECT status FROM campaigns WHERE id=?1", id); }
  std::string job_of(const std::string& id) { return text("SELECT job_id FROM campaigns WHERE id=?1", id); }
  std::string job_status(const std::string& id) {
    return text("SELECT status FROM jobs WHERE id=(SELECT job_id FROM campaigns WHERE id=?1)", id);
  }
  // "status:last_error_code" of each recipient, by destination.
  std::vector<std::string> recipients(const std::string& id) {
    return app.db([&](Connection& c) {
      std::vector<std::string> out;
      auto st = c.prepare(
          "SELECT status||':'||coalesce(last_error_code,'-') FROM campaign_recipients WHERE campaign_id=?1 "
          "ORDER BY destination_normalized");
      st.bind(1, id);
      while (st.step()) out.push_back(st.text(0));
      return out;
    });
  }
  std::vector<std::string> events(const std::string& id) {
    return app.db([&](Connection& c) {
      std::vector<std::string> out;
      auto st = c.prepare(
          "SELECT event_type||' '||summary_json FROM campaign_events WHERE campaign_id=?1 ORDER BY occurred_at,id");
      st.bind(1, id);
      while (st.step()) out.push_back(st.text(0));
      return out;
    });
  }
  // The number of message posts each destination received ("to" is digits only).
  int posts_to(const std::string& destination) {
    auto all = api.posts_per_destination();
    auto it = all.find(destination.substr(destination[0] == '+' ? 1 : 0));
    return it == all.end() ? 0 : it->second;
  }
  void script_messages(int status, const std::string& body, bool once = true) {
    FakeGraphApi::Script s;
    s.method = "POST";
    s.path_suffix = "/messages";
    s.status = status;
    s.body = body;
    s.once = once;
    api.script(s);
  }
  static std::string envelope(int code, const std::string& message = "rejected") {
    return nlohmann::json{{"error", {{"message", message}, {"type", "OAuthException"}, {"code", code}}}}.dump();
  }

  // The fake goes first so that it is destroyed last: the app's transport
  // closes its kept-alive connection before the server stops.
  FakeGraphApi api;
  TestApp app;
  jobs::QueueWorker worker{*app.state, "worker-test"};
  std::string account;
};

}  // namespace delivery_test
