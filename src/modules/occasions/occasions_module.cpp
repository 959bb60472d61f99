// Occasion rules: their commands, and the due runs on every worker pass.
#include "application/occasions/occasion_json.h"
#include "application/occasions/occasion_service.h"
#include "commands/args.h"
#include "modules/module_registry.h"

namespace {

// One field list serves both a top-level save_occasion input and a draft nested inside preview or
// test inputs, so the two shapes stay identical.
const Fields kSaveOccasionFields = {"id",          "accountId",         "name",
                                    "description", "occasionType",      "dateFieldKey",
                                    "defaultTemplateId", "matchPreferredLanguage", "audience",
                                    "schedule",    "status"};
const Fields kAudienceFields = {"tagIds", "excludedTagIds", "contactIds", "consentStates"};
const Fields kScheduleFields = {"offsetDays",   "sendTime",    "timeZone", "missedRunPolicy",
                                "catchUpHours", "feb29Policy", "startsOn", "endsOn"};

// Reads every SaveOccasionInput field from one record. Field errors stay on the record; the nested
// audience and schedule records hand their errors up through adopt_error, so a single read_record
// call reports a problem at any depth.
void read_save_input(Record& r, SaveOccasionInput& in) {
  in.id = r.opt_str("id");
  in.account_id = r.str("accountId");
  in.name = r.str("name");
  in.description = r.str("description");
  in.occasion_type = r.str("occasionType");
  in.date_field_key = r.str("dateFieldKey");
  in.default_template_id = r.str("defaultTemplateId");
  in.match_preferred_language = r.boolean("matchPreferredLanguage");
  // An absent audience is taken as the default record, so every list below becomes empty rather
  // than failing.
  if (auto a = r.nested_or_default("audience", "OccasionAudienceInput", kAudienceFields)) {
    in.audience.tag_ids = a->str_list_or_empty("tagIds");
    in.audience.excluded_tag_ids = a->str_list_or_empty("excludedTagIds");
    in.audience.contact_ids = a->str_list_or_empty("contactIds");
    in.audience.consent_states = a->str_list_or_empty("consentStates");
    r.adopt_error(*a);
  }
  if (auto s = r.nested_or_default("schedule", "OccasionScheduleInput", kScheduleFields)) {
    // Here d is a default OccasionScheduleInput, which supplies each missing schedule field. For
    // example, an input without offsetDays takes d.offset_days, so the defaults are defined only
    // in that struct.
    const OccasionScheduleInput d;
    in.schedule.offset_days = s->i64_or("offsetDays", d.offset_days);
    in.schedule.send_time = s->str_or("sendTime", d.send_time);
    in.schedule.time_zone = s->str_or("timeZone", d.time_zone);
    in.schedule.missed_run_policy = s->str_or("missedRunPolicy", d.missed_run_policy);
    in.schedule.catch_up_hours = s->i64_or("catchUpHours", d.catch_up_hours);
    in.schedule.feb29_policy = s->str_or("feb29Policy", d.feb29_policy);
    // The start and end dates have no default: an absent key leaves an empty optional.
    in.schedule.starts_on = s->opt_str("startsOn");
    in.schedule.ends_on = s->opt_str("endsOn");
    r.adopt_error(*s);
  }
  in.status = r.str("status");
}

// A SaveOccasionInput nested under `field` of an outer record.
void read_draft(Record& r, const char* field, SaveOccasionInput& in) {
  // The draft is parsed by the same reader as a saved rule, and its errors are adopted into the
  // outer record so the caller's read_record returns them.
  if (auto d = r.nested(field, "SaveOccasionInput", kSaveOccasionFields, true)) {
    read_save_input(*d, in);
    r.adopt_error(*d);
  }
}

CommandOutcome save_occasion(CommandContext& ctx, const Invoke& inv) {
  SaveOccasionInput in;
  if (auto e = read_record(inv, "input", "SaveOccasionInput", kSaveOccasionFields,
                           [&](Record& r) { read_save_input(r, in); }))
    return *e;
  // The parsed input is moved into the service, and the saved rule is answered through the
  // occasions JSON writer.
  return respond(OccasionService::save(ctx.state, std::move(in)),
                 [](const OccasionDto& d) { return occasions::to_json(d); });
}

CommandOutcome get_occasion(CommandContext& ctx, const Invoke& inv) {
  std::string id;
  if (auto e = read_record(inv, "input", "OccasionIdInput", {"id"}, [&](Record& r) { id = r.str("id"); })) return *e;
  // get_input returns the stored rule in the same SaveOccasionInput shape that save_occasion
  // reads, rather than as an OccasionDto.
  return respond(OccasionService::get_input(ctx.state, id),
                 [](const SaveOccasionInput& in) { return occasions::to_json(in); });
}

CommandOutcome preview_occasion(CommandContext& ctx, const Invoke& inv) {
  OccasionPreviewInput in;
  // Both draft and days are read here. The draft goes through read_draft, so preview sees exactly
  // the fields a save would.
  if (auto e = read_record(inv, "input", "OccasionPreviewInput", {"draft", "days"}, [&](Record& r) {
        read_draft(r, "draft", in.draft);
        in.days = r.i64("days");
      }))
    return *e;
  return respond(OccasionService::preview(ctx.state, in),
                 [](const OccasionPreviewDto& p) { return occasions::to_json(p); });
}

CommandOutcome list_occasions(CommandContext& ctx, const Invoke& inv) {
  OccasionQuery q;
  if (auto e = read_record(inv, "query", "OccasionQuery",
                           {"accountId", "search", "status", "occasionType", "includeArchived", "page", "pageSize"},
                           [&](Record& r) {
                             q.account_id = r.opt_str("accountId");
                             q.search = r.opt_str("search");
                             q.status = r.opt_str("status");
                             q.occasion_type = r.opt_str("occasionType");
                             q.include_archived = r.boolean("includeArchived");
                             q.page = r.i64("page");
                             q.page_size = r.i64("pageSize");
                           }))
    return *e;
  return respond(OccasionService::list(ctx.state, q), [](const OccasionPage& p) { return occasions::to_json(p); });
}

CommandOutcome list_occasion_runs(CommandContext& ctx, const Invoke& inv) {
  OccasionRunQuery q;
  // Runs can be filtered by rule, by account or by both. Any limits on page and pageSize are left
  // to OccasionService::runs.
  if (auto e = read_record(inv, "query", "OccasionRunQuery", {"ruleId", "accountId", "page", "pageSize"},
                           [&](Record& r) {
                             q.rule_id = r.opt_str("ruleId");
                             q.account_id = r.opt_str("accountId");
                             q.page = r.i64("page");
                             q.page_size = r.i64("pageSize");
                           }))
    return *e;
  return respond(OccasionService::runs(ctx.state, q), [](const OccasionRunPage& p) { return occasions::to_json(p); });
}

CommandOutcome skip_occasion(CommandContext& ctx, const Invoke& inv) {
  SkipOccasionInput in;
  // A skip is keyed by rule, contact and occurrence key, and all three are required strings.
  if (auto e = read_record(inv, "input", "SkipOccasionInput", {"ruleId", "contactId", "occurrenceKey"},
                           [&](Record& r) {
                             in.rule_id = r.str("ruleId");
                             in.contact_id = r.str("contactId");
                             in.occurrence_key = r.str("occurrenceKey");
                           }))
    return *e;
  return respond_void(OccasionService::skip(ctx.state, in));
}

CommandOutcome control_occasion(CommandContext& ctx, const Invoke& inv) {
  OccasionActionInput in;
  if (auto e = read_record(inv, "input", "OccasionActionInput", {"id", "action", "confirmed"}, [&](Record& r) {
        in.id = r.str("id");
        in.action = r.str("action");
        // Unlike the other commands here, confirmed falls back to false when absent, so an
        // unconfirmed action still reaches the service for it to judge.
        in.confirmed = r.bool_or("confirmed", false);
      }))
    return *e;
  // When the action returns no rule, the empty optional is answered as JSON null.
  return respond(OccasionService::action(ctx.state, in), [](const std::optional<OccasionDto>& d) {
    return d ? occasions::to_json(*d) : ojson(nullptr);
  });
}

CommandOutcome list_upcoming_occasions(CommandContext& ctx, const Invoke& inv) {
  OccasionUpcomingQuery q;
  if (auto e = read_record(inv, "query", "OccasionUpcomingQuery", {"accountId", "days", "page", "pageSize"},
                           [&](Record& r) {
                             q.account_id = r.opt_str("accountId");
                             q.days = r.i64("days");
                             q.page = r.i64("page");
                             q.page_size = r.i64("pageSize");
                           }))
    return *e;
  return respond(OccasionService::upcoming(ctx.state, q),
                 [](const OccasionUpcomingPage& p) { return occasions::to_json(p); });
}

CommandOutcome test_occasion(CommandContext& ctx, const Invoke& inv) {
  TestOccasionInput in;
  // This takes the same draft shape as preview_occasion plus a contact. The service's answer is a
  // single id string, sent back as a bare JSON string.
  if (auto e = read_record(inv, "input", "TestOccasionInput", {"draft", "contactId", "confirmed"}, [&](Record& r) {
        read_draft(r, "draft", in.draft);
        in.contact_id = r.str("contactId");
        in.confirmed = r.boolean("confirmed");
      }))
    return *e;
  return respond(OccasionService::test_send(ctx.state, in), [](const std::string& id) { return ojson(id); });
}

// The count of runs queued is dropped; only a failure is passed on to the worker pass.
Result<void> run_due_occasions(AppState& state, int64_t now) {
  Result<int64_t> r = OccasionService::enqueue_due_runs(state, now);
  if (!r.ok()) return r.error();
  return {};
}

}  // namespace

// This registers nine commands and one periodic task. The task's order of 20 sits between
// backup_schedules (10) and campaign_reminders (30).
void register_occasions(ModuleRegistry& m) {
  m.add("save_occasion", save_occasion);
  m.add("get_occasion", get_occasion);
  m.add("preview_occasion", preview_occasion);
  m.add("list_occasions", list_occasions);
  m.add("list_occasion_runs", list_occasion_runs);
  m.add("skip_occasion", skip_occasion);
  m.add("control_occasion", control_occasion);
  m.add("list_upcoming_occasions", list_upcoming_occasions);
  m.add("test_occasion", test_occasion);
  // Due rules become runs before the worker claims a job; a failure here ends the pass.
  m.periodic({.name = "occasion_runs", .order = 20, .best_effort = false, .run = run_due_occasions});
}
