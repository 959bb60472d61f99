#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "application/ai_drafting/ai_http_client.h"
#include "application/core/app_state.h"
#include "common/result.h"
#include "common/strict_json.h"

struct GenerateAiTemplateInput {
  std::string description;
  std::string language;
  std::string category;
};

struct GeneratedAiTemplateDto {
  std::string name;
  std::string category;
  std::string body;
  std::string language;
  nlohmann::json meta_template_config;
  std::vector<std::string> warnings;
  std::string provider;
  std::string model;
};
ojson to_json(const GeneratedAiTemplateDto& d);

// The provider's draft as the response schema describes it.
struct ProviderTemplateButton {
  std::string type, text, value, url;
};
struct ProviderTemplateDraft {
  std::string name;
  std::string body;
  std::string header_type;
  std::string header_text;
  std::string footer;
  std::vector<ProviderTemplateButton> buttons;
};
// Exactly one JSON object (white space around it allowed) with the six keys,
// each once and of its type; AI_TEMPLATE_INVALID_RESPONSE otherwise.
Result<ProviderTemplateDraft> parse_provider_draft(const std::string& text);

// The instruction text sent to the provider.
std::string generation_prompt(const GenerateAiTemplateInput& input);

// Checks and reshapes a draft into a template that passes the submission
// rules; only over-long texts are cut and buttons past the third dropped.
Result<GeneratedAiTemplateDto> normalize_generated(const ProviderTemplateDraft& draft,
                                                   const GenerateAiTemplateInput& input, const std::string& provider,
                                                   const std::string& model);

namespace AiTemplateService {
// Drafts a template with the configured provider. Nothing is stored; no lock
// is held during the provider request.
Result<GeneratedAiTemplateDto> generate(AppState& state, const GenerateAiTemplateInput& input,
                                        AiClientLimits limits = {});
}  // namespace AiTemplateService
