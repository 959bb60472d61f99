// Campaign authoring: drafts, the campaign list, loading, cloning, deleting.
#include "application/campaigns/campaign_service.h"
#include "modules/campaigns/campaign_args.h"
#include "modules/module_registry.h"

using namespace campaigns;

namespace {

CommandOutcome save_campaign_draft(CommandContext& ctx, const Invoke& inv) {
  CampaignDraftInput draft;
  // The template overload binds draft to read_campaign_draft. A returned outcome is the argument
  // error to answer with.
  if (auto e = read_campaign_arg(inv, "input", draft, read_campaign_draft)) return *e;
  return respond(CampaignService::save_draft_inner(ctx.state, std::move(draft), false),
                 [](const CampaignDto& c) { return to_json(c); });
}

CommandOutcome get_campaign_draft(CommandContext& ctx, const Invoke& inv) {
  CampaignIdInput in;
  if (auto e = read_campaign_arg(inv, "input", in, read_campaign_id_input)) return *e;
  // Only the campaign id goes to the service. The answer is the stored draft input, not a
  // CampaignDto.
  return respond(CampaignService::get_draft(ctx.state, in.campaign_id),
                 [](const CampaignDraftInput& d) { return to_json(d); });
}

CommandOutcome list_campaigns(CommandContext& ctx, const Invoke& inv) {
  CampaignQuery q;
  if (auto e = read_campaign_arg(inv, "query", q, read_campaign_query)) return *e;
  return respond(CampaignService::list(ctx.state, q), [](const CampaignPage& p) { return to_json(p); });
}

CommandOutcome clone_campaign(CommandContext& ctx, const Invoke& inv) {
  CloneCampaignInput in;
  if (auto e = read_campaign_arg(inv, "input", in, read_clone_campaign_input)) return *e;
  // A clone answers with a draft input, the same shape that get_campaign_draft returns.
  return respond(CampaignService::clone_campaign(ctx.state, in),
                 [](const CampaignDraftInput& d) { return to_json(d); });
}

CommandOutcome delete_campaign(CommandContext& ctx, const Invoke& inv) {
  DeleteCampaignInput in;
  if (auto e = read_campaign_arg(inv, "input", in, read_delete_campaign_input)) return *e;
  // A successful delete answers with no payload.
  return respond_void(CampaignService::delete_campaign(ctx.state, in));
}

}  // namespace

void register_campaigns(ModuleRegistry& m) {
  m.add("save_campaign_draft", save_campaign_draft);
  m.add("get_campaign_draft", get_campaign_draft);
  m.add("list_campaigns", list_campaigns);
  m.add("clone_campaign", clone_campaign);
  m.add("delete_campaign", delete_campaign);
  // Registers a periodic task that calls finish_deletions with the app state; the int64_t argument
  // passed to run is unused here.
  m.periodic({.name = "campaign_deletions",
              .order = 50,
              .best_effort = true,
              .run = [](AppState& state, int64_t) { return CampaignService::finish_deletions(state); }});
}
