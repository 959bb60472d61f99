/*
 * Applies the trust rule for update addresses to an already parsed URL, or parses raw text first
 * and returns its normalised form. The checks run in a fixed order, so the first rule that fails
 * decides the error message.
 */
#include "application/updates/update_url.h"

#include <algorithm>
#include <memory>

Result<void> validate_parsed_url(const ParsedUrl& url, const std::vector<std::string>& hosts,
                                 bool allow_loopback_http) {
  bool loopback_http = allow_loopback_http && url.scheme == "http" && is_loopback_host(url.host);
  if (url.scheme != "https" && !loopback_http) return AppError::validation("the update URL must use HTTPS");
  if (url.has_credentials) return AppError::validation("the update URL cannot contain credentials");
  if (url.host.empty()) return AppError::validation("the update URL has no host");
  // std::find compares whole strings, so a subdomain of a listed host does not match.
  if (std::find(hosts.begin(), hosts.end(), url.host) == hosts.end())
    return AppError::validation("the update URL host is not trusted");
  return {};
}

Result<std::string> validate_url(const std::string& text, const std::vector<std::string>& hosts,
                                 bool allow_loopback_http) {
  auto parsed = parse_url(text);
  if (!parsed) return AppError::validation("the update URL is invalid");
  PV_TRY_VOID(validate_parsed_url(*parsed, hosts, allow_loopback_http));
  // The normalised text is returned, not the input as given.
  return parsed->normalized;
}
