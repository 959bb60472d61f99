// Consent history, suppression list, unknown-consent policy and dashboard.
#include <limits>

#include "application/consent/consent_service.h"
#include "commands/args.h"
#include "modules/module_registry.h"

namespace {

// Reads an i64 and narrows it to uint32_t. It returns 0 both after a failed read and after a range
// error, leaving the error on the record. For example, -1 or 4294967296 sets the "expected an
// unsigned 32-bit integer" error, while 4294967295 passes.
uint32_t u32_field(Record& r, const char* field) {
  int64_t v = r.i64(field);
  // If i64 already failed, that earlier error is kept rather than replaced by the range message.
  if (!r.ok()) return 0;
  if (v < 0 || v > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
    r.set_error(std::string("invalid value for field `") + field + "`: expected an unsigned 32-bit integer");
    return 0;
  }
  return static_cast<uint32_t>(v);
}

CommandOutcome record_consent(CommandContext& ctx, const Invoke& inv) {
  RecordConsentInput in;
  // The str fields are required, while the opt_str fields (contactId, notes and provenance) may be
  // absent.
  if (auto e = read_record(inv, "input", "RecordConsentInput", [&](Record& r) {
        in.account_id = r.str("accountId");
        in.contact_id = r.opt_str("contactId");
        in.destination = r.str("destination");
        in.state = r.str("state");
        in.source = r.str("source");
        in.notes = r.opt_str("notes");
        in.provenance = r.opt_str("provenance");
      }))
    return *e;
  // The input is moved into the service, and the DTO it returns becomes the JSON answer.
  auto res = ConsentService::record_consent(ctx.state, std::move(in));
  return respond(res, [](const ConsentRecordDto& d) { return to_json(d); });
}

CommandOutcome suppress_destination(CommandContext& ctx, const Invoke& inv) {
  SuppressDestinationInput in;
  if (auto e = read_record(inv, "input", "SuppressDestinationInput", [&](Record& r) {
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
  if (auto e = read_record(inv, "input", "ReverseSuppressionInput", [&](Record& r) {
        in.suppression_id = r.str("suppressionId");
        in.note = r.str("note");
        // note and confirmed are both required to reverse a suppression.
        in.confirmed = r.boolean("confirmed");
      }))
    return *e;
  auto res = ConsentService::reverse_suppression(ctx.state, std::move(in));
  return respond(res, [](const SuppressionEntryDto& d) { return to_json(d); });
}

CommandOutcome save_consent_settings(CommandContext& ctx, const Invoke& inv) {
  SaveConsentSettingsInput in;
  if (auto e = read_record(inv, "input", "SaveConsentSettingsInput",
                           [&](Record& r) { in.unknown_consent_policy = r.str("unknownConsentPolicy"); }))
    return *e;
  auto res = ConsentService::save_settings(ctx.state, in);
  return respond(res, [](const ConsentSettingsDto& d) { return to_json(d); });
}

CommandOutcome get_consent_dashboard(CommandContext& ctx, const Invoke& inv) {
  ConsentDashboardQuery q;
  if (auto e = read_record(inv, "query", "ConsentDashboardQuery", [&](Record& r) {
        // page and pageSize go through u32_field, so negative or oversized numbers fail at
        // argument reading instead of reaching the service. includeRemoved defaults to false.
        q.page = u32_field(r, "page");
        q.page_size = u32_field(r, "pageSize");
        q.include_removed = r.bool_or("includeRemoved", false);
      }))
    return *e;
  auto res = ConsentService::dashboard(ctx.state, q);
  return respond(res, [](const ConsentDashboardDto& d) { return to_json(d); });
}

}  // namespace

// All five consent commands are registered with default options.
void register_consent(ModuleRegistry& r) {
  r.add("record_consent", record_consent);
  r.add("suppress_destination", suppress_destination);
  r.add("reverse_suppression", reverse_suppression);
  r.add("save_consent_settings", save_consent_settings);
  r.add("get_consent_dashboard", get_consent_dashboard);
}
