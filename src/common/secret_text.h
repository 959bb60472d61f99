#pragma once
#include <sodium.h>

#include <string>
#include <utility>

// A text holding a secret (an access token, a credential record) whose bytes
// are overwritten when it is released or replaced, so a token does not linger
// in freed memory.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string s) : s_(std::move(s)) {}
  SecretText(const SecretText& o) : s_(o.s_) {}
  SecretText(SecretText&& o) noexcept : s_(std::move(o.s_)) { o.wipe(); }
  SecretText& operator=(const SecretText& o) {
    if (this != &o) {
      wipe();
      s_ = o.s_;
    }
    return *this;
  }
  SecretText& operator=(SecretText&& o) noexcept {
    if (this != &o) {
      wipe();
      s_ = std::move(o.s_);
      o.wipe();
    }
    return *this;
  }
  ~SecretText() { wipe(); }

  const std::string& str() const { return s_; }
  std::size_t size() const { return s_.size(); }
  bool empty() const { return s_.empty(); }
  void wipe() {
    if (!s_.empty()) sodium_memzero(s_.data(), s_.size());
    s_.clear();
  }

 private:
  std::string s_;
};

// Overwrites a plain string that held a secret.
inline void wipe_string(std::string& s) {
  if (!s.empty()) sodium_memzero(s.data(), s.size());
  s.clear();
}
