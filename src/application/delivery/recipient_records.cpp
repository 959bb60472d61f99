/*
 * Writes the per-recipient state changes of a campaign send. The delivery functions run statements
 * on a connection the caller holds and throw on failure. The CampaignService wrappers take the
 * time, open their own connection and, for begin and finish, their own transaction. A recipient
 * moves from pending to sending in begin_attempt, which also inserts a "started" attempt row. It
 * then ends as acknowledged or ambiguous in finish_recipient, as failed or back to pending in
 * mark_attempt_error, or as excluded in exclude_at_send. Rows left in "sending" are turned
 * ambiguous by the interrupted-recovery functions.
 */
#include "application/delivery/recipient_records.h"

#include <array>

#include "common/uuid.h"

namespace delivery {

bool is_permanent_delivery_rejection(std::string_view text) {
  static constexpr std::array<std::string_view, 11> kCodes = {
      "HARD_FAILURE",
      "DESTINATION_INVALID",
      "DESTINATION_NOT_REGISTERED",
      "META_MESSAGE_UNDELIVERABLE",
      "META_MEDIA_TYPE_OR_SIZE_UNSUPPORTED",
      "META_RESPONSE_MISSING_MESSAGE_ID",
      "META_RECIPIENT_NOT_ALLOWED",
      "META_SERVICE_WINDOW_CLOSED",
      "META_RESPONSE_INVALID",
      "META_RESPONSE_TOO_LARGE",
      "META_RESPONSE_MISSING_MEDIA_ID",
  };
  // This is a linear scan with an exact, case-sensitive comparison.
  for (auto code : kCodes)
    if (text == code) return true;
  constexpr std::string_view kRejected = "META_REQUEST_REJECTED";
  // Any text that starts with the prefix matches, whether it is the bare prefix or the prefix
  // followed by further detail.
  return text.size() >= kRejected.size() && text.substr(0, kRejected.size()) == kRejected;
}

int64_t mark_interrupted_ambiguous(Connection& c, const std::string& campaign_id, int64_t now) {
  // This touches only rows of the given campaign and returns the number of rows changed.
  return c.execute_cached(
      "UPDATE campaign_recipients SET status='ambiguous',last_error_code='INTERRUPTED_AMBIGUOUS',final_checked_at=?1 "
      "WHERE campaign_id=?2 AND status='sending'",
      now, campaign_id);
}

OpenedAttempt begin_attempt(Connection& c, const std::string& recipient_id, int64_t now) {
  OpenedAttempt a;
  {
    auto st = c.cached("SELECT attempt_count FROM campaign_recipients WHERE id=?1");
    st.bind(1, recipient_id);
    // A missing row ends here through fail, before any write.
    if (!st.step()) fail(AppError::database("the campaign recipient no longer exists"));
    // The new number is one past the stored count. For example, a count of 2 opens attempt 3 with
    // the key "campaign:<id>:3".
    a.attempt_number = st.i64(0) + 1;
  }
  a.attempt_id = new_uuid_v7_at(now);
  a.idempotency_key = "campaign:" + recipient_id + ":" + std::to_string(a.attempt_number);
  // Only a pending row moves to sending. For a row in any other status this update changes
  // nothing, and the attempt insert below still runs.
  c.execute_cached(
      "UPDATE campaign_recipients SET status='sending',attempt_count=?1,final_checked_at=?2 "
      "WHERE id=?3 AND status='pending'",
      a.attempt_number, now, recipient_id);
  // The key is UNIQUE: a repeated number fails here instead of opening a second attempt.
  c.execute_cached(
      "INSERT INTO campaign_attempts(id,recipient_id,idempotency_key,attempt_number,outcome,attempted_at) "
      "VALUES(?1,?2,?3,?4,'started',?5)",
      a.attempt_id, recipient_id, a.idempotency_key, a.attempt_number, now);
  return a;
}

void finish_recipient(Connection& c, const std::string& recipient_id, const std::string& attempt_id, bool ambiguous,
                      const std::optional<std::string>& external_id, int64_t now) {
  if (ambiguous) {
    // An ambiguous answer clears sent_at and stores whatever external id came back, possibly none.
    c.execute_cached(
        "UPDATE campaign_recipients SET status='ambiguous',transport_external_id=?1,sent_at=NULL,"
        "last_error_code='TRANSPORT_AMBIGUOUS' WHERE id=?2",
        external_id, recipient_id);
    c.execute_cached("UPDATE campaign_attempts SET outcome='ambiguous',error_code='TRANSPORT_AMBIGUOUS' WHERE id=?1",
                     attempt_id);
  } else {
    // Neither branch checks the current status; the row is overwritten whatever it holds.
    c.execute_cached(
        "UPDATE campaign_recipients SET status='acknowledged',transport_external_id=?1,sent_at=?2,"
        "last_error_code=NULL WHERE id=?3",
        external_id, now, recipient_id);
    c.execute_cached("UPDATE campaign_attempts SET outcome='acknowledged',error_code=NULL WHERE id=?1", attempt_id);
  }
}

void exclude_at_send(Connection& c, const std::string& recipient_id, const std::string& reason, int64_t now) {
  // The reason is stored as last_error_code, whatever the row's status is.
  c.execute_cached(
      "UPDATE campaign_recipients SET status='excluded',last_error_code=?1,final_checked_at=?2 WHERE id=?3", reason, now,
      recipient_id);
}

}  // namespace delivery

