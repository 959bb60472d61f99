/*
 * Stores messaging accounts and their capability rows, turns them into JSON, and applies create,
 * remove and start-up recovery. Every read that returns a full account goes through list_accounts,
 * which joins capabilities and optional Meta Cloud settings and asks each transport whether it is
 * configured; account_by_id filters that list. Writes share helpers for connection events, audit
 * events and the capability upsert. Each multi-row change runs in one transaction, so an account,
 * its capabilities, health settings and history are written together or not at all.
 */
#include "application/accounts/account_service.h"

#include "application/audit/audit_writer.h"
#include "common/strict_json.h"
#include "common/unicode_text.h"
#include "common/uuid.h"

using ojson = nlohmann::ordered_json;

// metaCloud is JSON null unless the account has a meta_cloud_accounts row; otherwise its three
// fields are nested in one object.
ojson to_json(const MessagingAccountDto& a) {
  ojson meta = nullptr;
  if (a.meta_cloud)
    meta = ojson{{"wabaId", a.meta_cloud->waba_id},
                 {"phoneNumberId", a.meta_cloud->phone_number_id},
                 {"graphApiVersion", a.meta_cloud->graph_api_version}};
  return ojson{{"id", a.id},
               {"displayName", a.display_name},
               {"transportType", a.transport_type},
               {"identityDisplay", or_null(a.identity_display)},
               {"connectionState", a.connection_state},
               {"lastConnectedAt", or_null(a.last_connected_at)},
               {"lastErrorCode", or_null(a.last_error_code)},
               {"adapterAvailable", a.adapter_available},
               {"capabilities", to_json(a.capabilities)},
               {"metaCloud", meta}};
}

ojson to_json(const std::vector<MessagingAccountDto>& list) {
  ojson out = ojson::array();
  for (const auto& a : list) out.push_back(to_json(a));
  return out;
}

ojson to_json(const AccountDiagnosticsDto& d) {
  ojson events = ojson::array();
  for (const auto& e : d.recent_events)
    events.push_back(ojson{{"state", e.state}, {"errorCode", or_null(e.error_code)}, {"occurredAt", e.occurred_at}});
  return ojson{{"account", to_json(d.account)}, {"adapter", to_json(d.adapter)}, {"recentEvents", events}};
}

