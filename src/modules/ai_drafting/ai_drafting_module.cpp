// AI provider settings and template drafting with the user's own key.
#include "application/ai_drafting/ai_drafting.h"
#include "application/ai_drafting/ai_settings.h"
#include "commands/args.h"
#include "modules/module_registry.h"

namespace {

// Shared by the three settings commands, each of which answers with the settings DTO as JSON.
CommandOutcome settings_result(const Result<AiProviderSettingsDto>& r) {
  return respond(r, [](const AiProviderSettingsDto& d) { return to_json(d); });
}

// Takes no arguments; it is also the only settings command registered without kRemote.
CommandOutcome get_ai_provider_settings(CommandContext& ctx, const Invoke&) {
  return settings_result(AiTemplateService::settings(ctx.state));
}

CommandOutcome save_ai_provider_settings(CommandContext& ctx, const Invoke& inv) {
  SaveAiProviderSettingsInput in;
  if (auto e = read_record(inv, "input", "SaveAiProviderSettingsInput", {"provider", "enabled", "model", "apiKey"},
                           [&](Record& r) {
                             in.provider = r.str("provider");
                             in.enabled = r.boolean("enabled");
                             in.model = r.opt_str("model");
                             // apiKey is optional. When it is present, its text is moved into
                             // SecretText and the moved-from string is then wiped with
                             // wipe_string, in case any bytes remain in it.
                             if (auto key = r.opt_str("apiKey")) {
                               in.api_key = SecretText(std::move(*key));
                               wipe_string(*key);
                             }
                           }))
    return *e;
  // The input is moved so that the SecretText key travels with it into the service.
  return settings_result(AiTemplateService::save_settings(ctx.state, std::move(in)));
}

CommandOutcome remove_ai_provider_credentials(CommandContext& ctx, const Invoke&) {
  // Takes no arguments and answers with whatever settings the service returns after removing the
  // credentials.
  return settings_result(AiTemplateService::remove_credentials(ctx.state));
}

CommandOutcome generate_ai_template(CommandContext& ctx, const Invoke& inv) {
  GenerateAiTemplateInput in;
  if (auto e = read_record(inv, "input", "GenerateAiTemplateInput", {"description", "language", "category"},
                           [&](Record& r) {
                             // description, language and category are all required strings.
                             in.description = r.str("description");
                             in.language = r.str("language");
                             in.category = r.str("category");
                           }))
    return *e;
  return respond(AiTemplateService::generate(ctx.state, in), [](const GeneratedAiTemplateDto& d) { return to_json(d); });
}

}  // namespace

// Drafting waits on the provider for up to a minute, so the desktop runs it
// off the window's thread; so do the settings commands, which reach the
// secret store.
void register_ai_drafting(ModuleRegistry& m) {
  constexpr CommandOptions kRemote{.background = true};
  m.add("get_ai_provider_settings", get_ai_provider_settings);
  m.add("save_ai_provider_settings", save_ai_provider_settings, kRemote);
  m.add("remove_ai_provider_credentials", remove_ai_provider_credentials, kRemote);
  m.add("generate_ai_template", generate_ai_template, kRemote);
}
