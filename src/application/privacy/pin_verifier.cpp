/*
 * Derives and checks PIN verifiers with libsodium's Argon2id password hashing, and keeps PIN text
 * in strings that are zeroed when they go away. A verifier is the encoded hash string. Before it
 * is checked, its shape is tested piece by piece with take and take_until, which consume the text
 * from the front.
 */
#include "application/privacy/pin_verifier.h"

#include <sodium.h>

#include <cctype>
#include <cstring>
#include <string_view>

namespace {

constexpr unsigned long long kOpsLimit = 2;
// 19456 KiB, that is 19,922,944 bytes, of memory per hash, together with two passes.
constexpr size_t kMemLimit = 19456u * 1024u;

bool sodium_ready() {
  // sodium_init runs once, on first use, and the static keeps its result.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

bool is_decimal(std::string_view s) {
  if (s.empty() || s.size() > 10) return false;
  // One to ten digits with no leading zero, though "0" on its own passes.
  if (s.size() > 1 && s[0] == '0') return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Unpadded standard Base64 of at least `min_bytes` bytes.
bool is_b64(std::string_view s, size_t min_bytes) {
  // Unpadded Base64 never leaves a single character over, and '=' is rejected. Every four
  // characters carry three bytes, so 11 characters count as 8 bytes and 16 as 12.
  if (s.size() % 4 == 1) return false;
  for (unsigned char c : s)
    if (!(std::isalnum(c) || c == '+' || c == '/')) return false;
  return s.size() * 3 / 4 >= min_bytes;
}

bool take(std::string_view& s, std::string_view prefix) {
  if (s.substr(0, prefix.size()) != prefix) return false;
  s.remove_prefix(prefix.size());
  return true;
}

std::string_view take_until(std::string_view& s, char sep) {
  size_t at = s.find(sep);
  std::string_view head = s.substr(0, at);
  // The separator stays at the front of s for the next take; when there is no separator, the whole
  // rest is taken.
  s.remove_prefix(at == std::string_view::npos ? s.size() : at);
  return head;
}

}  // namespace

void wipe_string(std::string& s) {
  // The whole capacity is zeroed, not only the size, so leftovers of earlier, longer contents are
  // cleared too.
  if (s.capacity() > 0) sodium_memzero(s.data(), s.capacity());
  s.clear();
}

// The moved-from argument is wiped so that whatever it still holds is zeroed.
PinText::PinText(std::string&& s) : s_(std::move(s)) { wipe_string(s); }

// The source behind a view cannot be wiped here; only this copy is managed.
PinText::PinText(std::string_view s) { s_.assign(s.data(), s.size()); }

PinText::PinText(PinText&& o) noexcept : s_(std::move(o.s_)) { wipe_string(o.s_); }

PinText& PinText::operator=(PinText&& o) noexcept {
  if (this != &o) {
    // The PIN held so far is wiped before the new one is taken.
    wipe_string(s_);
    s_ = std::move(o.s_);
    wipe_string(o.s_);
  }
  return *this;
}

PinText::~PinText() { wipe_string(s_); }

std::optional<std::string> derive_pin_verifier(const std::string& pin) {
  if (!sodium_ready()) return std::nullopt;
  char out[crypto_pwhash_STRBYTES];
  int rc = crypto_pwhash_str_alg(out, pin.data(), pin.size(), kOpsLimit, kMemLimit, crypto_pwhash_ALG_ARGON2ID13);
  if (rc != 0) return std::nullopt;
  std::string verifier(out);
  // The local buffer is zeroed once its text has been copied.
  sodium_memzero(out, sizeof out);
  return verifier;
}

bool is_pin_verifier(const std::string& verifier) {
  std::string_view s = verifier;
  // Accepts only "$argon2id$" or "$argon2i$", version 19, decimal m, t and p values, a salt of at
  // least 8 bytes and a hash of at least 12 bytes, with no further '$'.
  if (!take(s, "$argon2id$") && !take(s, "$argon2i$")) return false;
  if (!take(s, "v=19$m=")) return false;
  if (!is_decimal(take_until(s, ','))) return false;
  if (!take(s, ",t=") || !is_decimal(take_until(s, ','))) return false;
  if (!take(s, ",p=") || !is_decimal(take_until(s, '$'))) return false;
  if (!take(s, "$") || !is_b64(take_until(s, '$'), 8)) return false;
  if (!take(s, "$")) return false;
  return s.find('$') == std::string_view::npos && is_b64(s, 12);
}

Result<void> verify_pin_value(const std::optional<std::string>& verifier, const std::string& pin) {
  if (!verifier) return AppError::internal("the app-lock verifier is missing from secure storage");
  // A malformed verifier is rejected before libsodium reads it, and is reported as internal rather
  // than as a wrong PIN.
  if (!is_pin_verifier(*verifier)) return AppError::internal("the app-lock verifier is invalid");
  // A library that cannot start gives the same answer as a wrong PIN.
  if (!sodium_ready()) return AppError::auth_required(kPinNotAccepted);
  if (crypto_pwhash_str_verify(verifier->c_str(), pin.data(), pin.size()) != 0)
    return AppError::auth_required(kPinNotAccepted);
  return {};
}
