// Contact import: the staging, preparing, review, start, duplicate and merge
// commands, and the "contact_import" job type, whose status mirror keeps each
// import session's status in step with the user's job actions.
#include "commands/args.h"
#include "application/imports/import_service.h"
#include "modules/module_registry.h"

using namespace imports;

namespace {

// Identity mapper handed to respond: each command here answers with the service's JSON value
// unchanged, so no per-type conversion is needed.
ojson same(const ojson& v) { return v; }

CommandOutcome stage_contact_import_file(CommandContext& ctx, const Invoke&) {
  // Without a dialog service the command answers success with a null value, the same answer a
  // cancelled dialog gets below, rather than an error.
  if (!ctx.shell.dialogs) return CommandOutcome::ok(nullptr);
  // The filter offers csv, txt and xlsx files under one label; an empty result means the dialog
  // was closed without a choice.
  auto chosen = ctx.shell.dialogs->open_file(DialogFilter{"Contact data", {"csv", "txt", "xlsx"}});
  if (!chosen) return CommandOutcome::ok(nullptr);
  // A relative path is refused here as an import error, so stage_file only ever receives an
  // absolute path.
  if (!chosen->is_absolute())
    return CommandOutcome::service_error(AppError::import("the selected import file is not a readable local file"));
  return respond(ImportService(ctx.state).stage_file(*chosen), same);
}

CommandOutcome stage_contact_import_paste(CommandContext& ctx, const Invoke& inv) {
  StagePasteInput in;
  // The braced list gives the record's field names, the same two the reader below reads; label is
  // optional, while content goes through str_with_nul.
  if (auto e = read_record(inv, "input", "StagePasteInput", {"content", "label"}, [&](Record& r) {
        in.content = r.str_with_nul("content");
        in.label = r.opt_str("label");
      }))
    return *e;
  return respond(ImportService(ctx.state).stage_paste(in), same);
}

CommandOutcome prepare_contact_import(CommandContext& ctx, const Invoke& inv) {
  PrepareImportInput in;
  if (auto e = read_record(inv, "input", "PrepareImportInput", {"sessionId", "mapping", "existingPolicy"},
                                  [&](Record& r) {
                                    in.session_id = r.str("sessionId");
                                    ojson mapping = r.raw("mapping");
                                    // The mapping is checked only while the record has no error,
                                    // so a failed sessionId read keeps its own message; anything
                                    // other than a JSON object is refused.
                                    if (r.ok() && !mapping.is_object()) {
                                      r.set_error("invalid type for `mapping`, expected a map");
                                    } else if (r.ok()) {
                                      for (const auto& [k, v] : mapping.items()) {
                                        // Each value must be a string; at the first one that is
                                        // not, the error is set and the loop stops, keeping the
                                        // pairs already added. Example: {"A":"email","B":3} keeps
                                        // ("A","email") and then fails on B.
                                        if (!v.is_string()) {
                                          r.set_error("invalid type for a mapping value, expected a string");
                                          break;
                                        }
                                        in.mapping.emplace_back(k, v.get<std::string>());
                                      }
                                    }
                                    // existingPolicy is still read after a mapping error.
                                    in.existing_policy = r.str("existingPolicy");
                                  }))
    return *e;
  return respond(ImportService(ctx.state).prepare(in), same);
}

CommandOutcome preview_contact_import(CommandContext& ctx, const Invoke& inv) {
  ImportPreviewQuery q;
  if (auto e = read_record(inv, "query", "ImportPreviewQuery", {"sessionId", "status", "page", "pageSize"}, [&](Record& r) {
                                    q.session_id = r.str("sessionId");
                                    q.status = r.opt_str("status");
                                    // page and pageSize are read as plain 64-bit integers with no
                                    // range check in this handler; status is an optional filter.
                                    q.page = r.i64("page");
                                    q.page_size = r.i64("pageSize");
                                  }))
    return *e;
  return respond(ImportService(ctx.state).preview(q), same);
}

CommandOutcome set_contact_import_row_resolution(CommandContext& ctx, const Invoke& inv) {
  ImportRowResolutionInput in;
  if (auto e = read_record(inv, "input", "ImportRowResolutionInput", {"sessionId", "rowId", "resolution"},
                                  [&](Record& r) {
                                    in.session_id = r.str("sessionId");
                                    in.row_id = r.str("rowId");
                                    in.resolution = r.str("resolution");
                                  }))
    return *e;
  return respond(ImportService(ctx.state).set_resolution(in), same);
}

CommandOutcome start_contact_import(CommandContext& ctx, const Invoke& inv) {
  StartImportInput in;
  if (auto e = read_record(inv, "input", "StartImportInput",
                                  {"sessionId", "confirmed", "includeMissingRequired"}, [&](Record& r) {
                                    in.session_id = r.str("sessionId");
                                    // confirmed is required, while includeMissingRequired falls
                                    // back to false when the record leaves it out.
                                    in.confirmed = r.boolean("confirmed");
                                    in.include_missing_required = r.bool_or("includeMissingRequired", false);
                                  }))
    return *e;
  return respond(ImportService(ctx.state).start(in), same);
}

// Takes no arguments; the invocation is ignored.
CommandOutcome list_contact_import_sessions(CommandContext& ctx, const Invoke&) {
  return respond(ImportService(ctx.state).list_sessions(), same);
}

CommandOutcome list_contact_duplicates(CommandContext& ctx, const Invoke& inv) {
  DuplicateQuery q;
  // Only paging is read here; no filter is passed to the service.
  if (auto e = read_record(inv, "query", "DuplicateQuery", {"page", "pageSize"}, [&](Record& r) {
        q.page = r.i64("page");
        q.page_size = r.i64("pageSize");
      }))
    return *e;
  return respond(ImportService(ctx.state).duplicates(q), same);
}

CommandOutcome merge_contacts(CommandContext& ctx, const Invoke& inv) {
  MergeContactsInput in;
  if (auto e = read_record(inv, "input", "MergeContactsInput",
                                  {"targetContactId", "sourceContactId", "useSourceFields", "confirmed"},
                                  [&](Record& r) {
                                    in.target_contact_id = r.str("targetContactId");
                                    in.source_contact_id = r.str("sourceContactId");
                                    // useSourceFields may be absent, which gives an empty list;
                                    // confirmed must be present.
                                    in.use_source_fields = r.str_list_or_empty("useSourceFields");
                                    in.confirmed = r.boolean("confirmed");
                                  }))
    return *e;
  return respond(ImportService(ctx.state).merge(in), same);
}

// The session's status for each of the user's job actions (pause, resume, cancel, retry).
const char* session_status_for(jobs::JobControlAction a) {
  switch (a) {
    case jobs::JobControlAction::Pause:
      return "paused";
    case jobs::JobControlAction::Resume:
      // Resume and Retry both send the session back to "queued"; only Pause and Cancel give a
      // status of their own.
      return "queued";
    case jobs::JobControlAction::Cancel:
      return "cancelled";
    case jobs::JobControlAction::Retry:
      return "queued";
  }
  // Reached only for a value outside the four listed actions, which is then treated like a resume.
  return "queued";
}

void mirror_import_session(Connection& c, const jobs::JobStatusChange& ch) {
  // Only a control change that carries an action touches the session; changes from any other cause
  // leave the row as it is.
  if (ch.cause != jobs::JobChangeCause::Control || !ch.action) return;
  // ?1 is the new status, ?2 the change time, ?3 the job id. completed_at is stamped only on
  // "cancelled" and otherwise kept, while updated_at always moves; every session row bound to that
  // job id is updated.
  c.execute(
      "UPDATE import_sessions SET status=?1,completed_at=CASE WHEN ?1='cancelled' THEN ?2 ELSE completed_at END,"
      "updated_at=?2 WHERE job_id=?3",
      std::string(session_status_for(*ch.action)), ch.at, ch.job_id);
}

}  // namespace

void register_contact_import(ModuleRegistry& m) {
  // Each name is the command string the registry routes to the handler beside it.
  m.add("stage_contact_import_file", stage_contact_import_file);
  m.add("stage_contact_import_paste", stage_contact_import_paste);
  m.add("prepare_contact_import", prepare_contact_import);
  m.add("preview_contact_import", preview_contact_import);
  m.add("set_contact_import_row_resolution", set_contact_import_row_resolution);
  m.add("start_contact_import", start_contact_import);
  m.add("list_contact_import_sessions", list_contact_import_sessions);
  m.add("list_contact_duplicates", list_contact_duplicates);
  m.add("merge_contacts", merge_contacts);
  // The import job runs at priority 20 with up to 3 attempts; each run builds a fresh
  // ImportService over the app state and hands it the job's id and payload, and
  // mirror_import_session follows the job's status changes.
  m.job_type({.type = jobs::kContactImport,
              .priority = 20,
              .max_attempts = 3,
              .executor = jobs::make_executor([](AppState& state, jobs::JobContext& job) {
                return ImportService(state).execute_job(job.job_id(), job.payload_json());
              }),
              .mirror_status = mirror_import_session});
}
