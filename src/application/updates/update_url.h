#pragma once
#include <string>
#include <vector>

#include "common/result.h"
#include "common/url.h"

// The trust rule for addresses of the update service and the download page:
// https, no credentials, a host from the list (exact, port ignored). When
// `allow_loopback_http` is set, plain http to a loopback host from the list is
// accepted as well (a test service named by PARLIVO_UPDATE_URL).
Result<void> validate_parsed_url(const ParsedUrl& url, const std::vector<std::string>& hosts,
                                 bool allow_loopback_http = false);
// Parses and checks; gives the normalised text.
Result<std::string> validate_url(const std::string& text, const std::vector<std::string>& hosts,
                                 bool allow_loopback_http = false);
