/*
 * Builds request bodies for three provider APIs under one shared draft schema and sends each
 * through an AiHttpClient with its own path and auth headers. It then pulls the draft text out of
 * each provider's reply. Bodies are nlohmann::json values, whose objects keep their keys in a
 * std::map, and request() dumps them compactly. Reading a reply never relies on its shape: typed
 * checks each member's presence and type first, and a reply with no matching text part yields
 * AI_TEMPLATE_INVALID_RESPONSE.
 */
#include "application/ai_drafting/ai_provider_requests.h"

using nlohmann::json;

namespace {

AppError invalid_response() { return AppError::validation("AI_TEMPLATE_INVALID_RESPONSE"); }

// A member of an object when it has the given type; nullptr otherwise.
const ojson* typed(const ojson& obj, const char* key, ojson::value_t type) {
  // A non-object item gives nullptr, so callers can pass any array element without checking it
  // first.
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  // The type must match exactly, so a number, null or array under "text" does not count as text.
  if (it == obj.end() || it->type() != type) return nullptr;
  return &*it;
}

bool is_text_part(const ojson& part, const char* type_name) {
  const ojson* t = typed(part, "type", ojson::value_t::string);
  // A part counts only when its "type" equals type_name and its "text" is a string, so the
  // callers' get<std::string> calls cannot throw.
  return t && t->get_ref<const std::string&>() == type_name && typed(part, "text", ojson::value_t::string);
}

ProviderRequest request(std::string path, std::vector<SecretText> headers, const json& body) {
  // dump() with no indent gives the compact body text.
  return ProviderRequest{std::move(path), std::move(headers), body.dump()};
}

}  // namespace

json provider_schema() {
  // Every property of a button and of the draft is listed as required, and additionalProperties is
  // false, so a conforming reply has exactly these keys. A button type must be one of four values
  // and header_type one of five.
  json button{{"type", "object"},
              {"properties",
               {{"type", {{"type", "string"}, {"enum", {"quick_reply", "url", "phone_number", "copy_code"}}}},
                {"text", {{"type", "string"}}},
                {"value", {{"type", "string"}}},
                {"url", {{"type", "string"}}}}},
              {"required", {"type", "text", "value", "url"}},
              {"additionalProperties", false}};
  return json{{"type", "object"},
              {"properties",
               {{"name", {{"type", "string"}}},
                {"body", {{"type", "string"}}},
                {"header_type", {{"type", "string"}, {"enum", {"none", "text", "image", "video", "document"}}}},
                {"header_text", {{"type", "string"}}},
                {"footer", {{"type", "string"}}},
                {"buttons", {{"type", "array"}, {"items", button}}}}},
              {"required", {"name", "body", "header_type", "header_text", "footer", "buttons"}},
              {"additionalProperties", false}};
}

json openai_body(const std::string& model, const std::string& prompt, const json& schema) {
  // The schema goes under text.format as a strict json_schema named whatsapp_message_template.
  // Output is capped at 2000 tokens.
  return json{{"input", prompt},
              {"max_output_tokens", 2000},
              {"model", model},
              {"store", false},
              {"text",
               {{"format",
                 {{"name", "whatsapp_message_template"}, {"schema", schema}, {"strict", true}, {"type", "json_schema"}}}}}};
}

json claude_body(const std::string& model, const std::string& prompt, const json& schema) {
  // The prompt is sent as the only user message, alongside a fixed system instruction, with the
  // schema under output_config.format.
  return json{{"max_tokens", 2000},
              {"messages", json::array({json{{"content", prompt}, {"role", "user"}}})},
              {"model", model},
              {"output_config", {{"format", {{"schema", schema}, {"type", "json_schema"}}}}},
              {"system", "You create conservative, reviewable WhatsApp Business message-template drafts."}};
}

