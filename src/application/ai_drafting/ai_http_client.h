#pragma once
#include <memory>
#include <string>
#include <vector>

#include "application/ai_drafting/ai_endpoints.h"
#include "common/result.h"
#include "common/secret_text.h"
#include "common/strict_json.h"

// Limits of a request to an AI provider. Tests shorten the time-outs.
struct AiClientLimits {
  long connect_timeout_ms = 12'000;
  long request_timeout_ms = 60'000;  // the whole exchange, redirects included
  std::size_t max_body_bytes = 1'048'576;
  int max_redirects = 10;
};

// A POST of a JSON body to a path of the provider's endpoint. The headers
// carry the API key and are wiped when the request goes.
struct ProviderRequest {
  std::string path;  // "/v1/responses"
  std::vector<SecretText> headers;  // "Name: value"
  std::string body;
};

// One blocking HTTP client for one drafting request. It follows a redirect
// only to the endpoint's own scheme, host and port (so the key never goes to
// another host or over plain http); any other redirect ends the request
// unsent.
class AiHttpClient {
 public:
  static Result<std::unique_ptr<AiHttpClient>> create(AiEndpoint endpoint, AiClientLimits limits = {});
  ~AiHttpClient();
  AiHttpClient(const AiHttpClient&) = delete;
  AiHttpClient& operator=(const AiHttpClient&) = delete;

  // Sends the request once and gives the reply parsed as JSON, or the coded
  // error of the failure (no provider text is ever carried in it).
  Result<ojson> send(const ProviderRequest& request) const;

 private:
  AiHttpClient(AiEndpoint endpoint, AiClientLimits limits, void* handle);
  AiEndpoint endpoint_;
  AiClientLimits limits_;
  void* curl_;
};
