#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "common/result.h"
#include "infrastructure/database/read_pool.h"
#include "infrastructure/database/sqlite.h"

namespace detail {
template <class T>
struct ResultOf {
  using type = Result<T>;
};
template <class T>
struct ResultOf<Result<T>> {
  using type = Result<T>;
};
}  // namespace detail

// The application's one writer connection behind its mutex, and a small pool
// of read-only connections beside it. Every use of the writer holds the mutex
// for one whole operation (one query sequence or one transaction); list and
// report queries go through read() and do not wait for it.
class Database {
 public:
  // The read pool opens connections to the writer's file when that file can be
  // shared (on disk, WAL mode); otherwise read() runs on the writer.
  explicit Database(Connection c) : conn_(std::move(c)), readers_(ReadPool::for_writer(conn_)) {}

  // Runs f(Connection&) under the mutex. f returns a value or a Result; a thrown
  // DbError or AppFailure becomes the returned error.
  template <class F>
  auto with(F&& f) -> typename detail::ResultOf<std::invoke_result_t<F, Connection&>>::type {
    using R = std::invoke_result_t<F, Connection&>;
    using Out = typename detail::ResultOf<R>::type;
    std::unique_lock<std::mutex> held = lock();
    return run_guarded<R, Out>(std::forward<F>(f), conn_);
  }

  // For a loop that takes the writer again right after releasing it (a job
  // writing batch after batch): lets the threads already waiting for it go
  // first. A mutex is not fair: without this the loop takes it back before a
  // woken waiter runs, and a command can wait through many batches.
  void let_waiters_in() {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (waiting_.load(std::memory_order_acquire) > 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
  }

  // Runs f(Connection&) on a read-only connection, inside one read
  // transaction so that all of f's statements see the same committed state,
  // which includes every write committed before read() was called. f must not
  // write (the connection refuses changes). Without a read pool it runs under
  // the writer's mutex, exactly like with().
  template <class F>
  auto read(F&& f) -> typename detail::ResultOf<std::invoke_result_t<F, Connection&>>::type {
    using R = std::invoke_result_t<F, Connection&>;
    using Out = typename detail::ResultOf<R>::type;
    if (!readers_) return with(std::forward<F>(f));
    try {
      ReadPool::Lease lease = readers_->acquire();
      return run_guarded<R, Out>(
          [&](Connection& c) -> R {
            Transaction tx(c);
            if constexpr (std::is_void_v<R>) {
              f(c);
              tx.commit();
            } else {
              R out = f(c);
              tx.commit();
              return out;
            }
          },
          lease.connection());
    } catch (const DbError& e) {
      return Out(to_app_error(e));
    }
  }

  // True when read() uses connections of its own (false for in-memory files).
  bool has_read_pool() const { return readers_ != nullptr; }
  // Closes the read connections so that later reads open the database file
  // anew: for code that replaces the file under a running application.
  void reset_readers() {
    if (readers_) readers_->reset();
  }

  // For callers that already hold the mutex through lock().
  std::unique_lock<std::mutex> lock() {
    std::unique_lock<std::mutex> held(mutex_, std::try_to_lock);
    if (!held.owns_lock()) {
      waiting_.fetch_add(1, std::memory_order_acq_rel);
      held.lock();
      waiting_.fetch_sub(1, std::memory_order_acq_rel);
    }
    return held;
  }
  // The mutex when it is free, else an unlocked guard (owns_lock() false).
  std::unique_lock<std::mutex> try_lock() { return std::unique_lock<std::mutex>(mutex_, std::try_to_lock); }
  Connection& connection_unlocked() { return conn_; }
  // Puts another connection into the slot while the caller holds the mutex
  // through lock(); returns the one it replaces. Every later user works on the
  // new connection (a restore exchanges the database under a running app).
  // The read connections are dropped too: they would go on reading the file
  // that was replaced.
  Connection exchange_unlocked(Connection next) {
    std::swap(conn_, next);
    reset_readers();
    return next;
  }

  template <class R, class Out, class F>
  static Out run_guarded(F&& f, Connection& c) {
    try {
      if constexpr (std::is_void_v<R>) {
        f(c);
        return Out();
      } else {
        return Out(f(c));
      }
    } catch (const DbError& e) {
      return Out(to_app_error(e));
    } catch (const AppFailure& e) {
      return Out(e.error);
    }
  }

 private:
  std::mutex mutex_;
  std::atomic<int> waiting_{0};  // threads blocked in lock()
  Connection conn_;
  std::unique_ptr<ReadPool> readers_;
};

// The same guard for code that holds a connection without the Database wrapper.
template <class F>
auto guarded(Connection& c, F&& f) -> typename detail::ResultOf<std::invoke_result_t<F, Connection&>>::type {
  using R = std::invoke_result_t<F, Connection&>;
  using Out = typename detail::ResultOf<R>::type;
  return Database::run_guarded<R, Out>(std::forward<F>(f), c);
}
