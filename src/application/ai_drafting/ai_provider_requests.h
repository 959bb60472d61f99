#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "application/ai_drafting/ai_http_client.h"
#include "common/result.h"
#include "common/secret_text.h"

// One request per provider for a template draft under one JSON Schema; each
// gives the draft text out of its provider's reply envelope. Bodies are
// compact with the keys of every object in byte order.

// The schema of a template draft, the same for every provider.
nlohmann::json provider_schema();

// The request bodies (exposed for tests of their exact shape).
nlohmann::json openai_body(const std::string& model, const std::string& prompt, const nlohmann::json& schema);
nlohmann::json claude_body(const std::string& model, const std::string& prompt, const nlohmann::json& schema);
nlohmann::json gemini_body(const std::string& model, const std::string& prompt, const nlohmann::json& schema);

// The draft text of a reply envelope; AI_TEMPLATE_INVALID_RESPONSE when none.
Result<std::string> openai_draft_text(const ojson& reply);
Result<std::string> claude_draft_text(const ojson& reply);
Result<std::string> gemini_draft_text(const ojson& reply);

Result<std::string> request_openai(const AiHttpClient& client, const SecretText& api_key, const std::string& model,
                                   const std::string& prompt, const nlohmann::json& schema);
Result<std::string> request_claude(const AiHttpClient& client, const SecretText& api_key, const std::string& model,
                                   const std::string& prompt, const nlohmann::json& schema);
Result<std::string> request_gemini(const AiHttpClient& client, const SecretText& api_key, const std::string& model,
                                   const std::string& prompt, const nlohmann::json& schema);
