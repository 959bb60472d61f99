/*
 * Declares the start-up snapshot types and their JSON form. bootstrap fills an AppSnapshot from
 * the recovery report, the account sources and database counts, and to_json serializes it.
 */
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "application/core/app_state.h"
#include "application/recovery/recovery_report.h"
#include "application/service/preferences.h"

struct AttentionCounts {
  int64_t contacts = 0, active_campaigns = 0, recent_failures = 0;
};

// Describes the active account. id stays empty when no listed account matches the context.
struct AccountSummary {
  std::optional<std::string> id;
  std::string display_name;
  std::optional<std::string> identity_display;
  std::string connection_state = "not_configured";
  std::string transport_type;
  bool supports_text = false;
};

// account_context and accounts hold the JSON exactly as the sources returned it.
struct AppSnapshot {
  std::string workspace_name;
  Preferences preferences;
  AttentionCounts counts;
  AccountSummary account;
  nlohmann::ordered_json account_context;
  nlohmann::ordered_json accounts;
  DatabaseHealth database;
  recovery::RecoveryReportDto recovery;
};

nlohmann::ordered_json to_json(const AppSnapshot& s);
// The fixed platform capabilities of this desktop build.
nlohmann::ordered_json platform_capabilities_json();

namespace ApplicationService {
// Fails when no recovery report exists yet.
Result<AppSnapshot> bootstrap(AppState& state);
}
