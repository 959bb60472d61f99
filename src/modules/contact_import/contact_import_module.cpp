// Contact import. Today: the owner of the "contact_import" job type, which
// keeps each import session's status in step with the user's job actions. The
// executor and the commands come with the import subsystem.
#include "modules/module_registry.h"

namespace {

// The session's status for each of the user's job actions (pause, resume, cancel, retry).
const char* session_status_for(jobs::JobControlAction a) {
  switch (a) {
    case jobs::JobControlAction::Pause: return "paused";
    case jobs::JobControlAction::Resume: return "queued";
    case jobs::JobControlAction::Cancel: return "cancelled";
    case jobs::JobControlAction::Retry: return "queued";
  }
  return "queued";
}

void mirror_import_session(Connection& c, const jobs::JobStatusChange& ch) {
  if (ch.cause != jobs::JobChangeCause::Control || !ch.action) return;
  c.execute(
      "UPDATE import_sessions SET status=?1,completed_at=CASE WHEN ?1='cancelled' THEN ?2 ELSE completed_at END,"
      "updated_at=?2 WHERE job_id=?3",
      std::string(session_status_for(*ch.action)), ch.at, ch.job_id);
}

}  // namespace

void register_contact_import(ModuleRegistry& m) {
  m.job_type({.type = jobs::kContactImport, .priority = 20, .max_attempts = 3, .mirror_status = mirror_import_session});
}
