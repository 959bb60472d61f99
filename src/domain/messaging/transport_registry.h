#pragma once
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/messaging/messaging_transport.h"

// Transport type -> the shared transport serving it. Filled once at start-up
// and read-only afterwards, so lookups need no lock.
class TransportRegistry {
 public:
  TransportRegistry() = default;
  // A later transport reporting the same type replaces an earlier one.
  explicit TransportRegistry(const std::vector<std::shared_ptr<const MessagingTransport>>& transports);

  // Exact, case-sensitive match; nullptr when none.
  std::shared_ptr<const MessagingTransport> adapter(const std::string& transport_type) const;
  // The type for a new or missing account: "unconfigured" when registered (or
  // when nothing is), else the smallest key in byte order.
  std::string default_transport_type() const;

 private:
  std::unordered_map<std::string, std::shared_ptr<const MessagingTransport>> by_type_;
};