json gemini_body(const std::string& model, const std::string& prompt, const json& schema) {
  // The schema goes under response_format with mime_type application/json, and the prompt is the
  // plain input.
  return json{{"generation_config", {{"max_output_tokens", 2000}}},
              {"input", prompt},
              {"model", model},
              {"response_format", {{"mime_type", "application/json"}, {"schema", schema}, {"type", "text"}}},
              {"store", false}};
}

Result<std::string> openai_draft_text(const ojson& reply) {
  // A top-level output_text string is used first. Otherwise items are scanned in order and the
  // first output_text part found is returned.
  if (const ojson* t = typed(reply, "output_text", ojson::value_t::string)) return t->get<std::string>();
  if (const ojson* output = typed(reply, "output", ojson::value_t::array)) {
    for (const ojson& item : *output) {
      const ojson* content = typed(item, "content", ojson::value_t::array);
      if (!content) continue;
      for (const ojson& part : *content)
        if (is_text_part(part, "output_text")) return part["text"].get<std::string>();
    }
  }
  return invalid_response();
}

Result<std::string> claude_draft_text(const ojson& reply) {
  // The first content block of type "text" that has a string text is the draft; blocks of other
  // types are passed over.
  if (const ojson* content = typed(reply, "content", ojson::value_t::array)) {
    for (const ojson& block : *content)
      if (is_text_part(block, "text")) return block["text"].get<std::string>();
  }
  return invalid_response();
}

// The last text part of the last model-output step.
Result<std::string> gemini_draft_text(const ojson& reply) {
  // A top-level output_text string is taken first, as in openai_draft_text.
  if (const ojson* t = typed(reply, "output_text", ojson::value_t::string)) return t->get<std::string>();
  if (const ojson* steps = typed(reply, "steps", ojson::value_t::array)) {
    // Steps and their parts are scanned from the end. If the last model_output step has no text
    // part, the search moves back to an earlier model_output step.
    for (auto step = steps->rbegin(); step != steps->rend(); ++step) {
      const ojson* type = typed(*step, "type", ojson::value_t::string);
      if (!type || type->get_ref<const std::string&>() != "model_output") continue;
      const ojson* content = typed(*step, "content", ojson::value_t::array);
      if (!content) continue;
      for (auto part = content->rbegin(); part != content->rend(); ++part)
        if (is_text_part(*part, "text")) return (*part)["text"].get<std::string>();
    }
  }
  return invalid_response();
}

Result<std::string> request_openai(const AiHttpClient& client, const SecretText& api_key, const std::string& model,
                                   const std::string& prompt, const json& schema) {
  std::vector<SecretText> headers;
  // The key becomes the bearer value of Authorization. PV_TRY returns the client's error
  // unchanged, so only a reply that arrived and parsed reaches openai_draft_text.
  headers.emplace_back("Authorization: Bearer " + api_key.str());
  auto reply = PV_TRY(client.send(request("/v1/responses", std::move(headers), openai_body(model, prompt, schema))));
  return openai_draft_text(reply);
}

Result<std::string> request_claude(const AiHttpClient& client, const SecretText& api_key, const std::string& model,
                                   const std::string& prompt, const json& schema) {
  std::vector<SecretText> headers;
  // The key goes in x-api-key, and a fixed anthropic-version header is sent with it.
  headers.emplace_back("x-api-key: " + api_key.str());
  headers.emplace_back(std::string("anthropic-version: 2023-06-01"));
  auto reply = PV_TRY(client.send(request("/v1/messages", std::move(headers), claude_body(model, prompt, schema))));
  return claude_draft_text(reply);
}

Result<std::string> request_gemini(const AiHttpClient& client, const SecretText& api_key, const std::string& model,
                                   const std::string& prompt, const json& schema) {
  std::vector<SecretText> headers;
  // The key goes in x-goog-api-key, and the path is /v1beta/interactions.
  headers.emplace_back("x-goog-api-key: " + api_key.str());
  auto reply =
      PV_TRY(client.send(request("/v1beta/interactions", std::move(headers), gemini_body(model, prompt, schema))));
  return gemini_draft_text(reply);
}
