#pragma once
#include <optional>
#include <string>

#include "application/core/app_state.h"
#include "common/result.h"
#include "common/secret_text.h"
#include "common/strict_json.h"

// The user's choice of AI provider for template drafting. The choice is the
// app_settings row "ai_provider"; the API key lives only in the secret store
// under "ai-provider-credential-v1", bound to the provider it was saved for.

inline constexpr const char* kAiSettingsKey = "ai_provider";
inline constexpr const char* kAiCredentialKey = "ai-provider-credential-v1";

struct StoredAiSettings {
  std::string provider = "openai";
  bool enabled = false;
  std::optional<std::string> model = std::string("gpt-6-astra");

  static StoredAiSettings defaults() { return StoredAiSettings{}; }
};

struct StoredAiCredential {
  std::string provider;
  SecretText api_key;
};

struct SaveAiProviderSettingsInput {
  std::string provider;
  bool enabled = false;
  std::optional<std::string> model;
  std::optional<SecretText> api_key;
};

struct AiProviderSettingsDto {
  std::string provider;
  bool enabled = false;
  bool configured = false;
  std::string model;
};
ojson to_json(const AiProviderSettingsDto& d);

// The model to use: the provider's first model when none (or blank) is
// given, else the trimmed id, which must be one of the provider's.
Result<std::string> resolve_provider_model(const std::string& provider, const std::optional<std::string>& model);

AiProviderSettingsDto settings_dto(const StoredAiSettings& settings, bool configured);

namespace AiTemplateService {

Result<AiProviderSettingsDto> settings(AppState& state);
Result<AiProviderSettingsDto> save_settings(AppState& state, SaveAiProviderSettingsInput input);
Result<AiProviderSettingsDto> remove_credentials(AppState& state);

Result<StoredAiSettings> read_settings(AppState& state);
Result<void> write_settings(AppState& state, const StoredAiSettings& settings);
Result<std::optional<StoredAiCredential>> read_credential(AppState& state);

}  // namespace AiTemplateService
