/*
 * Closes both lanes; with a callback, a shared counter starting at two makes on_drained run once,
 * after the second lane reports drained.
 */
#include "app/command_executor.h"

#include <atomic>

void CommandExecutor::close(std::function<void()> on_drained) {
  if (!on_drained) {
    interactive_.close();
    background_.close();
    return;
  }
  struct Both {
    std::atomic<int> left{2};
    std::function<void()> done;
  };
  auto both = std::make_shared<Both>();
  both->done = std::move(on_drained);
  auto one = [both] {
    if (--both->left == 0) both->done();
  };
  interactive_.close(one);
  background_.close(one);
}
