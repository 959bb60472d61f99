#pragma once
#include <mutex>
#include <type_traits>

#include "common/result.h"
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

// The application's one connection behind its mutex. Every use holds the
// mutex for one whole operation (one query sequence or one transaction).
class Database {
 public:
  explicit Database(Connection c) : conn_(std::move(c)) {}

  // Runs f(Connection&) under the mutex. f returns a value or a Result; a thrown
  // DbError or AppFailure becomes the returned error.
  template <class F>
  auto with(F&& f) -> typename detail::ResultOf<std::invoke_result_t<F, Connection&>>::type {
    using R = std::invoke_result_t<F, Connection&>;
    using Out = typename detail::ResultOf<R>::type;
    std::lock_guard<std::mutex> lock(mutex_);
    return run_guarded<R, Out>(std::forward<F>(f), conn_);
  }

  // For callers that already hold the mutex through lock().
  std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }
  Connection& connection_unlocked() { return conn_; }
  // Puts another connection into the slot while the caller holds the mutex
  // through lock(); returns the one it replaces. Every later user works on the
  // new connection (a restore exchanges the database under a running app).
  Connection exchange_unlocked(Connection next) {
    std::swap(conn_, next);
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
  Connection conn_;
};

// The same guard for code that holds a connection without the Database wrapper.
template <class F>
auto guarded(Connection& c, F&& f) -> typename detail::ResultOf<std::invoke_result_t<F, Connection&>>::type {
  using R = std::invoke_result_t<F, Connection&>;
  using Out = typename detail::ResultOf<R>::type;
  return Database::run_guarded<R, Out>(std::forward<F>(f), c);
}
