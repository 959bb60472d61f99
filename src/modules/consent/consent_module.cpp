// Consent history, suppression list, unknown-consent policy and dashboard.
#include "application/consent/consent_service.h"
#include "commands/args.h"
#include "modules/module_registry.h"

namespace {

CommandOutcome record_consent(CommandContext& ctx, const Invoke& inv) {
  RecordConsentInput in;
  if (auto e = read_record(inv, "input", "RecordConsentInput",
                           {"accountId", "contactId", "destination", "state", "source", "notes", "provenance"}, [&](Record& r) {
        in.account_id = r.str("accountId");
        in.contact_id = r.opt_str("contactId");
        in.destination = r.str("destination");
        in.state = r.str("state");
        in.source = r.str("source");
        in.notes = r.opt_str("notes");
        in.provenance = r.opt_str("provenance");
      }))
    return *e;
  auto res = ConsentService::record_consent(ctx.state, std::move(in));
  return respond(res, [](const ConsentRecordDto& d) { return to_json(d); });
}

CommandOutcome suppress_destination(CommandContext& ctx, const Invoke& inv) {
  SuppressDestinationInput in;
  if (auto e = read_record(inv, "input", "SuppressDestinationInput",
                           {"accountId", "contactId", "destination", "reason", "source"}, [&](Record& r) {
        in.account_id = r.str("accountId");
        in.contact_id = r.opt_str("contactId");
        in.destination = r.str("destination");
        in.reason = r.str("reason");
        in.source = r.str("source");
      }))
    return *e;
  auto res = ConsentService::suppress_destination(ctx.state, std::move(in));
  return respond(res, [](const SuppressionEntryDto& d) { return to_json(d); });
}

CommandOutcome reverse_suppression(CommandContext& ctx, const Invoke& inv) {
  ReverseSuppressionInput in;
  if (auto e = read_record(inv, "input", "ReverseSuppressionInput", {"suppressionId", "note", "confirmed"},
                           [&](Record& r) {
        in.suppression_id = r.str("suppressionId");
        in.note = r.str("note");
        in.confirmed = r.boolean("confirmed");
      }))
    return *e;
  auto res = ConsentService::reverse_suppression(ctx.state, std::move(in));
  return respond(res, [](const SuppressionEntryDto& d) { return to_json(d); });
}

CommandOutcome save_consent_settings(CommandContext& ctx, const Invoke& inv) {
  SaveConsentSettingsInput in;
  if (auto e = read_record(inv, "input", "SaveConsentSettingsInput", {"unknownConsentPolicy"},
                           [&](Record& r) { in.unknown_consent_policy = r.str("unknownConsentPolicy"); }))
    return *e;
  auto res = ConsentService::save_settings(ctx.state, in);
  return respond(res, [](const ConsentSettingsDto& d) { return to_json(d); });
}

CommandOutcome get_consent_dashboard(CommandContext& ctx, const Invoke& inv) {
  ConsentDashboardQuery q;
  if (auto e = read_record(inv, "query", "ConsentDashboardQuery", {"page", "pageSize", "includeRemoved"}, [&](Record& r) {
        q.page = r.u32("page");
        q.page_size = r.u32("pageSize");
        q.include_removed = r.bool_or("includeRemoved", false);
      }))
    return *e;
  auto res = ConsentService::dashboard(ctx.state, q);
  return respond(res, [](const ConsentDashboardDto& d) { return to_json(d); });
}

}  // namespace

void register_consent(ModuleRegistry& r) {
  r.add("record_consent", record_consent);
  r.add("suppress_destination", suppress_destination);
  r.add("reverse_suppression", reverse_suppression);
  r.add("save_consent_settings", save_consent_settings);
  r.add("get_consent_dashboard", get_consent_dashboard);
}
