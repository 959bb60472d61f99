/*
 * Result keeps a T or an AppError in one variant, where index 0 is the value and index 1 the
 * error. Result<void> keeps only an optional error. PV_TRY and PV_TRY_VOID pass a failure on by
 * returning it, and unwrap_or_fail passes it to fail().
 */
#pragma once
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "error/app_error.h"

// A service result: a value or an AppError.
template <class T>
class [[nodiscard]] Result {
 public:
  // Implicit, so a function returning Result<T> can simply return a T or an AppError.
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(AppError error) : v_(std::in_place_index<1>, std::move(error)) {}
  // Builds the T from another type, such as a Result<std::string> from a string literal. AppError
  // and T themselves are excluded so that they reach the two constructors above without ambiguity.
  template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, AppError> &&
                                              !std::is_same_v<std::decay_t<U>, T>>>
  Result(U&& u) : v_(std::in_place_index<0>, T(std::forward<U>(u))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Precondition ok(): std::get throws std::bad_variant_access when an error is held.
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  // The rvalue form moves the value out; PV_TRY calls it this way so the unwrapped value is not
  // copied.
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() { return std::get<0>(v_); }
  const AppError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, AppError> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(AppError error) : e_(std::move(error)) {}
  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  const AppError& error() const { return *e_; }
  void value() const {}

 private:
  std::optional<AppError> e_;
};

// Unwraps a Result inside a function that itself returns a Result (or an AppError).
#define PV_TRY(expr)                                 \
  ({                                                 \
    auto pv_try_r_ = (expr);                         \
    if (!pv_try_r_.ok()) return pv_try_r_.error();   \
    std::move(pv_try_r_).value();                    \
  })

#define PV_TRY_VOID(expr)                            \
  do {                                               \
    auto pv_try_r_ = (expr);                         \
    if (!pv_try_r_.ok()) return pv_try_r_.error();   \
  } while (0)

// Unwraps a Result inside a database operation, where failures are thrown.
template <class T>
T unwrap_or_fail(Result<T> r) {
  if (!r.ok()) fail(r.error());
  // if constexpr leaves out the return for Result<void>, which has no value to hand back.
  if constexpr (!std::is_void_v<T>) return std::move(r).value();
}
