#pragma once
#include <string>

// Where each AI provider's API is reached: the build's address, or the
// environment variable PARLIVO_AI_BASE_URL_OPENAI, _ANTHROPIC or _GEMINI when
// that is https, or http to a loopback host (the rule of the Graph API
// override). Only scheme, host and port are taken; request paths are fixed.
struct AiEndpoint {
  std::string origin;       // "scheme://host[:port]/"
  bool plain_http = false;  // a loopback test service
};

struct AiEndpoints {
  AiEndpoint openai;
  AiEndpoint claude;
  AiEndpoint gemini;
};

AiEndpoints ai_endpoints_from_environment();

// "scheme://host[:port]/" of an absolute URL, with the scheme's default port
// left out; empty when the text is not one.
std::string url_origin(const std::string& url);
