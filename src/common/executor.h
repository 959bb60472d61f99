#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of threads that runs queued tasks in their order of arrival.
// Whoever creates it owns its threads: shutdown() (also run by the destructor)
// lets the queued and running tasks finish and joins every thread, so no task
// outlives the state it works on. Nothing is ever detached.
class Executor {
 public:
  explicit Executor(size_t threads);
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // Queues task; false once the executor is closed (the task is dropped
  // without running). A task that throws ends only itself.
  bool submit(std::function<void()> task);

  // Stops taking tasks; the queued ones still run. on_drained, when given, is
  // called once as soon as no task is left queued or running: from the thread
  // that finished the last one, or from this call when nothing is left.
  void close(std::function<void()> on_drained = nullptr);
  // True once closed and no task is left queued or running.
  bool drained() const;
  // close(), then waits for the queued and running tasks and joins the
  // threads. Safe to call more than once; from one of the executor's own
  // threads it only closes (the owner joins later).
  void shutdown();

  // True on one of this executor's threads.
  bool on_own_thread() const;
  size_t thread_count() const { return threads_.size(); }

 private:
  void loop();

  mutable std::mutex mutex_;
  std::mutex join_mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::function<void()> on_drained_;
  size_t running_ = 0;
  bool closed_ = false;
};
