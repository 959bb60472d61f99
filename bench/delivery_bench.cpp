// Campaign delivery against the fake Graph API on 127.0.0.1:
//   (a) the send loop over 50,000 recipients at 0 ms latency: recipients per
//       second (the loop's own overhead per recipient) and resident memory
//       sampled through the run (flat: nothing grows with the audience);
//   (b) the same loop at 50 ms simulated latency over 100 recipients: the
//       achieved rate against 1 / latency (connection reuse, no per-recipient
//       work that adds up);
//   (c) finalize_campaign over 50,000 contacts: the total time, and the
//       longest time the writer's lock is held, seen by a thread that takes
//       and releases the lock in a loop while finalisation runs.
// A plain program: prints one line per case.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include "app/messaging_setup.h"
#include "application/campaigns/command_inputs.h"
#include "application/background/queue_worker.h"
#include "application/delivery/finalize.h"
#include "application/delivery/send_job.h"
#include "application/jobs/db_job_context.h"
#include "application/jobs/job_rows.h"
#include "common/uuid.h"
#include "fake_graph_api.h"
#include "infrastructure/database/open_database.h"
#include "infrastructure/secure_storage/memory_secret_store.h"
#include "modules/module_registry.h"
#include "support/bench_db.h"

namespace {

constexpr const char* kToken = "EAAG-bench-token-0123456789";

double rss_mib() {
  std::ifstream f("/proc/self/statm");
  long pages = 0, resident = 0;
  f >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The worker's context, sampling resident memory every 5,000 recipients (the
// loop polls the controls once per recipient).
class SamplingContext final : public jobs::JobContext {
 public:
  explicit SamplingContext(jobs::DbJobContext& inner) : inner_(inner) {}
  const std::string& job_id() const override { return inner_.job_id(); }
  const std::string& job_type() const override { return inner_.job_type(); }
  const std::string& payload_json() const override { return inner_.payload_json(); }
  int64_t attempt() const override { return inner_.attempt(); }
  int64_t max_attempts() const override { return inner_.max_attempts(); }
  const std::string& worker_id() const override { return inner_.worker_id(); }
  Result<jobs::JobControlFlags> poll_control() override {
    if (++polls_ % 5000 == 0) samples.push_back(rss_mib());
    return inner_.poll_control();
  }
  Result<void> report_progress(int64_t current, std::optional<int64_t> total,
                               std::optional<std::string> key) override {
    return inner_.report_progress(current, total, std::move(key));
  }
  Result<int64_t> append_checkpoint(const std::string& j) override { return inner_.append_checkpoint(j); }
  Result<std::optional<std::string>> latest_checkpoint() override { return inner_.latest_checkpoint(); }
  std::vector<double> samples;

 private:
  jobs::DbJobContext& inner_;
  int64_t polls_ = 0;
};

struct Workspace {
  FakeGraphApi api;
  BenchDir dir;
  std::unique_ptr<AppState> state;
  std::string account = "bench-account";

  Workspace() {
    api.record = false;
    api.accept_token(kToken);
    auto clock = std::make_shared<SystemClock>();
    auto conn = open_database((dir.path / "parlivo.db").string(), clock->now_ms());
    if (!conn.ok()) throw std::runtime_error(conn.error().display());
    state = std::make_unique<AppState>(std::move(conn).value(), clock, std::make_shared<MemorySecretStore>(), nullptr,
                                       AppPaths{dir.path, dir.path, dir.path});
    install_modules(*state);
    if (!install_messaging(*state, GraphBase{api.base() + "/", true}).ok()) throw std::runtime_error("messaging");
    TransportCredentials creds{"1234567", "7654321", "v24.0", SecretText(kToken)};
    if (!state->transports->adapter("meta_cloud")->configure_account(account, creds).ok())
      throw std::runtime_error("credentials");
    (void)state->db.with([&](Connection& c) {
      c.execute("INSERT INTO messaging_accounts(id,workspace_id,display_name,transport_type,connection_state,"
                "created_at,updated_at) VALUES(?1,'local','Bench','meta_cloud','connected',1,1)",
                account);
    });
  }

  // A running campaign of n recipients with its claimed job; returns the claim.
  jobs::ClaimedJob campaign(int n) {
    std::string id = new_uuid_v7();
    int64_t now = state->now_ms();
    (void)state->db.with([&](Connection& c) {
      Transaction tx(c);
      jobs::NewJob job;
      job.job_type = "campaign_send";
      job.payload_json = "{\"campaignId\":\"" + id + "\"}";
      job.progress_total = n;
      job.scheduled_at = now;
      std::string job_id = jobs::enqueue(c, state->jobs, job, now);
      c.execute("INSERT INTO campaigns(id,workspace_id,account_id,name,status,message_body,unknown_consent_policy,"
                "delivery_mode,scheduled_at,started_at,created_at,updated_at,job_id) "
                "VALUES(?1,'local',?2,'Bench','running','Hello','warn','session_text',?3,?3,?3,?3,?4)",
                id, account, now, job_id);
      auto ins = c.prepare(
          "INSERT INTO campaign_recipients(id,campaign_id,destination_normalized,consent_snapshot,status,"
          "rendered_body,snapshot_at) VALUES(?1,?2,?3,'unknown','pending','Hello {{name}}, your order is ready.',?4)");
      for (int i = 0; i < n; ++i) {
        char dest[32];
        std::snprintf(dest, sizeof dest, "+6012%07d", i);
        ins.bind_all(new_uuid_v7(), id, std::string(dest), now);
        ins.run();
        ins.reset();
      }
      tx.commit();
    });
    jobs::QueueWorker worker(*state, "bench-worker");
    auto claimed = worker.claim(state->now_ms());
    if (!claimed.ok() || !claimed.value()) throw std::runtime_error("no claim");
    return *claimed.value();
  }
};

void send_loop(const char* name, int recipients, int latency_ms) {
  Workspace w;
  w.api.latency_ms = latency_ms;
  jobs::ClaimedJob job = w.campaign(recipients);
  jobs::DbJobContext inner(*w.state, job, "bench-worker");
  SamplingContext ctx(inner);
  double rss_start = rss_mib();
  auto t0 = std::chrono::steady_clock::now();
  jobs::JobOutcome out = CampaignService::execute_job(*w.state, ctx);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  int64_t sent = 0;
  (void)w.state->db.with([&](Connection& c) {
    sent = c.scalar("SELECT count(*) FROM campaign_recipients WHERE status='acknowledged'");
  });
  double rate = static_cast<double>(sent) / seconds;
  double lo = rss_start, hi = rss_start;
  for (double s : ctx.samples) lo = std::min(lo, s), hi = std::max(hi, s);
  std::printf("%-32s %6d recipients  %8.2f s  %9.1f recipients/s  %7.3f ms/recipient  outcome %d  "
              "rss %.1f..%.1f MiB (%zu samples)  connections %d",
              name, static_cast<int>(sent), seconds, rate, 1000.0 / rate, static_cast<int>(out.kind), lo, hi,
              ctx.samples.size(), w.api.connections.load());
  if (latency_ms > 0) std::printf("  target >= %.1f/s", 0.9 * 1000.0 / latency_ms);
  std::printf("\n");
  std::fflush(stdout);
}

void finalize_campaign(int contacts) {
  Workspace w;
  (void)w.state->db.with([&](Connection& c) {
    generate_contacts(c, contacts, w.state->now_ms());
    // Each contact a WhatsApp number; a third opted in, a third unknown, a third opted out.
    c.execute(
        "INSERT INTO contact_identifiers(id,contact_id,identifier_type,raw_value,normalized_value,is_primary,"
        "created_at) SELECT 'i'||rowid,id,'phone',printf('+6013%07d',rowid),printf('+6013%07d',rowid),1,1 "
        "FROM contacts");
    c.execute(
        "UPDATE contacts SET consent_state=CASE rowid % 3 WHEN 0 THEN 'opted_in' WHEN 1 THEN 'unknown' "
        "ELSE 'opted_out' END");
    c.exec("ANALYZE");
  });
  ojson args{{"safetyAcknowledged", true},
             {"accountId", w.account},
             {"name", "Bench finalize"},
             {"messageBody", "Hello {{first_name}}, news from {{company}}"},
             {"deliveryMode", "session_text"},
             {"unknownConsentPolicy", "warn"},
             {"missingValueBehavior", "empty"},
             {"variantMode", "single"},
             {"source", {{"sourceType", "all_contacts"}}}};
  campaigns::FinalizeCampaignInput input;
  if (auto bad = campaigns::read_finalize_campaign_input(args, input)) throw std::runtime_error("finalize input");

  // The probe's longest wait for the lock is (close to) the longest hold.
  std::atomic<bool> stop{false};
  double longest_wait_ms = 0;
  int64_t probes = 0;
  std::thread probe([&] {
    while (!stop.load()) {
      auto t = std::chrono::steady_clock::now();
      (void)w.state->db.with([](Connection&) {});
      double waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
      longest_wait_ms = std::max(longest_wait_ms, waited);
      ++probes;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  auto t0 = std::chrono::steady_clock::now();
  auto out = CampaignService::finalize(*w.state, input);
  double total_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  stop = true;
  probe.join();
  if (!out.ok()) throw std::runtime_error("finalize: " + out.error().display());
  int64_t pending = 0;
  (void)w.state->db.with([&](Connection& c) {
    pending = c.scalar("SELECT count(*) FROM campaign_recipients WHERE campaign_id=?1", out.value().id);
  });
  std::printf("%-32s %6d contacts  %6d recipients  total %8.1f ms  longest writer-lock hold %7.1f ms  (%lld probes)\n",
              "finalize_campaign", contacts, static_cast<int>(pending), total_ms, longest_wait_ms,
              static_cast<long long>(probes));
  std::fflush(stdout);
}

}  // namespace

// Optional argument: "send" or "finalize" runs only those cases.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "send") {
    send_loop("send loop, 0 ms latency", 50'000, 0);
    send_loop("send loop, 50 ms latency", 100, 50);
  }
  if (only.empty() || only == "finalize") finalize_campaign(50'000);
  return 0;
}
