/*
 * Decides whether one destination is excluded from messaging. An active suppression for the
 * account is checked first, then the contact's consent state against the campaign's
 * unknown-consent policy. ExclusionCheck takes both lookups from the connection's statement cache
 * and resets them around each use so the next question can reuse them. destination_exclusion runs
 * a single check under the connection lock.
 */
#include "application/consent/exclusion.h"

const char* exclusion_code(ExclusionReason reason) {
  switch (reason) {
    case ExclusionReason::Suppressed:
      return "suppressed";
    case ExclusionReason::OptedOut:
      return "opted_out";
    case ExclusionReason::UnknownConsent:
      return "unknown_consent";
  }
  // Reached only for a value outside the three enumerators.
  return "suppressed";
}

ExclusionCheck::ExclusionCheck(Connection& c)
    : suppressed_(
          c.cached("SELECT EXISTS(SELECT 1 FROM suppression_entries WHERE account_id=?1 AND normalized_destination=?2 "
                    "AND removed_at IS NULL)")),
      contact_state_(c.cached("SELECT consent_state FROM contacts WHERE id=?1 AND deleted_at IS NULL")) {}

std::optional<ExclusionReason> ExclusionCheck::reason(const ExclusionQuestion& q) {
  suppressed_.reset();
  suppressed_.bind_all(q.account_id, q.destination);
  // The reset after stepping leaves the cached statement with no read in progress for the next
  // question.
  bool suppressed = suppressed_.step() && suppressed_.i64(0) != 0;
  suppressed_.reset();
  if (suppressed) return ExclusionReason::Suppressed;

  std::string state = "unknown";
  if (q.contact_id) {
    contact_state_.reset();
    contact_state_.bind_all(*q.contact_id);
    // A contact id with no live row, whether trashed or gone, is treated as opted out.
    state = contact_state_.step() ? contact_state_.text(0) : "opted_out";
    contact_state_.reset();
  }
  if (state == "opted_out") return ExclusionReason::OptedOut;
  if (state == "unknown") {
    // Under "warn" an unknown state is let through. Any other policy string excludes it.
    if (q.unknown_consent_policy == "warn") return std::nullopt;
    return ExclusionReason::UnknownConsent;
  }
  return std::nullopt;
}

Result<std::optional<ExclusionReason>> destination_exclusion(AppState& state, const ExclusionQuestion& q) {
  return state.db.with([&](Connection& c) { return ExclusionCheck(c).reason(q); });
}
