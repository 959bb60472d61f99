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
// Two cases split the send loop's cost (argument "parts"): the transport
// alone against the fake (HTTP and the fake's own cost, no database), and the
// loop against an in-process transport that answers at once (the database
// and the loop's own work, no HTTP).
// A plain program: prints one line per case.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <functional>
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
#include "domain/messaging/transport_registry.h"
#include "modules/module_registry.h"
#include "support/bench_db.h"

namespace {

constexpr const char* kToken = "EAAG-bench-token-0123456789";

// CPU seconds (user + system) of the calling thread: the send loop's own
// cost, which a loaded machine's waits do not inflate the way they do the
// wall-clock time.
double thread_cpu_s() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double rss_mib() {
  std::ifstream f("/proc/self/statm");
  long pages = 0, resident = 0;
  f >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Resident memory, sampled every 100 ms beside a running send loop with the
// number of sends made so far. (SQLite's own heap figure needs its memory
// statistics, which the application turns off.)
class MemorySampler {
 public:
  struct Sample {
    int64_t sends;
    double rss_mib;
  };
  explicit MemorySampler(std::function<int64_t()> sends) : sends_(std::move(sends)) {
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        samples_.push_back({sends_(), rss_mib()});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  std::vector<Sample> finish() {
    stop_ = true;
    thread_.join();
    return std::move(samples_);
  }

 private:
  std::function<int64_t()> sends_;
  std::atomic<bool> stop_{false};
  std::vector<Sample> samples_;
  std::thread thread_;
};

// Answers every send at once, with a message id: the send loop without HTTP.
class InstantTransport final : public MessagingTransport {
 public:
  std::string transport_type() const override { return "bench_instant"; }
  bool is_configured() const override { return true; }
  TransportCapabilities capabilities() const override {
    TransportCapabilities c;
    c.supports_text = true;
    return c;
  }
  Result<ConnectionOutcome> connect(const std::string&) const override { return ConnectionOutcome{"connected", {}}; }
  Result<ConnectionOutcome> disconnect(const std::string&) const override { return ConnectionOutcome{"disconnected", {}}; }
  Result<ConnectionOutcome> recover(const std::string&) const override { return ConnectionOutcome{"connected", {}}; }
  AdapterDiagnostics diagnostics(const std::string&) const override { return {true, "ok", {}}; }
  Result<SendReceipt> send_text(const SendTextRequest&) const override {
    return SendReceipt{"wamid." + std::to_string(++sent_), false};
  }

 private:
  mutable std::atomic<int64_t> sent_{0};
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

// One campaign of n recipients sent by one execution of its job; `run` > 0
// numbers the line.
void run_campaign(Workspace& w, const char* name, int recipients, int latency_ms, bool instant, int run) {
  jobs::ClaimedJob job = w.campaign(recipients);
  jobs::DbJobContext ctx(*w.state, job, "bench-worker");
  int64_t sent_before = 0;
  (void)w.state->db.with([&](Connection& c) {
    sent_before = c.scalar("SELECT count(*) FROM campaign_recipients WHERE status='acknowledged'");
  });
  // Sends so far in this run: the fake's count (the instant transport is sampled by time).
  const int64_t posts_before = static_cast<int64_t>(w.api.request_count());
  MemorySampler sampler([&] { return instant ? 0 : static_cast<int64_t>(w.api.request_count()) - posts_before; });
  const double cpu0 = thread_cpu_s();
  auto t0 = std::chrono::steady_clock::now();
  jobs::JobOutcome out = CampaignService::execute_job(*w.state, ctx);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = thread_cpu_s() - cpu0;
  auto samples = sampler.finish();
  int64_t sent = 0;
  (void)w.state->db.with([&](Connection& c) {
    sent = c.scalar("SELECT count(*) FROM campaign_recipients WHERE status='acknowledged'") - sent_before;
  });
  double rate = static_cast<double>(sent) / seconds;
  std::string label = run > 0 ? std::string(name) + " #" + std::to_string(run) : std::string(name);
  std::printf("%-32s %6d recipients  %8.2f s  %9.1f recipients/s  %7.3f ms/recipient  "
              "loop cpu %.3f ms/recipient  outcome %d  connections %d",
              label.c_str(), static_cast<int>(sent), seconds, rate, 1000.0 / rate,
              1000.0 * cpu / static_cast<double>(sent), static_cast<int>(out.kind), w.api.connections.load());
  if (latency_ms > 0) std::printf("  target >= %.1f/s", 0.9 * 1000.0 / latency_ms);
  if (!samples.empty()) {
    // Memory at the start and after 10k, 25k and the last send (or by time
    // for the instant transport, which the fake does not count).
    std::printf("\n    memory (rss MiB):");
    auto show = [&](const MemorySampler::Sample& m, const char* at) {
      std::printf("  %s %.1f", at, m.rss_mib);
    };
    show(samples.front(), "start");
    if (!instant) {
      for (int64_t mark : {10'000L, 25'000L}) {
        for (const auto& m : samples)
          if (m.sends >= mark) {
            show(m, mark == 10'000 ? "10k" : "25k");
            break;
          }
      }
    } else {
      show(samples[samples.size() / 5], "20%");
      show(samples[samples.size() / 2], "50%");
    }
    show(samples.back(), "end");
  }
  std::printf("\n");
  std::fflush(stdout);
}


// `runs` campaigns of n recipients one after the other in the same database:
// from the second on, SQLite's page cache is full (warm).
void send_loop(const char* name, int recipients, int latency_ms, bool instant = false, int runs = 1) {
  Workspace w;
  w.api.latency_ms = latency_ms;
  if (instant) {
    std::vector<std::shared_ptr<const MessagingTransport>> all = {w.state->transports->adapter("meta_cloud"),
                                                                   std::make_shared<InstantTransport>()};
    w.state->transports = std::make_shared<TransportRegistry>(all);
    (void)w.state->db.with([&](Connection& c) {
      c.execute("UPDATE messaging_accounts SET transport_type='bench_instant' WHERE id=?1", w.account);
    });
  }
  for (int run = 1; run <= runs; ++run) run_campaign(w, name, recipients, latency_ms, instant, runs > 1 ? run : 0);
}

// The transport alone: n campaign sends against the fake, no database work.
void transport_only(int n) {
  Workspace w;
  auto transport = w.state->transports->adapter("meta_cloud");
  SendCampaignRequest req;
  req.account_id = w.account;
  req.body = "Hello {{name}}, your order is ready.";
  req.delivery_mode = "session_text";
  int ok = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    char dest[32];
    std::snprintf(dest, sizeof dest, "+6012%07d", i);
    req.destination = dest;
    req.idempotency_key = "campaign:bench:" + std::to_string(i);
    if (transport->send_campaign(req).ok()) ++ok;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%-32s %6d sends       %8.2f s  %9.1f sends/s       %7.3f ms/send  connections %d\n",
              "transport only, 0 ms latency", ok, seconds, ok / seconds, 1000.0 * seconds / ok,
              w.api.connections.load());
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

// Optional argument: "send", "finalize", "parts" or "memory" (two send loops
// in one database, the second with a warm cache) runs only those cases.
// PARLIVO_BENCH_RECIPIENTS changes the 50,000 recipients of the 0 ms cases
// (shorter runs under a profiler).
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  const char* env = std::getenv("PARLIVO_BENCH_RECIPIENTS");
  const int recipients = env ? std::atoi(env) : 50'000;
  if (only.empty() || only == "send") {
    send_loop("send loop, 0 ms latency", recipients, 0);
    send_loop("send loop, 50 ms latency", 100, 50);
  }
  if (only.empty() || only == "finalize") finalize_campaign(50'000);
  if (only == "memory") send_loop("send loop, 0 ms latency", recipients, 0, false, 2);
  if (only == "parts") {
    transport_only(20'000);
    send_loop("send loop, instant transport", recipients, 0, true);
  }
  return 0;
}
