#include "application/delivery/template_parts.h"

#include "application/campaigns/campaign_records.h"

namespace delivery {

struct TemplatePlan::Config {
  campaigns::MetaTemplateConfig value = campaigns::MetaTemplateConfig::defaults();
};

Result<TemplatePlan> TemplatePlan::for_campaign(const std::string& delivery_mode, const std::string& config_json) {
  TemplatePlan plan;
  auto config = std::make_shared<Config>();
  if (delivery_mode == "meta_template") {
    if (auto e = campaigns::read_meta_template_config_text(config_json, config->value))
      return AppError::validation(e->message);
  }
  plan.config_ = std::move(config);
  return plan;
}

Result<TemplateParts> TemplatePlan::prepare(const std::string&, const std::string&) const { return TemplateParts{}; }

}  // namespace delivery
