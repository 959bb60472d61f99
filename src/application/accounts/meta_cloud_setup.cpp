// One-step WhatsApp Cloud account setup: validate, store, hand the
// credentials to the transport, connect; undo everything when that fails.
#include "application/accounts/account_service.h"
#include "common/unicode_text.h"
#include "common/uuid.h"
#include "domain/meta_templates/template_rules.h"

namespace AccountService {

namespace {

// Stored on the companion row and passed in the transport credentials, so every account set up
// here records this Graph API version.
constexpr const char* kGraphVersion = "v24.0";

// Writes the trimmed display name into name for the caller's insert. It then checks for 1 to 80
// code points, then both IDs, then the token shape, and the first failing check decides the
// message.
Result<void> validate_meta_input(const CreateMetaCloudAccountInput& in, std::string& name) {
  name = trim_unicode(in.display_name);
  size_t n = count_chars(name);
  if (n < 1 || n > 80) return AppError::validation("account display name must contain 1 to 80 characters");
  if (!meta_templates::is_meta_id(in.waba_id))
    return AppError::validation("the Meta WABA ID must contain 5 to 32 digits");
  if (!meta_templates::is_meta_id(in.phone_number_id))
    return AppError::validation("the Meta phone-number ID must contain 5 to 32 digits");
  const std::string& token = in.access_token.str();
  // Token length is counted in bytes, not characters. The loop then rejects any decoded code point
  // below 32 or from 127 to 159, so a token containing a tab or newline fails.
  bool ok = token.size() >= 20 && token.size() <= 4096;
  for (size_t i = 0; ok && i < token.size();) {
    size_t len = 1;
    char32_t c = decode_utf8_at(token, i, len);
    ok = !(c < 32 || (c >= 127 && c <= 159));
    i += len;
  }
  if (!ok) return AppError::validation("the Meta access token has an invalid shape");
  return {};
}

int64_t active_accounts(Connection& c) {
  return c.scalar("SELECT count(*) FROM messaging_accounts WHERE workspace_id='local' AND archived_at IS NULL");
}

// Deletes the new account's credentials and then its row (the cascade takes
// the companion rows). When the secret store refuses, the account stays in
// "error" with SECURE_STORE_UNAVAILABLE so the user can remove it later.
Result<void> rollback_new_meta_account(AppState& state, const MessagingTransport& transport, const std::string& id) {
  // Credentials are deleted first, so a refused delete still leaves a row on which the error state
  // can be written.
  auto deleted = transport.delete_account_credentials(id);
  if (!deleted.ok()) {
    PV_TRY_VOID(persist_state(state, id, "error", std::string("SECURE_STORE_UNAVAILABLE"), std::nullopt));
    return deleted.error();
  }
  return state.db.with([&](Connection& c) { c.execute("DELETE FROM messaging_accounts WHERE id=?1", id); });
}

}  // namespace

Result<MessagingAccountDto> create_meta_cloud_account(AppState& state, CreateMetaCloudAccountInput input) {
  std::string name;
  PV_TRY_VOID(validate_meta_input(input, name));
  // This early count only spares the adapter lookup; the binding check is the one repeated inside
  // the transaction.
  if (PV_TRY(state.db.with(active_accounts)) >= kAccountLimit)
    return AppError::conflict("the local account limit has been reached");
  auto transport = state.transports->adapter("meta_cloud");
  if (!transport) return AppError::transport_unavailable("the account transport adapter is unavailable");
  std::string id = new_uuid_v7();
  int64_t now = state.now_ms();
  TransportCapabilities caps = transport->capabilities();

  PV_TRY_VOID(state.db.with([&](Connection& c) -> Result<void> {
    Transaction tx(c);
    // The limit is checked again inside the creating transaction: two setups
    // racing at 19 accounts must not both pass the earlier count.
    if (active_accounts(c) >= kAccountLimit) return AppError::conflict("the local account limit has been reached");
    // Only unarchived local accounts count, so a phone-number ID held by an archived account does
    // not block a new setup.
    if (c.scalar("SELECT count(*) FROM messaging_accounts a JOIN meta_cloud_accounts m ON m.account_id=a.id "
                 "WHERE a.workspace_id='local' AND a.archived_at IS NULL AND m.phone_number_id=?1",
                 input.phone_number_id) > 0)
      return AppError::conflict("this Meta phone-number ID is already connected");
    // The account starts in connecting, and its rows are committed before any transport call, so
    // no connection lock is held while the transport works.
    c.execute(
        "INSERT INTO messaging_accounts(id,workspace_id,display_name,transport_type,connection_state,created_at,"
        "updated_at) VALUES(?1,'local',?2,'meta_cloud','connecting',?3,?3)",
        id, name, now);
    c.execute(
        "INSERT INTO meta_cloud_accounts(account_id,waba_id,phone_number_id,graph_api_version,created_at,updated_at) "
        "VALUES(?1,?2,?3,?4,?5,?5)",
        id, input.waba_id, input.phone_number_id, kGraphVersion, now);
    persist_capabilities(c, id, caps, now);
    c.execute("INSERT INTO account_sending_health_settings(account_id,updated_at) VALUES(?1,?2)", id, now);
    insert_connection_event(c, id, "connecting", std::nullopt, now);
    tx.commit();
    return {};
  }));

  // The token moves into the credentials and is wiped right after configure_account, whether that
  // call succeeded or not.
  TransportCredentials creds{input.waba_id, input.phone_number_id, kGraphVersion, std::move(input.access_token)};
  auto configured = transport->configure_account(id, creds);
  creds.access_token.wipe();
  // Each failure below removes the new account; if the rollback itself fails, its error is
  // returned instead of the transport's.
  if (!configured.ok()) {
    PV_TRY_VOID(rollback_new_meta_account(state, *transport, id));
    return configured.error();
  }
  auto outcome = transport->connect(id);
  if (!outcome.ok()) {
    PV_TRY_VOID(rollback_new_meta_account(state, *transport, id));
    return outcome.error();
  }
  // A successful connect that reports any other state, such as error, still counts as a failed
  // setup.
  if (outcome->state != "connected") {
    PV_TRY_VOID(rollback_new_meta_account(state, *transport, id));
    return AppError::internal("Meta credential validation returned an invalid state");
  }
  // persist_state commits connected with the transport's identity text and runs sending-health
  // enforcement; the audit event follows in its own database call.
  PV_TRY_VOID(persist_state(state, id, "connected", std::nullopt, outcome->identity_display));
  int64_t audit_at = state.now_ms();
  PV_TRY_VOID(state.db.with(
      [&](Connection& c) { insert_audit_event(c, "messaging_account.meta_cloud_connected", id, audit_at); }));
  // Re-reads the account so the result shows the stored state.
  return account_by_id(state, id);
}

}  // namespace AccountService
