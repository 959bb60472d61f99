/*
 * Keeps the local workspace's single row of account context: the active messaging account and
 * whether the inbox is scoped to it or to all accounts. get reads that row, repairs it against the
 * unarchived local accounts, and writes it back only when the repair changed something. save
 * validates its input and writes the row together with an audit event in one transaction.
 */
#include "application/account_context/account_context_service.h"

#include "common/strict_json.h"
#include "common/unicode_text.h"
#include "common/uuid.h"

using ojson = nlohmann::ordered_json;

ojson to_json(const AccountContextDto& d) {
  return ojson{{"activeAccountId", or_null(d.active_account_id)}, {"accountScope", d.account_scope}};
}

namespace AccountContextService {

namespace {

// Checks for an unarchived account of the local workspace; both get and save use it to reject an
// id that no longer names such an account.
bool is_active_account(Connection& c, const std::string& id) {
  return c.scalar("SELECT EXISTS(SELECT 1 FROM messaging_accounts WHERE id=?1 AND workspace_id='local' "
                  "AND archived_at IS NULL)",
                  id) != 0;
}

void write_context(Connection& c, const std::optional<std::string>& active, const std::string& scope, int64_t now) {
  c.execute(
      "INSERT INTO workspace_account_context(workspace_id,active_account_id,inbox_scope,updated_at) "
      "VALUES('local',?1,?2,?3) ON CONFLICT(workspace_id) DO UPDATE SET active_account_id=excluded.active_account_id,"
      "inbox_scope=excluded.inbox_scope,updated_at=excluded.updated_at",
      active, scope, now);
}

}  // namespace

Result<AccountContextDto> get(AppState& state) {
  int64_t now = state.now_ms();
  return state.db.with([&](Connection& c) {
    bool has_row = false;
    std::optional<std::string> stored_active;
    std::string stored_scope;
    {
      auto st = c.prepare("SELECT active_account_id,inbox_scope FROM workspace_account_context WHERE workspace_id='local'");
      if (st.step()) {
        has_row = true;
        stored_active = st.opt_text(0);
        stored_scope = st.text(1);
      }
    }
    // This is the fallback active account: the oldest unarchived local account, with id breaking
    // ties between equal created_at values. It is empty when none exist.
    auto first = c.scalar_text(
        "SELECT id FROM messaging_accounts WHERE workspace_id='local' AND archived_at IS NULL "
        "ORDER BY created_at,id LIMIT 1");
    std::optional<std::string> active;
    if (has_row && stored_active && is_active_account(c, *stored_active))
      active = stored_active;
    else
      active = first;
    // With no account the scope is forced to 'all'. A first read with no row defaults to 'active'.
    // Otherwise an unknown stored value, such as 'mine', becomes 'active'.
    std::string scope;
    if (!active)
      scope = "all";
    else if (!has_row)
      scope = "active";
    else
      scope = stored_scope == "active" || stored_scope == "all" ? stored_scope : "active";
    // Writes only when the resolved pair differs from the row, so repeated gets on a consistent
    // row issue no write.
    if (!has_row || stored_active != active || stored_scope != scope) write_context(c, active, scope, now);
    return AccountContextDto{active, scope};
  });
}

Result<AccountContextDto> save(AppState& state, const SaveAccountContextInput& input) {
  if (input.account_scope != "active" && input.account_scope != "all")
    return AppError::validation("invalid account scope");
  std::optional<std::string> active;
  if (input.active_account_id) {
    std::string t = trim_unicode(*input.active_account_id);
    if (!t.empty()) active = t;
  }
  int64_t now = state.now_ms();
  return state.db.with([&](Connection& c) -> Result<AccountContextDto> {
    bool any = c.scalar("SELECT EXISTS(SELECT 1 FROM messaging_accounts WHERE workspace_id='local' "
                        "AND archived_at IS NULL)") != 0;
    // An empty selection is accepted only while no unarchived local account exists.
    if (any && !active) return AppError::validation("an active account is required");
    if (active && !is_active_account(c, *active)) return AppError::not_found();
    // The context row and its audit event commit together; the audit summary records the scope but
    // not the account id.
    Transaction tx(c);
    write_context(c, active, input.account_scope, now);
    c.execute(
        "INSERT INTO audit_events(id,workspace_id,event_type,entity_type,entity_id,actor_type,occurred_at,"
        "summary_json_redacted) VALUES(?1,'local','account_context.changed','workspace','local','local_user',?2,?3)",
        new_uuid_v7(), now, ojson{{"accountScope", input.account_scope}}.dump());
    tx.commit();
    return AccountContextDto{active, input.account_scope};
  });
}

}  // namespace AccountContextService
