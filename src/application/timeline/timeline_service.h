/*
 * Declares the note operations and the paged timeline read for a contact, all working on one
 * AppState held by reference; each returns a Result with the record or an error.
 */
#pragma once
#include "application/core/app_state.h"
#include "application/timeline/timeline_types.h"
#include "common/result.h"

// A contact's notes and its merged activity timeline.
struct TimelineService {
  AppState& state;

  Result<NoteDto> create_note(const CreateNoteInput& input);
  Result<NoteDto> update_note(const UpdateNoteInput& input);
  Result<NoteDto> delete_note(const NoteActionInput& input);
  Result<NoteDto> restore_note(const NoteActionInput& input);
  Result<NoteDto> set_note_pinned(const SetNotePinnedInput& input);

  Result<TimelinePage> list(const TimelineQuery& query);
};
