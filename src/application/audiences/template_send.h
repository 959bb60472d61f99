#pragma once
#include <optional>
#include <string>
#include <vector>

#include "application/campaigns/campaign_records.h"
#include "common/result.h"
#include "domain/messaging/messaging_types.h"

// The per-recipient parts of a WhatsApp template message, filled from the
// recipient's own variables. Pure: no database, no clock, no I/O.
namespace campaigns {

struct PreparedTemplateSend {
  std::optional<CampaignTemplateHeader> header;
  std::vector<CampaignTemplateParameter> body_parameters;
  std::vector<CampaignTemplateButton> buttons;
};

// `variables_json` is the recipient's stored `resolved_variables_json`: one
// JSON object of texts (anything else is an Internal error). Every value the
// template needs must be present: a missing one is a Validation error.
Result<PreparedTemplateSend> prepare_template_send(const MetaTemplateConfig& config, const std::string& body,
                                                   const std::string& variables_json);

}  // namespace campaigns
