/*
 * Assembles the start-up snapshot: the latest recovery report, the account list and account
 * context, the workspace name, the preferences, three attention counts, and a summary of the
 * active account. Accounts and context come from callbacks in state.snapshot_sources when they are
 * set. Otherwise the snapshot falls back to an empty list and to the stored context row. to_json
 * flattens the snapshot with the fixed platform capabilities and the nested recovery and database
 * JSON.
 */
#include "application/service/start_snapshot.h"

#include "application/campaigns/hidden_campaigns.h"
#include "common/strict_json.h"

#include "application/recovery/recovery_service.h"

using ojson = nlohmann::ordered_json;

namespace {

// One day in milliseconds, used as the recent-failure window.
constexpr int64_t kDayMs = 86'400'000;


// The stored context when the accounts subsystem has not registered its own.
ojson stored_account_context(Connection& c) {
  // With no context row, the active account is null and the scope is "all".
  auto st = c.prepare("SELECT active_account_id,inbox_scope FROM workspace_account_context WHERE workspace_id='local'");
  if (!st.step()) return ojson{{"activeAccountId", nullptr}, {"accountScope", "all"}};
  return ojson{{"activeAccountId", or_null(st.opt_text(0))}, {"accountScope", st.text(1)}};
}

// Gives nullopt for a missing key or any non-string value, including JSON null.
std::optional<std::string> json_text(const ojson& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// Fixed values, not probed at runtime.
ojson platform_capabilities_json() {
  return ojson{{"systemTray", true},        {"launchAtStartup", true},
               {"backgroundLongRunningJobs", true}, {"localNotifications", true},
               {"fileSystemExport", true},  {"shareSheet", false},
               {"biometricAuth", false},    {"messagingTransportReceiveBackground", false},
               {"windowCloseBehavior", true}};
}

ojson to_json(const AppSnapshot& s) {
  const AccountSummary& a = s.account;
  return ojson{{"workspaceName", s.workspace_name},
               {"preferences", to_json(s.preferences)},
               {"counts",
                ojson{{"contacts", s.counts.contacts},
                      {"activeCampaigns", s.counts.active_campaigns},
                      {"recentFailures", s.counts.recent_failures}}},
               {"account",
                ojson{{"id", or_null(a.id)},
                      {"displayName", a.display_name},
                      {"identityDisplay", or_null(a.identity_display)},
                      {"connectionState", a.connection_state},
                      {"transportType", a.transport_type},
                      {"supportsText", a.supports_text}}},
               {"accountContext", s.account_context},
               {"accounts", s.accounts},
               {"platform", platform_capabilities_json()},
               {"database", to_json(s.database)},
               {"recovery", recovery::to_json(s.recovery)}};
}

namespace ApplicationService {

Result<AppSnapshot> bootstrap(AppState& state) {
  AppSnapshot snap;
  auto latest = PV_TRY(recovery::RecoveryService::latest(state));
  // Start-up fails without an integrity report, before any other source is read.
  if (!latest) return AppError::internal("startup integrity report is unavailable");
  snap.recovery = std::move(*latest);
  snap.database = snap.recovery.database;

  const StartSnapshotSources& src = state.snapshot_sources;
  // Without a registered list source, accounts is an empty array.
  snap.accounts = src.list_accounts ? PV_TRY(src.list_accounts(state)) : ojson::array();
  if (src.account_context)
    snap.account_context = PV_TRY(src.account_context(state));
  else
    snap.account_context = PV_TRY(state.db.read([](Connection& c) { return stored_account_context(c); }));

  PV_TRY_VOID(state.db.read([&](Connection& c) {
    // A missing workspace row gives an empty name.
    snap.workspace_name = c.scalar_text("SELECT name FROM workspaces WHERE id = 'local'").value_or("");
    snap.preferences = read_preferences(c);
    int64_t now = state.now_ms();
    snap.counts.contacts =
        c.scalar("SELECT count(*) FROM contacts WHERE archived_at IS NULL AND deleted_at IS NULL");
    snap.counts.active_campaigns = c.scalar(
        "SELECT count(*) FROM campaigns WHERE archived_at IS NULL AND status IN ('scheduled','running','paused')");
    // Failed recipients sent within the last 24 hours, excluding hidden campaigns. A NULL sent_at
    // becomes 0, so it only counts when now is less than a day after the epoch.
    snap.counts.recent_failures = c.scalar(
        std::string("SELECT count(*) FROM campaign_recipients WHERE status='failed' AND coalesce(sent_at,0)>=?1 "
                    "AND campaign_id NOT IN ") +
            campaigns::kHiddenCampaignIds,
        now - kDayMs);
  }));

  // Set before the account match. A matching account then overwrites it with its own
  // transportType, or with an empty string if that is absent.
  snap.account.transport_type = src.default_transport_type ? src.default_transport_type() : "unconfigured";
  auto active = json_text(snap.account_context, "activeAccountId");
  // The summary is filled only when an account's id equals the active id. Otherwise id stays empty
  // and connection_state keeps "not_configured".
  if (active && snap.accounts.is_array()) {
    for (const auto& acc : snap.accounts) {
      if (json_text(acc, "id") != active) continue;
      snap.account.id = active;
      snap.account.display_name = json_text(acc, "displayName").value_or("");
      snap.account.identity_display = json_text(acc, "identityDisplay");
      snap.account.connection_state = json_text(acc, "connectionState").value_or("");
      snap.account.transport_type = json_text(acc, "transportType").value_or("");
      auto caps = acc.find("capabilities");
      // supports_text is true only when capabilities is an object whose supportsText is true.
      snap.account.supports_text = caps != acc.end() && caps->is_object() && caps->value("supportsText", false);
      break;
    }
  }
  return snap;
}

}  // namespace ApplicationService
