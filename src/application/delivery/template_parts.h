#pragma once
// The WhatsApp template parts of each send: the campaign's configuration is
// read once per execution, then filled per recipient from its own variables.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "domain/messaging/messaging_types.h"

namespace delivery {

struct TemplateParts {
  std::optional<CampaignTemplateHeader> header;
  std::vector<CampaignTemplateParameter> body_parameters;
  std::vector<CampaignTemplateButton> buttons;
};

class TemplatePlan {
 public:
  // The configuration of a "meta_template" campaign, or the empty one for any
  // other delivery mode. Fails when the stored configuration does not read.
  static Result<TemplatePlan> for_campaign(const std::string& delivery_mode, const std::string& config_json);
  Result<TemplateParts> prepare(const std::string& message_body, const std::string& variables_json) const;

 private:
  struct Config;
  std::shared_ptr<const Config> config_;
};

}  // namespace delivery
