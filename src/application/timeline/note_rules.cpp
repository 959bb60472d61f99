/*
 * Input checks and the contact lookup shared by the note and timeline operations. The two checks
 * need no database, while resolve_contact_id runs on a connection the caller holds and throws
 * NotFound.
 */
#include "application/timeline/note_rules.h"

#include "common/unicode_text.h"

namespace timeline {

Result<void> validate_scope(std::string_view entity_type, std::string_view entity_id) {
  if (entity_type != "contact" || is_blank(entity_id)) return AppError::validation("invalid timeline scope");
  return {};
}

Result<void> validate_note(std::string_view note_type, std::string_view body) {
  if (note_type != "general" && note_type != "call" && note_type != "meeting" && note_type != "internal")
    return AppError::validation("invalid note type");
  // The length counts surrounding whitespace, so 9,999 characters plus two spaces is rejected even
  // though the stored body would be trimmed.
  if (is_blank(body) || count_chars(body) > kMaxNoteBody)
    return AppError::validation("note body must contain 1 to 10000 characters");
  return {};
}

std::string resolve_contact_id(Connection& c, const std::string& entity_id) {
  auto id = c.scalar_text("SELECT id FROM contacts WHERE id = ?1 AND workspace_id = 'local'", entity_id);
  if (!id) fail(AppError::not_found());
  return *id;
}

}  // namespace timeline
