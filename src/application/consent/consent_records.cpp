// Recording consent: one appended history row, the contact's state, and a
// suppression for an opt-out.
#include "application/consent/consent_queries.h"
#include "application/consent/consent_rules.h"
#include "application/consent/consent_service.h"
#include "application/consent/suppression_upsert.h"
#include "common/uuid.h"

namespace ConsentService {

// Every field is validated before the database is touched, so bad input never starts a
// transaction. One deferred transaction then checks the account and the contact, appends the
// history row, updates the contact, adds an opt_out suppression, writes the audit row and commits.
Result<ConsentRecordDto> record_consent(AppState& state, RecordConsentInput in) {
  if (!is_consent_state(in.state)) return AppError::validation("invalid consent state");
  PV_TRY_VOID(validate_source(in.source));
  std::string destination = PV_TRY(validate_destination(in.destination));
  std::optional<std::string> notes = PV_TRY(bounded_optional(in.notes, 500, "consent notes"));
  std::optional<std::string> provenance = PV_TRY(bounded_optional(in.provenance, 160, "consent provenance"));

  int64_t now = state.now_ms();
  std::string id = new_uuid_v7();
  auto stored = state.db.with([&](Connection& c) {
    Transaction tx(c, TxMode::Deferred);
    validate_account_and_contact(c, in.account_id, in.contact_id, destination);
    insert_consent_record(
        c, ConsentRow{id, in.account_id, in.contact_id, destination, in.state, in.source, notes, provenance, now});
    // Without a contact, only the history row and the audit row are written.
    if (in.contact_id) {
      c.execute("UPDATE contacts SET consent_state=?1, updated_at=?2 WHERE id=?3 AND workspace_id='local'", in.state,
                now, *in.contact_id);
    }
    if (in.state == "opted_out") {
      (void)ensure_suppression(c, in.account_id, in.contact_id, destination, "opt_out", in.source, now);
    }
    insert_consent_audit(c, "consent.recorded", id, now);
    tx.commit();
  });
  if (!stored.ok()) return stored.error();
  // Listeners are told only after the commit has succeeded.
  state.events.contacts_changed(state);
  // The record is read back in a second call so that the returned DTO carries the joined account
  // and contact names.
  return get_consent_record(state, id);
}

Result<ConsentRecordDto> get_consent_record(AppState& state, const std::string& id) {
  return state.db.with([&](Connection& c) {
    Statement st = c.prepare(consent_record_select("consent_records") + "WHERE cr.id=?1");
    st.bind_all(id);
    if (!st.step()) fail(AppError::not_found());
    return read_consent_record(st);
  });
}

}  // namespace ConsentService
