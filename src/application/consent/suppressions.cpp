// Suppressing a destination by hand and reversing a suppression.
#include "application/consent/consent_queries.h"
#include "application/consent/consent_rules.h"
#include "application/consent/consent_service.h"
#include "application/consent/consent_text.h"
#include "application/consent/suppression_upsert.h"
#include "common/uuid.h"

namespace ConsentService {

// Reason, source and destination are checked before the lock is taken. The normalized "+digits"
// destination is used for every later lookup and write.
Result<SuppressionEntryDto> suppress_destination(AppState& state, SuppressDestinationInput in) {
  if (!is_suppression_reason(in.reason)) return AppError::validation("invalid suppression reason");
  PV_TRY_VOID(validate_source(in.source));
  std::string destination = PV_TRY(validate_destination(in.destination));

  int64_t now = state.now_ms();
  bool opt_out = in.reason == "opt_out";
  auto entry_id = state.db.with([&](Connection& c) {
    Transaction tx(c, TxMode::Deferred);
    validate_account_and_contact(c, in.account_id, in.contact_id, destination);
    // Only an active entry causes a conflict. A reversed entry for the same pair is reactivated by
    // ensure_suppression and keeps its id.
    bool active = c.scalar(
                      "SELECT EXISTS(SELECT 1 FROM suppression_entries WHERE account_id=?1 AND "
                      "normalized_destination=?2 AND removed_at IS NULL)",
                      in.account_id, destination) != 0;
    if (active) fail(AppError::conflict("the destination is already suppressed"));
    std::string id = ensure_suppression(c, in.account_id, in.contact_id, destination, in.reason, in.source, now);
    // An opt-out also appends an opted_out consent record with provenance "suppression". When a
    // contact is named, that contact's consent_state is set as well, inside the same transaction
    // as the entry.
    if (opt_out) {
      insert_consent_record(c, ConsentRow{new_uuid_v7(), in.account_id, in.contact_id, destination, "opted_out",
                                          in.source, std::nullopt, std::string("suppression"), now});
      if (in.contact_id) {
        c.execute("UPDATE contacts SET consent_state='opted_out', updated_at=?1 WHERE id=?2", now, *in.contact_id);
      }
    }
    insert_consent_audit(c, "suppression.created", id, now);
    tx.commit();
    return id;
  });
  if (!entry_id.ok()) return entry_id.error();
  // The contacts-changed event fires after the commit and outside the lock, and only when a
  // contact row was updated.
  if (opt_out && in.contact_id) state.events.contacts_changed(state);
  // The entry is read back under a second lock, so the result reflects the committed row.
  return get_suppression(state, entry_id.value());
}

Result<SuppressionEntryDto> reverse_suppression(AppState& state, ReverseSuppressionInput in) {
  if (!in.confirmed) return AppError::validation("suppression reversal requires confirmation");
  // The note is trimmed first, so a note made only of spaces is refused. Length is counted in code
  // points: 500 copies of "é" (1000 bytes) pass.
  std::string note = trim_unicode_space(in.note);
  if (note.empty() || scalar_count(note) > 500) {
    return AppError::validation("suppression reversal requires a note up to 500 characters");
  }
  int64_t now = state.now_ms();
  auto reversed = state.db.with([&](Connection& c) {
    Transaction tx(c, TxMode::Deferred);
    // Only an active entry can be reversed. An unknown id and an already reversed one both give
    // not found.
    std::optional<std::string> reason =
        c.scalar_text("SELECT reason FROM suppression_entries WHERE id=?1 AND removed_at IS NULL", in.suppression_id);
    if (!reason) fail(AppError::not_found());
    c.execute("UPDATE suppression_entries SET removed_at=?1, updated_at=?1 WHERE id=?2 AND removed_at IS NULL", now,
              in.suppression_id);
    // Each reversal is its own row holding the reason at that moment. A later reactivation that
    // overwrites the entry's reason leaves this history intact.
    c.execute(
        "INSERT INTO suppression_reversals(id, suppression_id, previous_reason, note, actor_type, reversed_at) "
        "VALUES (?1, ?2, ?3, ?4, 'local_user', ?5)",
        new_uuid_v7(), in.suppression_id, *reason, note, now);
    insert_consent_audit(c, "suppression.reversed", in.suppression_id, now);
    tx.commit();
  });
  if (!reversed.ok()) return reversed.error();
  return get_suppression(state, in.suppression_id);
}

Result<SuppressionEntryDto> get_suppression(AppState& state, const std::string& id) {
  return state.db.with([&](Connection& c) {
    // Reads the entry whether it is active or reversed.
    Statement st = c.prepare(suppression_select("suppression_entries") + "WHERE se.id=?1");
    st.bind_all(id);
    if (!st.step()) fail(AppError::not_found());
    return read_suppression(st);
  });
}

}  // namespace ConsentService
