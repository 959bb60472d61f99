#pragma once
#include <optional>
#include <string>

#include "application/core/app_state.h"
#include "application/consent/consent_dto.h"
#include "common/result.h"

// Consent history, the suppression list, the workspace's unknown-consent
// policy and the consent dashboard. Every operation takes the connection lock
// itself; none may be called while the caller holds it.
namespace ConsentService {

Result<ConsentRecordDto> record_consent(AppState& state, RecordConsentInput input);
Result<ConsentRecordDto> get_consent_record(AppState& state, const std::string& id);

Result<SuppressionEntryDto> suppress_destination(AppState& state, SuppressDestinationInput input);
Result<SuppressionEntryDto> reverse_suppression(AppState& state, ReverseSuppressionInput input);
Result<SuppressionEntryDto> get_suppression(AppState& state, const std::string& id);

Result<ConsentSettingsDto> save_settings(AppState& state, const SaveConsentSettingsInput& input);
Result<ConsentDashboardDto> dashboard(AppState& state, const ConsentDashboardQuery& query);

}  // namespace ConsentService
