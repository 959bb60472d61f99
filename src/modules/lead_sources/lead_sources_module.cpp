// Lead sources.
#include "application/lead_capture/lead_capture_service.h"
#include "commands/record_fields.h"
#include "modules/module_registry.h"

namespace {

// The includeArchived flag stays false unless the invoke supplies it, and a malformed flag returns
// read_bool's outcome before the service runs. The sources come back as a JSON array in service
// order, so an empty list gives [].
CommandOutcome list_lead_sources(CommandContext& ctx, const Invoke& inv) {
  bool include_archived = false;
  if (auto e = read_bool(inv, "includeArchived", include_archived)) return *e;
  return respond(LeadCaptureService{ctx.state}.list_sources(include_archived), [](const std::vector<LeadSourceDto>& v) {
    ojson out = ojson::array();
    for (const auto& s : v) out.push_back(to_json(s));
    return out;
  });
}

CommandOutcome save_lead_source(CommandContext& ctx, const Invoke& inv) {
  SaveLeadSourceInput in;
  // Only "id" and "name" are read here: a missing id reaches the service as an empty optional,
  // while name is required. Any field error returns the reader's outcome, so save_source is never
  // called with a half-filled input.
  if (auto e = read_record_fields(inv, "input", "SaveLeadSourceInput", {"id", "name"}, false, [&](Record& r) {
        in.id = r.opt_str("id");
        in.name = r.str("name");
      }))
    return *e;
  return respond(LeadCaptureService{ctx.state}.save_source(in), [](const LeadSourceDto& s) { return to_json(s); });
}

CommandOutcome archive_lead_source(CommandContext& ctx, const Invoke& inv) {
  LeadSourceActionInput in;
  // Both id and confirmed are required fields, and the confirmed value is passed through unchanged
  // for archive_source to judge.
  if (auto e = read_record_fields(inv, "input", "LeadSourceActionInput", {"id", "confirmed"}, false, [&](Record& r) {
        in.id = r.str("id");
        in.confirmed = r.boolean("confirmed");
      }))
    return *e;
  return respond_void(LeadCaptureService{ctx.state}.archive_source(in));
}

}  // namespace

// All three commands use default CommandOptions, so none is marked to run in the background.
void register_lead_sources(ModuleRegistry& r) {
  r.add("list_lead_sources", list_lead_sources);
  r.add("save_lead_source", save_lead_source);
  r.add("archive_lead_source", archive_lead_source);
}
