#pragma once
#include <string>
#include <vector>

#include "common/result.h"

// The parts of an absolute URL the update check looks at.
struct ParsedUrl {
  std::string scheme;  // lower case
  std::string host;    // lower case, without brackets
  bool has_credentials = false;
  std::string normalized;  // the URL's normalised text
};

// Parses an absolute URL; nullopt when it is not one.
std::optional<ParsedUrl> parse_url(const std::string& text);

// Resolves a (possibly relative) reference against a base URL.
std::optional<std::string> resolve_url(const std::string& base, const std::string& reference);

// The trust rule for addresses of the update service and the download page:
// https, no credentials, a host from the list (exact, port ignored). When
// `allow_loopback_http` is set, plain http to a loopback host from the list is
// accepted as well (a test service named by PARLIVO_UPDATE_URL).
Result<void> validate_parsed_url(const ParsedUrl& url, const std::vector<std::string>& hosts,
                                 bool allow_loopback_http = false);
// Parses and checks; gives the normalised text.
Result<std::string> validate_url(const std::string& text, const std::vector<std::string>& hosts,
                                 bool allow_loopback_http = false);

bool is_loopback_host(const std::string& host);
