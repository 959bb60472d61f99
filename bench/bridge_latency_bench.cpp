// One trivial command through parlivo-web's loopback bridge, on a kept-alive
// connection and on a new connection per request: median and p95 over 200
// requests each. A reply that waits for the client's delayed acknowledgement
// shows up here as about 40 ms per kept-alive request.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "bridge/loopback_bridge.h"
#include "infrastructure/database/open_database.h"
#include "modules/module_registry.h"
#include "infrastructure/secure_storage/memory_secret_store.h"
#include "support/bench_db.h"

namespace {

void report(const char* name, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("| %s | %.3f | %.3f |\n", name, v[v.size() / 2],
              v[std::min(v.size() - 1, static_cast<size_t>(v.size() * 0.95))]);
}

std::vector<double> measure(int port, const std::string& token, bool keep_alive) {
  std::vector<double> out;
  httplib::Client cli("127.0.0.1", port);
  cli.set_keep_alive(keep_alive);
  // As browsers do: the client itself never holds back its request body.
  cli.set_tcp_nodelay(true);
  httplib::Headers headers = {{"Authorization", "Bearer " + token}};
  for (int i = 0; i < 200; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto res = cli.Post("/invoke/get_security_status", headers, "{}", "application/json");
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (!res || res->status != 200) {
      std::fprintf(stderr, "request failed\n");
      return {};
    }
    if (i >= 5) out.push_back(ms);
  }
  return out;
}

}  // namespace

int main() {
  BenchDir dir;
  auto conn = open_database((dir.path / "parlivo.db").string(), 1'700'000'000'000);
  if (!conn.ok()) return 1;
  AppPaths paths;
  paths.data_dir = dir.path;
  AppState state(std::move(conn).value(), std::make_shared<SystemClock>(), std::make_shared<MemorySecretStore>(),
                 nullptr, paths);
  install_modules(state);
  LoopbackBridge bridge(state, nullptr);
  int port = bridge.bind(0);
  if (port < 0) return 1;
  std::thread server([&] { bridge.serve(); });
  auto kept = measure(port, bridge.token(), true);
  auto fresh = measure(port, bridge.token(), false);
  bridge.stop();
  server.join();
  if (kept.empty() || fresh.empty()) return 1;
  std::printf("| get_security_status over the bridge | median ms | p95 ms |\n|---|---|---|\n");
  report("kept-alive connection", kept);
  report("new connection per request", fresh);
  return 0;
}
