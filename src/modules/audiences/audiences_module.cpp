// Campaign audiences and reports: the preview of a draft's audience, campaign
// reports and the per-variant report.
#include "application/audiences/campaign_preview_service.h"
#include "application/campaign_reports/campaign_reports.h"
#include "application/campaigns/campaign_records.h"
#include "commands/args.h"
#include "modules/module_registry.h"

namespace {

// The draft under `key`, read by the campaign draft reader; failures are the
// command's argument errors.
std::optional<CommandOutcome> read_draft(const Invoke& inv, const char* key, campaigns::CampaignDraftInput& out) {
  // Takes the same steps as read_campaign_arg in campaign_args.cpp, with the reader fixed to
  // read_campaign_draft. Each plain failure's text is built by arg_error_text from the command,
  // the key and the message.
  auto plain = [&](const std::string& message) { return CommandOutcome::plain(arg_error_text(inv, key, message)); };
  // The checks run in this order: an earlier argument parsing error, then a bytes payload, then a
  // duplicate field, then args that are missing or not an object, and finally the draft reader
  // itself.
  if (!inv.args_error.empty()) return plain(inv.args_error);
  if (inv.bytes_payload)
    return plain("command " + inv.command + " expected a value for key " + key +
                 " but the IPC call used a bytes payload");
  // duplicates maps a key to the field text to report, so a repeated key is refused before its
  // value is read.
  if (auto dup = inv.duplicates.find(key); dup != inv.duplicates.end())
    return plain("duplicate field `" + dup->second + "`");
  // find is called only when args is an object; otherwise `it` is end, and the next test reports
  // the key as missing.
  auto it = inv.args.is_object() ? inv.args.find(key) : inv.args.end();
  if (!inv.args.is_object() || it == inv.args.end())
    return plain("command " + inv.command + " missing required key " + key);
  if (auto e = campaigns::read_campaign_draft(*it, out)) {
    // A value the reader refused becomes a validation service error. Any other read error stays a
    // plain argument error.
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

CommandOutcome get_campaign_report(CommandContext& ctx, const Invoke& inv) {
  CampaignReportDetailQuery q;
  // campaignId, page and pageSize are all required here.
  if (auto e = read_record(inv, "query", "CampaignReportDetailQuery", {"campaignId", "page", "pageSize"},
                           [&](Record& r) {
                             q.campaign_id = r.str("campaignId");
                             q.page = r.i64("page");
                             q.page_size = r.i64("pageSize");
                           }))
    return *e;
  return respond(CampaignService::get_report(ctx.state, std::move(q)),
                 [](const CampaignReportDetail& d) { return to_json(d); });
}

CommandOutcome list_campaign_reports(CommandContext& ctx, const Invoke& inv) {
  CampaignReportQuery q;
  if (auto e = read_record(inv, "query", "CampaignReportQuery", {"page", "pageSize", "accountId"}, [&](Record& r) {
        q.page = r.i64("page");
        q.page_size = r.i64("pageSize");
        // accountId is the only optional field among the report queries.
        q.account_id = r.opt_str("accountId");
      }))
    return *e;
  return respond(CampaignService::list_reports(ctx.state, q), [](const CampaignReportPage& p) { return to_json(p); });
}

CommandOutcome get_campaign_variant_report(CommandContext& ctx, const Invoke& inv) {
  VariantReportQuery q;
  if (auto e = read_record(inv, "query", "VariantReportQuery", {"campaignId", "page", "pageSize"}, [&](Record& r) {
        q.campaign_id = r.str("campaignId");
        q.page = r.i64("page");
        q.page_size = r.i64("pageSize");
      }))
    return *e;
  // The variant report goes through VariantService, not CampaignService.
  return respond(VariantService::report(ctx.state, q),
                 [](const CampaignVariantReportDto& d) { return to_json(d); });
}

}  // namespace

void register_audiences(ModuleRegistry& m) {
  m.add("preview_campaign", preview_campaign);
  m.add("get_campaign_report", get_campaign_report);
  m.add("list_campaign_reports", list_campaign_reports);
  m.add("get_campaign_variant_report", get_campaign_variant_report);
}
