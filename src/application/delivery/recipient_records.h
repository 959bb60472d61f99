#pragma once
// The records around each send of a campaign: a recipient is marked "sending"
// and its attempt (with a unique idempotency key) is written before the
// transport is called, and the answer is written after it. A send whose fate
// is unknown is never made again by the application.
#include <optional>
#include <string>
#include <string_view>

#include "application/core/app_state.h"
#include "common/result.h"

namespace delivery {

struct OpenedAttempt {
  std::string attempt_id;
  std::string idempotency_key;  // "campaign:" + recipient id + ":" + attempt number
  int64_t attempt_number = 0;
};

// The permanent rejections of a destination or a message (the transport's
// detail codes, and any "META_REQUEST_REJECTED..." text); case-sensitive.
bool is_permanent_delivery_rejection(std::string_view text);

// Recipients of one campaign (or of every campaign) caught "sending" become
// "ambiguous" with INTERRUPTED_AMBIGUOUS. Throws DbError.
int64_t mark_interrupted_ambiguous(Connection& c, const std::string& campaign_id, int64_t now);

// The statements of the records below on a connection the caller holds, so a
// send loop can join them with its other writes in one transaction. Throw.
OpenedAttempt begin_attempt(Connection& c, const std::string& recipient_id, int64_t now);
void finish_recipient(Connection& c, const std::string& recipient_id, const std::string& attempt_id, bool ambiguous,
                      const std::optional<std::string>& external_id, int64_t now);
void exclude_at_send(Connection& c, const std::string& recipient_id, const std::string& reason, int64_t now);

}  // namespace delivery

namespace CampaignService {

// pending -> sending, with the attempt row, in one transaction.
Result<delivery::OpenedAttempt> begin_attempt(AppState& state, const std::string& recipient_id);
// sending -> acknowledged (or ambiguous), with the attempt's outcome, in one transaction.
Result<void> finish_recipient(AppState& state, const std::string& recipient_id, const std::string& attempt_id,
                              bool ambiguous, const std::optional<std::string>& external_id);
// sending -> failed, or back to pending for the codes that say "try later";
// never fails from the caller's view.
void mark_attempt_error(AppState& state, const std::string& recipient_id, const std::string& attempt_id,
                        const std::string& code);
// pending -> excluded by the send-time check.
Result<void> exclude_at_send(AppState& state, const std::string& recipient_id, const std::string& reason);

// Start-up recovery: every recipient left "sending" becomes "ambiguous", except
// those of the job `live_worker` is running right now (an on-demand check while
// the worker sends). Returns how many rows changed.
Result<int64_t> recover_interrupted(AppState& state, const std::optional<std::string>& live_worker = std::nullopt);
int64_t recover_interrupted(Connection& c, int64_t now, const std::optional<std::string>& live_worker);

}  // namespace CampaignService