namespace AccountService {

namespace {

// The name is trimmed first, so a name of only spaces counts as zero characters and is rejected.
// The 1 to 80 range counts what count_chars returns, not bytes.
Result<std::string> checked_display_name(const std::string& raw) {
  std::string name = trim_unicode(raw);
  size_t n = count_chars(name);
  if (n < 1 || n > 80) return AppError::validation("account display name must contain 1 to 80 characters");
  return name;
}

AppError adapter_unavailable() { return AppError::transport_unavailable("the account transport adapter is unavailable"); }

}  // namespace

// Every audit event written through this helper has an empty JSON summary and names the account as
// its entity.
void insert_audit_event(Connection& c, const std::string& event_type, const std::string& account_id, int64_t now) {
  c.execute(
      "INSERT INTO audit_events(id,workspace_id,event_type,entity_type,entity_id,actor_type,occurred_at,"
      "summary_json_redacted) VALUES(?1,'local',?2,'messaging_account',?3,'local_user',?4,'{}')",
      new_uuid_v7(), event_type, account_id, now);
}

// The event state can differ from the row's state: removal records 'removed' while the row itself
// becomes 'disconnected'.
void insert_connection_event(Connection& c, const std::string& account_id, const std::string& state,
                             const std::optional<std::string>& error_code, int64_t now) {
  c.execute("INSERT INTO account_connection_events(id,account_id,state,error_code,occurred_at) VALUES(?1,?2,?3,?4,?5)",
            new_uuid_v7(), account_id, state, error_code, now);
}

// Upserts one row per account. Reactions are stored as 0 in both the insert and the update,
// whatever the adapter reports, while snapshot_json keeps the adapter's full capability JSON.
// supports_groups is filled from supports_group_messages.
void persist_capabilities(Connection& c, const std::string& account_id, const TransportCapabilities& k, int64_t now) {
  c.execute(
      "INSERT INTO account_capabilities(account_id,supports_text,supports_images,supports_video,supports_documents,"
      "supports_voice,supports_reactions,supports_groups,supports_background_receive,supports_read_actions,"
      "supports_profile_lookup,snapshot_json,updated_at) VALUES(?1,?2,?3,?4,?5,?6,0,?7,?8,?9,?10,?11,?12) "
      "ON CONFLICT(account_id) DO UPDATE SET supports_text=excluded.supports_text,"
      "supports_images=excluded.supports_images,supports_video=excluded.supports_video,"
      "supports_documents=excluded.supports_documents,supports_voice=excluded.supports_voice,"
      "supports_reactions=0,supports_groups=excluded.supports_groups,"
      "supports_background_receive=excluded.supports_background_receive,"
      "supports_read_actions=excluded.supports_read_actions,supports_profile_lookup=excluded.supports_profile_lookup,"
      "snapshot_json=excluded.snapshot_json,updated_at=excluded.updated_at",
      account_id, k.supports_text, k.supports_images, k.supports_video, k.supports_documents, k.supports_voice,
      k.supports_group_messages, k.supports_background_receive, k.supports_read_actions, k.supports_profile_lookup,
      to_json(k).dump(), now);
}

// Runs the upsert under the database lock with the current time. transition uses it after
// persist_state has committed, so it is not part of that transaction.
Result<void> persist_capabilities(AppState& state, const std::string& id, const TransportCapabilities& caps) {
  int64_t now = state.now_ms();
  return state.db.with([&](Connection& c) { persist_capabilities(c, id, caps, now); });
}

// The inner join means an account without a capability row is never listed, so account_by_id
// cannot find it either.
Result<std::vector<MessagingAccountDto>> list_accounts(AppState& state) {
  auto transports = state.transports;
  return state.db.with([&](Connection& c) {
    std::vector<MessagingAccountDto> out;
    auto st = c.prepare(
        "SELECT a.id,a.display_name,a.transport_type,a.identity_display,a.connection_state,a.last_connected_at,"
        "a.last_error_code,k.supports_text,k.supports_images,k.supports_video,k.supports_documents,k.supports_voice,"
        "k.supports_groups,k.supports_background_receive,k.supports_read_actions,k.supports_profile_lookup,"
        "m.waba_id,m.phone_number_id,m.graph_api_version "
        "FROM messaging_accounts a JOIN account_capabilities k ON k.account_id=a.id "
        "LEFT JOIN meta_cloud_accounts m ON m.account_id=a.id "
        "WHERE a.workspace_id='local' AND a.archived_at IS NULL ORDER BY a.created_at,a.id");
    while (st.step()) {
      MessagingAccountDto a;
      a.id = st.text(0);
      a.display_name = st.text(1);
      a.transport_type = st.text(2);
      a.identity_display = st.opt_text(3);
      a.connection_state = st.text(4);
      a.last_connected_at = st.opt_i64(5);
      a.last_error_code = st.opt_text(6);
      auto& k = a.capabilities;
      k.supports_text = st.boolean(7);
      k.supports_images = st.boolean(8);
      k.supports_video = st.boolean(9);
      k.supports_documents = st.boolean(10);
      k.supports_voice = st.boolean(11);
      k.supports_group_messages = st.boolean(12);
      k.supports_background_receive = st.boolean(13);
      k.supports_read_actions = st.boolean(14);
      k.supports_profile_lookup = st.boolean(15);
      // A null in column 16 means the left join found no Meta Cloud row.
      if (!st.is_null(16)) a.meta_cloud = MetaCloudAccountDto{st.text(16), st.text(17), st.text(18)};
      auto t = transports->adapter(a.transport_type);
      // adapter_available needs a registered adapter, and that adapter must also report itself
      // configured.
      a.adapter_available = t && t->is_configured();
      out.push_back(std::move(a));
    }
    return out;
  });
}

// Loads every account and filters in memory, so one lookup costs a full list. Archived accounts
// give not_found.
Result<MessagingAccountDto> account_by_id(AppState& state, const std::string& id) {
  auto all = PV_TRY(list_accounts(state));
  for (auto& a : all)
    if (a.id == id) return std::move(a);
  return AppError::not_found();
}

// A lighter lookup used by transitions and removal. It reads only id, transport and state without
// the capabilities join, so it still finds an account that has no capability row.
Result<AccountRecord> account_record(AppState& state, const std::string& id) {
  return state.db.with([&](Connection& c) -> Result<AccountRecord> {
    auto st = c.prepare(
        "SELECT id,transport_type,connection_state FROM messaging_accounts WHERE id=?1 AND archived_at IS NULL");
    st.bind(1, id);
    if (!st.step()) return AppError::not_found();
    return AccountRecord{st.text(0), st.text(1), st.text(2)};
  });
}

// Capabilities are read from the adapter before the database lock is taken. The new account starts
// in 'not_configured' with one matching connection event.
Result<MessagingAccountDto> create_account(AppState& state, const CreateMessagingAccountInput& input) {
  auto name = PV_TRY(checked_display_name(input.display_name));
  auto transport = state.transports->adapter(input.transport_type);
  if (!transport) return adapter_unavailable();
  std::string id = new_uuid_v7();
  int64_t now = state.now_ms();
  TransportCapabilities caps = transport->capabilities();
  PV_TRY_VOID(state.db.with([&](Connection& c) -> Result<void> {
    // The count and the insert share one hold of the lock, so concurrent
    // creations cannot pass the limit.
    if (c.scalar("SELECT count(*) FROM messaging_accounts WHERE workspace_id='local' AND archived_at IS NULL") >=
        kAccountLimit)
      return AppError::conflict("the local account limit has been reached");
    // The limit check runs before the transaction begins, so a rejected creation opens none.
    // Archived accounts do not count toward kAccountLimit.
    Transaction tx(c);
    c.execute(
        "INSERT INTO messaging_accounts(id,workspace_id,display_name,transport_type,connection_state,created_at,"
        "updated_at) VALUES(?1,'local',?2,?3,'not_configured',?4,?4)",
        id, name, input.transport_type, now);
    persist_capabilities(c, id, caps, now);
    c.execute("INSERT INTO account_sending_health_settings(account_id,updated_at) VALUES(?1,?2)", id, now);
    insert_connection_event(c, id, "not_configured", std::nullopt, now);
    insert_audit_event(c, "messaging_account.created", id, now);
    tx.commit();
    return {};
  }));
  // The account is read back through the joined list, so the result matches what list_accounts
  // returns.
  return account_by_id(state, id);
}

// The steps run in order: disconnect a live session, delete the adapter's stored credentials, then
// archive the row. A failure at any step returns before the archive, so the account stays listed
// and removal can be tried again.
Result<void> remove_account(AppState& state, const RemoveMessagingAccountInput& input) {
  if (input.account_id.empty() || count_chars(input.account_id) > 100)
    return AppError::validation("invalid messaging account id");
  if (!input.confirmed) return AppError::validation("account removal requires confirmation");
  auto rec = PV_TRY(account_record(state, input.account_id));
  auto transport = state.transports->adapter(rec.transport_type);
  if (rec.connection_state == "connected" || rec.connection_state == "awaiting_authentication") {
    if (!transport) return adapter_unavailable();
    PV_TRY(transport->disconnect(rec.id));
  }
  // Even an already disconnected account needs its adapter, because credential deletion goes
  // through it.
  if (!transport) return adapter_unavailable();
  PV_TRY_VOID(transport->delete_account_credentials(rec.id));
  int64_t now = state.now_ms();
  return state.db.with([&](Connection& c) -> Result<void> {
    Transaction tx(c);
    // The row is archived rather than deleted, so its events and audit history remain. The
    // archived_at condition yields not_found if another removal archived it first.
    if (c.execute("UPDATE messaging_accounts SET archived_at=?1,connection_state='disconnected',updated_at=?1 "
                  "WHERE id=?2 AND archived_at IS NULL",
                  now, rec.id) == 0)
      return AppError::not_found();
    insert_connection_event(c, rec.id, "removed", std::nullopt, now);
    insert_audit_event(c, "messaging_account.removed", rec.id, now);
    tx.commit();
    return {};
  });
}

// Start-up repair for transitions cut short after their interim state was written. Each account
// left in 'connecting' or 'reconnecting' becomes 'disconnected' with INTERRUPTED and gets a
// matching event. Returns how many accounts were reset, for example 2 when two accounts were
// mid-connect.
uint64_t recover_interrupted_states(Connection& c, int64_t now) {
  std::vector<std::string> ids;
  {
    // The select runs in its own scope, which ends before the updates to the same rows begin.
    auto st = c.prepare(
        "SELECT id FROM messaging_accounts WHERE archived_at IS NULL "
        "AND connection_state IN ('connecting','reconnecting')");
    while (st.step()) ids.push_back(st.text(0));
  }
  // When nothing needs resetting, no transaction is opened.
  if (ids.empty()) return 0;
  Transaction tx(c);
  for (const auto& id : ids) {
    c.execute(
        "UPDATE messaging_accounts SET connection_state='disconnected',last_error_code='INTERRUPTED',updated_at=?1 "
        "WHERE id=?2",
        now, id);
    insert_connection_event(c, id, "disconnected", std::string("INTERRUPTED"), now);
  }
  tx.commit();
  return ids.size();
}

}  // namespace AccountService
