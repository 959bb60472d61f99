#pragma once
#include <string>

#include "application/campaign_reports/report_types.h"
#include "application/core/app_state.h"
#include "common/result.h"

// Reports over a campaign's recipient snapshot, attempts and run history.
// Read-only; each call takes read connections of its own, so the caller must
// not hold one.
namespace CampaignService {

// Header figures of one campaign (existing, in the workspace, not archived).
Result<CampaignReportSummary> report_summary(AppState& state, const std::string& campaign_id);
// The summary, one page of recipients (failed, ambiguous, pending, then the
// rest; by name, then id) and the latest 24 runs.
Result<CampaignReportDetail> get_report(AppState& state, CampaignReportDetailQuery query);
// Campaigns that have left the draft and scheduled states, latest change first.
Result<CampaignReportPage> list_reports(AppState& state, const CampaignReportQuery& query);

}  // namespace CampaignService

namespace VariantService {
// Per-variant figures of a campaign and one page of its recipients with a variant.
Result<CampaignVariantReportDto> report(AppState& state, const VariantReportQuery& query);
}  // namespace VariantService
