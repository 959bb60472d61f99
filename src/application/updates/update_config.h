#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The fixed values of the update check. `from_build()` takes the build's
// addresses; PARLIVO_UPDATE_URL replaces the endpoint when it is https or
// http to a loopback address (tests point the real client at a local fake).
struct UpdateConfig {
  std::string installed_version;
  std::string product_code = "Parlivo";
  std::string endpoint;
  std::vector<std::string> service_hosts;  // the endpoint's host
  bool allow_loopback_http = false;        // set only by a loopback override
  std::string download_page;
  std::vector<std::string> download_hosts;
  std::string channel = "stable";
  int64_t automatic_interval_ms = 86'400'000;
  int64_t timeout_ms = 15'000;
  std::size_t size_cap = 262'144;

  static UpdateConfig from_build();
  // The build's values with another endpoint (same override rules).
  static UpdateConfig with_endpoint(const std::string& endpoint);
};
