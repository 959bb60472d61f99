#include "common/executor.h"

#include <algorithm>

Executor::Executor(size_t threads) {
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
}

Executor::~Executor() { shutdown(); }

bool Executor::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

void Executor::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    if (queue_.empty()) return;  // closed and nothing left
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    try {
      task();
    } catch (...) {
      // The task's caller learns of its failure through its own channel
      // (a promise, a reply); the thread stays for the next task.
    }
    task = nullptr;  // whatever the task captured goes before the drain check
    lock.lock();
    --running_;
    if (closed_ && queue_.empty() && running_ == 0 && on_drained_) {
      auto notify = std::move(on_drained_);
      on_drained_ = nullptr;
      lock.unlock();
      notify();
      lock.lock();
    }
  }
}

void Executor::close(std::function<void()> on_drained) {
  std::function<void()> now;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    if (queue_.empty() && running_ == 0)
      now = std::move(on_drained);
    else if (on_drained)
      on_drained_ = std::move(on_drained);
  }
  wake_.notify_all();
  if (now) now();
}

bool Executor::drained() const {
  std::lock_guard lock(mutex_);
  return closed_ && queue_.empty() && running_ == 0;
}

bool Executor::on_own_thread() const {
  auto self = std::this_thread::get_id();
  return std::any_of(threads_.begin(), threads_.end(), [&](const std::thread& t) { return t.get_id() == self; });
}

void Executor::shutdown() {
  close();
  if (on_own_thread()) return;
  // A second caller waits here until the first has joined every thread.
  std::lock_guard join_lock(join_mutex_);
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}
