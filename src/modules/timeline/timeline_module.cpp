// Contact notes and the contact timeline.
#include <limits>

#include "application/timeline/timeline_service.h"
#include "commands/record_fields.h"
#include "modules/module_registry.h"

namespace {

// The one converter for every note command, so create, update, delete, restore and pin all answer
// with the same NoteDto JSON.
CommandOutcome note_result(const Result<NoteDto>& r) {
  return respond(r, [](const NoteDto& n) { return to_json(n); });
}

CommandOutcome create_note(CommandContext& ctx, const Invoke& inv) {
  CreateNoteInput in;
  // Each note command builds a fresh TimelineService over the shared state after reading its
  // record. The field list names exactly the keys read in the lambda.
  if (auto e = read_record_fields(inv, "input", "CreateNoteInput", {"entityType", "entityId", "noteType", "body", "isPinned"},
                                  false, [&](Record& r) {
                                    in.entity_type = r.str("entityType");
                                    in.entity_id = r.str("entityId");
                                    in.note_type = r.str("noteType");
                                    in.body = r.str("body");
                                    in.is_pinned = r.boolean("isPinned");
                                  }))
    return *e;
  return note_result(TimelineService{ctx.state}.create_note(in));
}

CommandOutcome update_note(CommandContext& ctx, const Invoke& inv) {
  UpdateNoteInput in;
  // Only the id, type and body can change here. Pinning has its own command.
  if (auto e = read_record_fields(inv, "input", "UpdateNoteInput", {"id", "noteType", "body"}, false, [&](Record& r) {
        in.id = r.str("id");
        in.note_type = r.str("noteType");
        in.body = r.str("body");
      }))
    return *e;
  return note_result(TimelineService{ctx.state}.update_note(in));
}

// Shared by delete and restore. It returns the reader's error outcome, or nullopt when id and
// confirmed were both read into in.
std::optional<CommandOutcome> read_note_action(const Invoke& inv, NoteActionInput& in) {
  return read_record_fields(inv, "input", "NoteActionInput", {"id", "confirmed"}, false, [&](Record& r) {
    in.id = r.str("id");
    in.confirmed = r.boolean("confirmed");
  });
}

CommandOutcome delete_note(CommandContext& ctx, const Invoke& inv) {
  NoteActionInput in;
  if (auto e = read_note_action(inv, in)) return *e;
  // Whether an unconfirmed delete is refused is decided by the service.
  return note_result(TimelineService{ctx.state}.delete_note(in));
}

CommandOutcome restore_note(CommandContext& ctx, const Invoke& inv) {
  NoteActionInput in;
  if (auto e = read_note_action(inv, in)) return *e;
  return note_result(TimelineService{ctx.state}.restore_note(in));
}

CommandOutcome set_note_pinned(CommandContext& ctx, const Invoke& inv) {
  SetNotePinnedInput in;
  // Pin state changes only through this command or the isPinned value given at creation.
  if (auto e = read_record_fields(inv, "input", "SetNotePinnedInput", {"id", "isPinned"}, false, [&](Record& r) {
        in.id = r.str("id");
        in.is_pinned = r.boolean("isPinned");
      }))
    return *e;
  return note_result(TimelineService{ctx.state}.set_note_pinned(in));
}

CommandOutcome list_timeline(CommandContext& ctx, const Invoke& inv) {
  TimelineQuery q;
  if (auto e = read_record_fields(
          inv, "query", "TimelineQuery", {"entityType", "entityId", "filter", "beforeOccurredAt", "beforeId", "limit"},
          false, [&](Record& r) {
            q.entity_type = r.str("entityType");
            q.entity_id = r.str("entityId");
            q.filter = r.str("filter");
            q.before_occurred_at = r.opt_i64("beforeOccurredAt");
            q.before_id = r.opt_str("beforeId");
            // limit is read as a signed 64-bit value so that out-of-range numbers can be reported
            // with a u32 message.
            q.limit = r.i64("limit");
            // The range check runs only when the earlier reads succeeded, so it never replaces an
            // earlier error. Values -1 and 4294967296 are both refused; 0 and 4294967295 are
            // accepted.
            if (r.ok() && (q.limit < 0 || q.limit > std::numeric_limits<uint32_t>::max()))
              r.set_error("invalid value for field `limit`: expected u32");
          }))
    return *e;
  // The page is handed back as the service built it, converted to JSON.
  return respond(TimelineService{ctx.state}.list(q), [](const TimelinePage& p) { return to_json(p); });
}

}  // namespace

// Registers the six timeline commands with the default options.
void register_timeline(ModuleRegistry& r) {
  r.add("create_note", create_note);
  r.add("update_note", update_note);
  r.add("delete_note", delete_note);
  r.add("restore_note", restore_note);
  r.add("set_note_pinned", set_note_pinned);
  r.add("list_timeline", list_timeline);
}
