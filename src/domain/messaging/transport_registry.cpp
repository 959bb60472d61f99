/*
 * Maps transport types to shared transports and picks the default type for accounts.
 */
#include "domain/messaging/transport_registry.h"

TransportRegistry::TransportRegistry(const std::vector<std::shared_ptr<const MessagingTransport>>& transports) {
  for (const auto& t : transports)
    if (t) by_type_[t->transport_type()] = t;
}

std::shared_ptr<const MessagingTransport> TransportRegistry::adapter(const std::string& transport_type) const {
  auto it = by_type_.find(transport_type);
  return it == by_type_.end() ? nullptr : it->second;
}

std::string TransportRegistry::default_transport_type() const {
  if (by_type_.empty() || by_type_.count("unconfigured")) return "unconfigured";
  const std::string* smallest = nullptr;
  // unordered_map keeps no order, so every key is scanned for the smallest; e.g. keys b and a give
  // a.
  for (const auto& [k, v] : by_type_)
    if (!smallest || k < *smallest) smallest = &k;
  return *smallest;
}
