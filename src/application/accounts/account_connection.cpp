// Connect, reconnect, disconnect, diagnostics and the common state writer.
#include <algorithm>
#include <array>

#include "application/accounts/account_service.h"
#include "application/sending_health/sending_health_service.h"
#include "common/unicode_text.h"

namespace AccountService {

namespace {

// Describes one state change: the connection states it may start from, an optional interim state
// written before the transport is called, and which transport call to make.
struct Transition {
  std::vector<std::string> from;
  std::optional<std::string> before;  // state written before the transport call
  enum class Op { Connect, Recover, Disconnect } op;
};

// Maps a transport failure to the code kept in last_error_code; any kind not listed becomes
// TRANSPORT_ERROR.
std::string stored_failure_code(const AppError& e) {
  switch (e.kind) {
    case ErrorKind::TransportUnavailable: return "TRANSPORT_UNAVAILABLE";
    case ErrorKind::AuthenticationRequired: return "AUTHENTICATION_REQUIRED";
    case ErrorKind::Network: return "NETWORK_ERROR";
    case ErrorKind::RateLimited: return "RATE_LIMITED";
    default: return "TRANSPORT_ERROR";
  }
}

Result<void> check_account_id(const std::string& id) {
  if (id.empty() || count_chars(id) > 100) return AppError::validation("invalid messaging account id");
  return {};
}

// Shared by connect, reconnect and disconnect. The state check and adapter lookup come before any
// write, so a rejected call leaves the row untouched. The interim state is written before the
// transport call, so a call that never returns leaves 'connecting' or 'reconnecting' for
// recover_interrupted_states to reset at start-up.
Result<MessagingAccountDto> transition(AppState& state, const std::string& id, const Transition& t) {
  PV_TRY_VOID(check_account_id(id));
  auto rec = PV_TRY(account_record(state, id));
  // For example, reconnecting a 'connected' account fails here with a conflict that names
  // 'connected'.
  if (std::find(t.from.begin(), t.from.end(), rec.connection_state) == t.from.end())
    return AppError::conflict("account cannot transition from " + rec.connection_state);
  auto transport = state.transports->adapter(rec.transport_type);
  if (!transport) return AppError::transport_unavailable("the account transport adapter is unavailable");
  if (t.before) PV_TRY_VOID(persist_state(state, id, *t.before, std::nullopt, std::nullopt));

  Result<ConnectionOutcome> outcome = t.op == Transition::Op::Connect   ? transport->connect(id)
                                      : t.op == Transition::Op::Recover ? transport->recover(id)
                                                                        : transport->disconnect(id);
  // A transport failure is stored as state 'error' with its mapped code, and then the transport's
  // own error goes back to the caller.
  if (!outcome.ok()) {
    PV_TRY_VOID(persist_state(state, id, "error", stored_failure_code(outcome.error()), std::nullopt));
    return outcome.error();
  }
  const std::string& next = outcome->state;
  // Only these three states are accepted from an adapter. Any other state is stored as 'error'
  // with INVALID_TRANSPORT_STATE and reported as internal.
  if (next != "awaiting_authentication" && next != "disconnected" && next != "connected") {
    PV_TRY_VOID(persist_state(state, id, "error", std::string("INVALID_TRANSPORT_STATE"), std::nullopt));
    return AppError::internal("transport returned an invalid state");
  }
  TransportCapabilities caps = transport->capabilities();
  PV_TRY_VOID(persist_state(state, id, next, std::nullopt, outcome->identity_display));
  PV_TRY_VOID(persist_capabilities(state, id, caps));
  return account_by_id(state, id);
}

}  // namespace

// Writes the state and its connection event in one transaction, then re-evaluates sending health
// for the account. last_connected_at moves only on 'connected'. error_code is always overwritten,
// so a success clears an earlier code, while a missing identity keeps the stored one. An archived
// or unknown id yields not_found and writes no event.
Result<void> persist_state(AppState& state, const std::string& id, const std::string& connection_state,
                           const std::optional<std::string>& error_code, const std::optional<std::string>& identity) {
  int64_t now = state.now_ms();
  PV_TRY_VOID(state.db.with([&](Connection& c) -> Result<void> {
    Transaction tx(c);
    int64_t changed = c.execute(
        "UPDATE messaging_accounts SET connection_state=?1,identity_display=coalesce(?2,identity_display),"
        "last_connected_at=CASE WHEN ?1='connected' THEN ?3 ELSE last_connected_at END,last_error_code=?4,"
        "updated_at=?3 WHERE id=?5 AND archived_at IS NULL",
        connection_state, identity, now, error_code, id);
    if (changed == 0) return AppError::not_found();
    insert_connection_event(c, id, connection_state, error_code, now);
    tx.commit();
    return {};
  }));
  PV_TRY(SendingHealthService::enforce_account(state, id));
  return {};
}

// Connect is the only transition allowed from 'not_configured', the state create_account gives a
// new account.
Result<MessagingAccountDto> connect_account(AppState& state, const AccountActionInput& input) {
  return transition(state, input.account_id,
                    {{"error", "expired", "disconnected", "not_configured"}, "connecting", Transition::Op::Connect});
}

Result<MessagingAccountDto> reconnect_account(AppState& state, const AccountActionInput& input) {
  return transition(state, input.account_id, {{"error", "expired", "disconnected"}, "reconnecting", Transition::Op::Recover});
}

Result<MessagingAccountDto> disconnect_account(AppState& state, const AccountActionInput& input) {
  // There is no interim state here: the row keeps its state until the adapter answers.
  return transition(state, input.account_id,
                    {{"connected", "awaiting_authentication"}, std::nullopt, Transition::Op::Disconnect});
}

// Writes nothing. recent_events holds at most the twenty newest events, newest first, with id
// breaking ties between equal timestamps.
Result<AccountDiagnosticsDto> diagnostics(AppState& state, const AccountActionInput& input) {
  PV_TRY_VOID(check_account_id(input.account_id));
  AccountDiagnosticsDto d;
  d.account = PV_TRY(account_by_id(state, input.account_id));
  auto transport = state.transports->adapter(d.account.transport_type);
  if (!transport) return AppError::transport_unavailable("the account transport adapter is unavailable");
  d.adapter = transport->diagnostics(input.account_id);
  d.recent_events = PV_TRY(state.db.with([&](Connection& c) {
    std::vector<AccountConnectionEventDto> events;
    auto st = c.prepare(
        "SELECT state,error_code,occurred_at FROM account_connection_events WHERE account_id=?1 "
        "ORDER BY occurred_at DESC,id DESC LIMIT 20");
    st.bind(1, input.account_id);
    while (st.step()) events.push_back({st.text(0), st.opt_text(1), st.i64(2)});
    return events;
  }));
  return d;
}

}  // namespace AccountService
