// parlivo-web: the core behind the loopback bridge.
#include <csignal>
#include <cstring>
#include <iostream>
#include <thread>

#include "application/background/queue_worker.h"
#include "app/startup.h"
#include "bridge/loopback_bridge.h"

int main(int argc, char** argv) {
  int port = 0;
  bool memory_secrets = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--memory-secrets") == 0) {
      memory_secrets = true;
    } else {
      std::cerr << "usage: parlivo-web [--port N] [--memory-secrets]\n";
      return 2;
    }
  }

  // Signals are taken by one thread with sigwait, so none lands elsewhere.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  StartOptions opts;
  opts.memory_secrets = memory_secrets;
  opts.exec_path = "parlivo";
  auto core = start_core(opts);
  if (!core.ok()) {
    std::cerr << "Parlivo failed to start: " << core.error().display() << "\n";
    return 1;
  }
  CoreRuntime rt = std::move(core).value();
  LoopbackBridge bridge(*rt.state, rt.worker.get());
  if (bridge.bind(port) < 0) {
    std::cerr << "Parlivo failed to start: cannot bind 127.0.0.1:" << port << "\n";
    return 1;
  }
  std::cout << bridge.address() << std::endl;

  std::thread signals([&] {
    int sig = 0;
    sigwait(&set, &sig);
    bridge.stop();
  });
  bridge.serve();
  bridge.stop();
  if (signals.joinable()) {
    // serve() only returns after stop(); the signal thread has finished or is
    // still waiting (stop came from elsewhere): wake it.
    pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();
  }
  // As at a normal exit: the worker finishes its pass and hands back its job.
  rt.worker->shutdown();
  return 0;
}