namespace CampaignService {

Result<delivery::OpenedAttempt> begin_attempt(AppState& state, const std::string& recipient_id) {
  const int64_t now = state.now_ms();
  return state.db.with([&](Connection& c) {
    // The read, the status change and the attempt insert commit together; a throw from the inner
    // call skips commit.
    Transaction tx(c);
    delivery::OpenedAttempt a = delivery::begin_attempt(c, recipient_id, now);
    tx.commit();
    return a;
  });
}

Result<void> finish_recipient(AppState& state, const std::string& recipient_id, const std::string& attempt_id,
                              bool ambiguous, const std::optional<std::string>& external_id) {
  const int64_t now = state.now_ms();
  return state.db.with([&](Connection& c) {
    // The recipient and attempt updates commit together or not at all.
    Transaction tx(c);
    delivery::finish_recipient(c, recipient_id, attempt_id, ambiguous, external_id, now);
    tx.commit();
  });
}

void mark_attempt_error(AppState& state, const std::string& recipient_id, const std::string& attempt_id,
                        const std::string& code) {
  // These three codes return the recipient to pending, where the send loop's next_pending can pick
  // it again. Any other code, such as SEND_FAILED, leaves it failed.
  const bool try_later = code == "AUTHENTICATION_REQUIRED" || code == "TRANSPORT_UNAVAILABLE" || code == "RATE_LIMITED";
  // Two statements on purpose: the attempt is closed even when the recipient's write fails.
  (void)state.db.with([&](Connection& c) {
    c.execute_cached("UPDATE campaign_recipients SET status=?1,last_error_code=?2 WHERE id=?3",
                     std::string(try_later ? "pending" : "failed"), code, recipient_id);
  });
  (void)state.db.with([&](Connection& c) {
    // The attempt is marked failed whichever status the recipient received.
    c.execute_cached("UPDATE campaign_attempts SET outcome='failed',error_code=?1 WHERE id=?2", code, attempt_id);
  });
}

Result<void> exclude_at_send(AppState& state, const std::string& recipient_id, const std::string& reason) {
  const int64_t now = state.now_ms();
  // This is a single statement, so no transaction is opened.
  return state.db.with([&](Connection& c) { delivery::exclude_at_send(c, recipient_id, reason, now); });
}

int64_t recover_interrupted(Connection& c, int64_t now, const std::optional<std::string>& live_worker) {
  // Campaign by campaign, so each lookup is a range of the (campaign, status) index.
  return c.execute(
      "UPDATE campaign_recipients SET status='ambiguous',last_error_code='INTERRUPTED_AMBIGUOUS',final_checked_at=?1 "
      "WHERE status='sending' AND campaign_id IN (SELECT k.id FROM campaigns k LEFT JOIN jobs j ON j.id=k.job_id "
      "WHERE ?2 IS NULL OR coalesce(j.status='running' AND j.lease_owner=?2,0)=0)",
      now, live_worker);
}

Result<int64_t> recover_interrupted(AppState& state, const std::optional<std::string>& live_worker) {
  const int64_t now = state.now_ms();
  // This is one UPDATE outside a transaction, and it returns the changed-row count.
  return state.db.with([&](Connection& c) { return recover_interrupted(c, now, live_worker); });
}

}  // namespace CampaignService
