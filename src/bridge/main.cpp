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
  bool browser_dialogs = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--memory-secrets") == 0) {
      memory_secrets = true;
    } else if (std::strcmp(argv[i], "--browser-dialogs") == 0) {
      browser_dialogs = true;
    } else {
      std::cerr << "usage: parlivo-web [--port N] [--memory-secrets] [--browser-dialogs]\n";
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
  // A person in a browser (make run without a display) gets working file
  // dialogs; tests answer them through /test/dialog-answers instead.
  std::optional<BridgeDialogs::Paths> dialog_paths;
  if (browser_dialogs)
    dialog_paths = BridgeDialogs::Paths{user_download_dir(), rt.state->paths.cache_dir / "browser-uploads"};
  LoopbackBridge bridge(*rt.state, rt.worker.get(), rt.commands.get(), HttpLimits{}, dialog_paths);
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
  // As at a normal exit: the commands still running finish, then the worker
  // finishes its pass and hands back its job.
  rt.state->stopping = true;
  rt.commands->shutdown();
  rt.worker->shutdown();
  return 0;
}
