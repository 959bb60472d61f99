// Note operations of the timeline service.
#include <functional>

#include "application/audit/audit_writer.h"
#include "application/timeline/note_rules.h"
#include "application/timeline/timeline_service.h"
#include "common/unicode_text.h"
#include "common/uuid.h"

namespace {

// Deleted notes are read too; an unknown id throws NotFound. Columns are read in NoteDto's field
// order.
NoteDto read_note(Connection& c, const std::string& id) {
  auto st = c.prepare(
      "SELECT id, entity_type, entity_id, note_type, body, is_pinned, created_at, updated_at, deleted_at "
      "FROM notes WHERE id = ?1 AND workspace_id = 'local'");
  st.bind_all(id);
  if (!st.step()) fail(AppError::not_found());
  return NoteDto{st.text(0), st.text(1), st.text(2), st.text(3),   st.text(4),
                 st.boolean(5), st.i64(6), st.i64(7), st.opt_i64(8)};
}

// The audit row of a note change; its entity is the record the note belongs to.
void insert_note_audit(Connection& c, const char* event_type, const std::string& entity_type,
                       const std::string& entity_id, const std::string& note_id, int64_t at) {
  // Only the note id goes into the summary; the audit row's entity is the record the note belongs
  // to.
  AuditEvent e;
  e.event_type = event_type;
  e.entity_type = entity_type;
  e.entity_id = entity_id;
  e.occurred_at = at;
  e.summary = nlohmann::json{{"noteId", note_id}};
  write_audit(c, e);
}

struct NoteEntity {
  std::string type;
  std::string id;
};

// Run before the transaction in change_note, so an unknown note id throws NotFound before anything
// is written.
NoteEntity read_note_entity(Connection& c, const std::string& note_id) {
  auto st = c.prepare("SELECT entity_type, entity_id FROM notes WHERE id = ?1 AND workspace_id = 'local'");
  st.bind_all(note_id);
  if (!st.step()) fail(AppError::not_found());
  return NoteEntity{st.text(0), st.text(1)};
}

// Looks the note up, applies `change` (which returns the rows changed) in one
// transaction with its audit row, and returns the note as stored.
Result<NoteDto> change_note(AppState& state, const std::string& note_id, const char* event_type,
                            const std::function<int64_t(Connection&, int64_t now)>& change) {
  // change_note reports NotFound both for an unknown note and for a note whose state doesn't fit
  // the change, such as deleting one already deleted. The audit row and the re-read sit inside the
  // transaction, so the returned note shows the change.
  return state.db.with([&](Connection& c) {
    NoteEntity entity = read_note_entity(c, note_id);
    int64_t now = state.now_ms();
    Transaction tx(c);
    if (change(c, now) == 0) fail(AppError::not_found());
    insert_note_audit(c, event_type, entity.type, entity.id, note_id, now);
    NoteDto note = read_note(c, note_id);
    tx.commit();
    return note;
  });
}

}  // namespace

// Both checks run before the connection is taken; the body is trimmed only after its length has
// been validated.
Result<NoteDto> TimelineService::create_note(const CreateNoteInput& in) {
  PV_TRY_VOID(timeline::validate_scope(in.entity_type, in.entity_id));
  PV_TRY_VOID(timeline::validate_note(in.note_type, in.body));
  std::string body = trim_unicode(in.body);
  return state.db.with([&](Connection& c) {
    // Throws NotFound when the contact doesn't exist, before anything is written.
    timeline::resolve_contact_id(c, in.entity_id);
    int64_t now = state.now_ms();
    std::string id = new_uuid_v7();
    Transaction tx(c);
    c.execute(
        "INSERT INTO notes(id, workspace_id, entity_type, entity_id, note_type, body, is_pinned, created_at, "
        "updated_at, deleted_at) VALUES(?1, 'local', ?2, ?3, ?4, ?5, ?6, ?7, ?7, NULL)",
        id, in.entity_type, in.entity_id, in.note_type, body, in.is_pinned, now);
    insert_note_audit(c, "note.created", in.entity_type, in.entity_id, id, now);
    NoteDto note = read_note(c, id);
    tx.commit();
    return note;
  });
}

Result<NoteDto> TimelineService::update_note(const UpdateNoteInput& in) {
  PV_TRY_VOID(timeline::validate_note(in.note_type, in.body));
  std::string body = trim_unicode(in.body);
  // Only notes that aren't deleted match, so editing a deleted note gives NotFound.
  return change_note(state, in.id, "note.updated", [&](Connection& c, int64_t now) {
    return c.execute(
        "UPDATE notes SET note_type = ?1, body = ?2, updated_at = ?3 "
        "WHERE id = ?4 AND workspace_id = 'local' AND deleted_at IS NULL",
        in.note_type, body, now, in.id);
  });
}

Result<NoteDto> TimelineService::delete_note(const NoteActionInput& in) {
  if (!in.confirmed) return AppError::validation("note deletion requires confirmation");
  return change_note(state, in.id, "note.deleted", [&](Connection& c, int64_t now) {
    // Deleting also unpins, so a restored note comes back unpinned.
    return c.execute(
        "UPDATE notes SET deleted_at = ?1, is_pinned = 0, updated_at = ?1 "
        "WHERE id = ?2 AND workspace_id = 'local' AND deleted_at IS NULL",
        now, in.id);
  });
}

Result<NoteDto> TimelineService::restore_note(const NoteActionInput& in) {
  // Restoring is the undo of a delete and needs no confirmation.
  return change_note(state, in.id, "note.restored", [&](Connection& c, int64_t now) {
    // Only deleted notes match, so restoring a live note gives NotFound.
    return c.execute(
        "UPDATE notes SET deleted_at = NULL, updated_at = ?1 "
        "WHERE id = ?2 AND workspace_id = 'local' AND deleted_at IS NOT NULL",
        now, in.id);
  });
}

Result<NoteDto> TimelineService::set_note_pinned(const SetNotePinnedInput& in) {
  // The event name follows the requested state. Pinning an already pinned note still changes one
  // row and writes an audit row.
  return change_note(state, in.id, in.is_pinned ? "note.pinned" : "note.unpinned", [&](Connection& c, int64_t now) {
    return c.execute(
        "UPDATE notes SET is_pinned = ?1, updated_at = ?2 "
        "WHERE id = ?3 AND workspace_id = 'local' AND deleted_at IS NULL",
        in.is_pinned, now, in.id);
  });
}
