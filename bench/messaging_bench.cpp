// The WhatsApp Cloud transport against the fake Graph API on 127.0.0.1, and
// the sending-health list over a busy workspace.
//   (a) template sends over one kept-alive connection at 0 ms latency; set
//       PARLIVO_BENCH_LIBSECRET=1 (inside a D-Bus session with an unlocked
//       Secret Service) to load the credential from libsecret on every send;
//   (b) list_account_sending_health: 20 accounts, 100,000 attempts in the
//       window, 100,000 consent records;
//   (c) listing 10,000 templates (100 pages): time and peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>

#include "application/core/app_state.h"
#include "application/sending_health/sending_health_service.h"
#include "common/uuid.h"
#include "fake_graph_api.h"
#include "infrastructure/database/open_database.h"
#include "infrastructure/meta_cloud/meta_cloud_transport.h"
#include "infrastructure/secure_storage/libsecret_secret_store.h"
#include "infrastructure/secure_storage/memory_secret_store.h"

namespace {

// Fixed clock value in milliseconds. The seeded timestamps below are offsets from it.
constexpr int64_t kNow = 1'765'000'000'000;
// The only token the fake API is told to accept. It is also stored as the account's credential, so
// every send authenticates.
constexpr const char* kToken = "EAAG-bench-token-0123456789";

// Only the exact value "1" selects libsecret. An unset variable or any other value gives the
// in-memory store.
std::shared_ptr<SecureSecretStore> bench_store() {
  const char* v = std::getenv("PARLIVO_BENCH_LIBSECRET");
  if (v && std::string(v) == "1") return std::make_shared<LibsecretSecretStore>();
  return std::make_shared<MemorySecretStore>();
}

// A fake Graph API and a transport pointed at it, with the account "bench" configured. Each
// instance gets its own temporary directory.
struct Remote {
  FakeGraphApi api;
  // The UUID suffix keeps the directories of separate instances apart.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("parlivo-bench-" + new_uuid_v7());
  std::shared_ptr<MetaCloudTransport> transport;
  Remote() {
    std::filesystem::create_directories(dir);
    api.record = false;
    api.accept_token(kToken);
    // The transport is built with the store chosen by bench_store, so configure_account below also
    // writes through libsecret when that store is selected.
    transport = *MetaCloudTransport::create(bench_store(), dir, GraphBase{api.base() + "/", true});
    TransportCredentials c{"1234567", "7654321", "v24.0", SecretText(kToken)};
    if (!transport->configure_account("bench", c).ok()) throw std::runtime_error("credentials were not stored");
  }
  // The transport is dropped before its directory is removed. The error_code overload keeps
  // remove_all from throwing inside a destructor.
  ~Remote() {
    transport.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// Each iteration sends the same template request. A receipt that is not ok, or is ok but
// ambiguous, marks the run as failed.
void BM_TemplateSends(benchmark::State& st) {
  Remote r;
  SendCampaignRequest req;
  req.account_id = "bench";
  req.destination = "+60123456789";
  req.delivery_mode = "meta_template";
  req.template_name = "order_update";
  req.template_language = "en_US";
  req.body_parameters = {{"Aisyah", std::nullopt}, {"A-1017", std::nullopt}};
  req.buttons = {{"url", "track/1017", std::nullopt, std::nullopt, 0}};
  for (auto _ : st) {
    auto receipt = r.transport->send_campaign(req);
    if (!receipt.ok() || receipt->ambiguous) st.SkipWithError("send failed");
  }
  // Items processed equal iterations, so the reported rate is sends per second.
  st.SetItemsProcessed(st.iterations());
  // The number of connections the fake server accepted over the whole run. A value of 1 means
  // every send reused one connection.
  st.counters["connections"] = r.api.connections.load();
  // Reports 1 whenever the variable is set, whatever its value, while bench_store switches stores
  // only on "1".
  st.counters["libsecret"] = std::getenv("PARLIVO_BENCH_LIBSECRET") ? 1 : 0;
}
BENCHMARK(BM_TemplateSends)->Iterations(10'000)->Unit(benchmark::kMicrosecond);

// The fake serves 10,000 templates. Each listing must return all of them, so every page has to be
// followed.
void BM_ListTemplates(benchmark::State& st) {
  Remote r;
  std::vector<nlohmann::json> templates;
  for (int i = 0; i < 10'000; ++i)
    templates.push_back(graph_template(std::to_string(1'000'000 + i), "template_" + std::to_string(i)));
  r.api.set_templates(std::move(templates));
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  for (auto _ : st) {
    auto list = r.transport->list_meta_templates("bench");
    if (!list.ok() || list->size() != 10'000) st.SkipWithError("listing failed");
    benchmark::DoNotOptimize(list);
  }
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  // On Linux, ru_maxrss is the process's peak in kilobytes, so dividing by 1024 gives MiB; for
  // example, 524,288 KB is 512 MiB. The growth figure is the difference of two peaks, so it stays
  // 0 when the listings never exceed the peak reached before them.
  st.counters["peak_rss_MiB"] = static_cast<double>(after.ru_maxrss) / 1024.0;
  st.counters["rss_growth_MiB"] = static_cast<double>(after.ru_maxrss - before.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_ListTemplates)->Iterations(5)->Unit(benchmark::kMillisecond);

// A database with 20 accounts, each with health settings, 5 campaigns of 1,000 recipients with one
// attempt each, and 5,000 consent records.
struct BusyWorkspace {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("parlivo-bench-" + new_uuid_v7());
  std::unique_ptr<AppState> state;
  BusyWorkspace() {
    std::filesystem::create_directories(dir);
    auto conn = open_database((dir / "parlivo.db").string(), kNow);
    if (!conn.ok()) throw std::runtime_error("database did not open");
    AppPaths paths{dir, dir, dir};
    state = std::make_unique<AppState>(std::move(conn).value(), std::make_shared<ManualClock>(kNow),
                                       std::make_shared<MemorySecretStore>(), nullptr, paths);
    Connection& c = state->db.connection_unlocked();
    // All seeding runs inside one transaction on the raw connection, so the rows commit once.
    Transaction tx(c);
    // Indexed by r % 5: three of every five attempts are acknowledged, one fails and one is
    // ambiguous, which gives 600/200/200 per campaign.
    const char* outcomes[] = {"acknowledged", "acknowledged", "acknowledged", "failed", "ambiguous"};
    // Indexed by i % 4: per account that gives 1,250 opted_in, 1,250 opted_out and 2,500 unknown
    // records.
    const char* states[] = {"opted_in", "unknown", "opted_out", "unknown"};
    for (int a = 0; a < 20; ++a) {
      std::string acc = "acc-" + std::to_string(a);
      // created_at is kNow - 1000 + a, so every account has a distinct creation time.
      c.execute("INSERT INTO messaging_accounts(id,workspace_id,display_name,transport_type,connection_state,"
                "created_at,updated_at) VALUES(?1,'local',?1,'meta_cloud','connected',?2,?2)",
                acc, kNow - 1000 + a);
      c.execute("INSERT INTO account_sending_health_settings(account_id,updated_at) VALUES(?1,?2)", acc, kNow);
      for (int k = 0; k < 5; ++k) {
        std::string camp = acc + "-c" + std::to_string(k);
        c.execute("INSERT INTO campaigns(id,workspace_id,account_id,name,status,created_at,updated_at) "
                  "VALUES(?1,'local',?2,?1,'completed',?3,?3)",
                  camp, acc, kNow);
        // 1,000 attempts per campaign: 100,000 in all, every one in the window.
        for (int r = 0; r < 1000; ++r) {
          std::string rid = camp + "-r" + std::to_string(r);
          // Every campaign reuses the same 1,000 destination numbers.
          c.execute("INSERT INTO campaign_recipients(id,campaign_id,destination_normalized,consent_snapshot,status) "
                    "VALUES(?1,?2,?3,'opted_in','acknowledged')",
                    rid, camp, "+6012" + std::to_string(1'000'000 + r));
          // attempted_at falls between 60,000 and 60,999 ms before kNow. The idempotency key ends
          // in ":1" to match attempt_number 1.
          c.execute("INSERT INTO campaign_attempts(id,recipient_id,idempotency_key,attempt_number,outcome,attempted_at) "
                    "VALUES(?1,?2,?3,1,?4,?5)",
                    rid + "-a", rid, "campaign:" + rid + ":1", outcomes[r % 5], kNow - 60'000 - r);
        }
      }
      // 5,000 consent records per account over 2,500 destinations.
      for (int i = 0; i < 5000; ++i)
        c.execute("INSERT INTO consent_records(id,account_id,normalized_destination,state,source,"
                  "recorded_at) VALUES(?1,?2,?3,?4,'import',?5)",
                  acc + "-cr" + std::to_string(i), acc, "+6013" + std::to_string(1'000'000 + i % 2500),
                  states[i % 4], kNow - 3'600'000 + i);
    }
    // ANALYZE runs after the commit so the planner statistics describe the seeded rows.
    tx.commit();
    c.exec("ANALYZE");
  }
  // State is reset first so the database is closed before its directory is deleted.
  ~BusyWorkspace() {
    state.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// Besides requiring 20 accounts, the check expects the first account's attempts to be 5 campaigns
// × 1,000.
void BM_ListAccountSendingHealth(benchmark::State& st) {
  BusyWorkspace w;
  for (auto _ : st) {
    auto list = SendingHealthService::list(*w.state);
    if (!list.ok() || list->size() != 20 || (*list)[0].metrics.attempts != 5000) st.SkipWithError("list failed");
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_ListAccountSendingHealth)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
