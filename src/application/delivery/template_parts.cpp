/*
 * Reads a campaign's template configuration once into a TemplatePlan and, for each recipient,
 * turns it into TemplateParts through campaigns::prepare_template_send.
 */
#include "application/delivery/template_parts.h"

#include "application/audiences/template_send.h"
#include "application/campaigns/campaign_records.h"

namespace delivery {

// Starts from the defaults, so a campaign in any mode other than "meta_template" carries the
// default configuration.
struct TemplatePlan::Config {
  campaigns::MetaTemplateConfig value = campaigns::MetaTemplateConfig::defaults();
};

Result<TemplatePlan> TemplatePlan::for_campaign(const std::string& delivery_mode, const std::string& config_json) {
  TemplatePlan plan;
  // Held through a shared pointer, so copies of the plan share one read configuration.
  auto config = std::make_shared<Config>();
  if (delivery_mode == "meta_template") {
    if (auto e = campaigns::read_meta_template_config_text(config_json, config->value))
      return AppError::validation(e->message);
  }
  plan.config_ = std::move(config);
  return plan;
}

Result<TemplateParts> TemplatePlan::prepare(const std::string& message_body, const std::string& variables_json) const {
  // A failure to prepare the parts is returned as that error.
  auto prepared = PV_TRY(campaigns::prepare_template_send(config_->value, message_body, variables_json));
  return TemplateParts{std::move(prepared.header), std::move(prepared.body_parameters), std::move(prepared.buttons)};
}

}  // namespace delivery
