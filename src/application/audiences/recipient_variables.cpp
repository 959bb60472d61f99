#include "application/audiences/recipient_variables.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

uint32_t RecipientVariables::put(std::string_view bytes) {
  if (buf_.size() + bytes.size() > std::numeric_limits<uint32_t>::max())
    throw std::length_error("recipient variables too large");
  const auto at = static_cast<uint32_t>(buf_.size());
  buf_.append(bytes);
  return at;
}

void RecipientVariables::append(std::string_view key, std::string_view value) {
  // A value read from this same map would move when the buffer grows.
  if (!buf_.empty() && value.data() >= buf_.data() && value.data() < buf_.data() + buf_.size()) {
    std::string copy(value);
    append(key, copy);
    return;
  }
  Entry e{};
  e.key_at = put(key);
  e.key_len = static_cast<uint32_t>(key.size());
  e.value_at = put(value);
  e.value_len = static_cast<uint32_t>(value.size());
  entries_.push_back(e);
}

void RecipientVariables::insert_or_assign(std::string_view key, std::string_view value) {
  size_t i = index_of(key);
  if (i == npos) {
    append(key, value);
    return;
  }
  // The earlier value's bytes stay behind unused; replacements are rare (a
  // repeated custom key), so the buffer is not compacted.
  if (!buf_.empty() && value.data() >= buf_.data() && value.data() < buf_.data() + buf_.size()) {
    std::string copy(value);
    insert_or_assign(key, copy);
    return;
  }
  Entry& e = entries_[i];
  if (value.size() <= e.value_len) {
    std::copy(value.begin(), value.end(), buf_.begin() + e.value_at);
  } else {
    e.value_at = put(value);
  }
  e.value_len = static_cast<uint32_t>(value.size());
}

bool operator==(const RecipientVariables& a, const RecipientVariables& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [k, v] : a) {
    auto other = b.get(k);
    if (!other || *other != v) return false;
  }
  return true;
}
