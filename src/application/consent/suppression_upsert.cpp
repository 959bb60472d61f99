/*
 * Upserts a suppression keyed by account and destination. Any existing id is looked up first, so a
 * reactivated entry keeps its id. On conflict the statement overwrites reason, source and both
 * times, clears removed_at to reactivate the entry, and keeps the stored contact when none is
 * given.
 */
#include "application/consent/suppression_upsert.h"

#include "common/uuid.h"

std::string ensure_suppression(Connection& c, const std::string& account_id,
                               const std::optional<std::string>& contact_id, const std::string& destination,
                               const std::string& reason, const std::string& source, int64_t at) {
  // This lookup has no removed_at filter, so it finds reversed entries as well as active ones.
  std::optional<std::string> existing = c.scalar_text(
      "SELECT id FROM suppression_entries WHERE account_id=?1 AND normalized_destination=?2", account_id, destination);
  std::string id = existing ? *existing : new_uuid_v7();
  // ?6 fills both created_at and updated_at, so a reactivated entry also gets a fresh creation
  // time.
  c.execute(
      "INSERT INTO suppression_entries(id, account_id, normalized_destination, reason, source, created_at, "
      "removed_at, contact_id, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL, ?7, ?6) "
      "ON CONFLICT(account_id, normalized_destination) DO UPDATE SET reason=excluded.reason, "
      "source=excluded.source, contact_id=coalesce(excluded.contact_id, suppression_entries.contact_id), "
      "created_at=excluded.created_at, removed_at=NULL, updated_at=excluded.updated_at",
      id, account_id, destination, reason, source, at, contact_id);
  return id;
}
