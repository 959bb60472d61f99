/*
 * Stores a transport failure as history. For the three hard codes it also suppresses the
 * destination and writes an audit row, all in one transaction, so the event and its suppression
 * commit together.
 */
#include "application/consent/failure_intake.h"

#include "application/consent/consent_rules.h"
#include "application/consent/suppression_upsert.h"
#include "common/uuid.h"

bool is_hard_failure_code(std::string_view code) {
  return code == "HARD_FAILURE" || code == "DESTINATION_INVALID" || code == "DESTINATION_NOT_REGISTERED";
}

Result<bool> record_transport_failure(AppState& state, const TransportFailure& f) {
  int64_t now = state.now_ms();
  bool hard = is_hard_failure_code(f.failure_code);
  return state.db.with([&](Connection& c) {
    Transaction tx(c, TxMode::Deferred);
    // INSERT OR IGNORE drops a row that would break a uniqueness constraint. The suppression below
    // does not depend on whether this row was new.
    c.execute(
        "INSERT OR IGNORE INTO messaging_failure_events(id, account_id, contact_id, normalized_destination, "
        "failure_code, is_hard_failure, source_event_id, occurred_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        new_uuid_v7(), f.account_id, f.contact_id, f.normalized_destination, f.failure_code, hard ? 1 : 0,
        f.source_event_id, now);
    if (hard) {
      // The returned id is the existing entry's when the account and destination pair was already
      // listed, active or reversed.
      std::string entry = ensure_suppression(c, f.account_id, f.contact_id, f.normalized_destination, "hard_failure",
                                             "transport_failure", now);
      insert_consent_audit(c, "suppression.hard_failure_created", entry, now);
    }
    tx.commit();
    // Returns whether the code was hard, not whether any row was inserted.
    return hard;
  });
}
