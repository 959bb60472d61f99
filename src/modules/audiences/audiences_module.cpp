// Campaign audiences and reports: the preview of a draft's audience, campaign
// reports and the per-variant report.
#include "application/audiences/campaign_preview_service.h"
#include "application/campaigns/campaign_records.h"
#include "commands/args.h"
#include "modules/module_registry.h"

namespace {

// The draft under `key`, read by the campaign draft reader; failures are the
// command's argument errors.
std::optional<CommandOutcome> read_draft(const Invoke& inv, const char* key, campaigns::CampaignDraftInput& out) {
  auto plain = [&](const std::string& message) { return CommandOutcome::plain(arg_error_text(inv, key, message)); };
  if (!inv.args_error.empty()) return plain(inv.args_error);
  if (inv.bytes_payload)
    return plain("command " + inv.command + " expected a value for key " + key +
                 " but the IPC call used a bytes payload");
  if (auto dup = inv.duplicates.find(key); dup != inv.duplicates.end())
    return plain("duplicate field `" + dup->second + "`");
  auto it = inv.args.is_object() ? inv.args.find(key) : inv.args.end();
  if (!inv.args.is_object() || it == inv.args.end())
    return plain("command " + inv.command + " missing required key " + key);
  if (auto e = campaigns::read_campaign_draft(*it, out)) {
    if (e->refused_value) return CommandOutcome::service_error(AppError::validation(e->message));
    return plain(e->message);
  }
  return std::nullopt;
}

CommandOutcome preview_campaign(CommandContext& ctx, const Invoke& inv) {
  campaigns::CampaignDraftInput draft;
  if (auto e = read_draft(inv, "input", draft)) return *e;
  return respond(CampaignService::preview(ctx.state, std::move(draft)),
                 [](const CampaignPreview& p) { return to_json(p); });
}

}  // namespace

void register_audiences(ModuleRegistry& m) {
  m.add("preview_campaign", preview_campaign);
}
