#pragma once
#include <optional>
#include <string>

// The parts of an absolute URL the remote clients look at.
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

bool is_loopback_host(const std::string& host);

// The rule for a remote service address taken from the environment at run time
// (PARLIVO_UPDATE_URL, PARLIVO_GRAPH_BASE_URL): https, or plain http to a
// loopback host so tests can point the real clients at fakes on 127.0.0.1;
// never credentials, always a host. `loopback_http` tells which of the two it was.
bool is_acceptable_override(const ParsedUrl& url, bool* loopback_http = nullptr);
