#include "application/delivery/template_parts.h"

#include "common/strict_json.h"

namespace delivery {

struct TemplatePlan::Config {
  ojson value = ojson::object();
};

Result<TemplatePlan> TemplatePlan::for_campaign(const std::string& delivery_mode, const std::string& config_json) {
  TemplatePlan plan;
  auto config = std::make_shared<Config>();
  if (delivery_mode == "meta_template") {
    std::string why;
    auto parsed = parse_strict(config_json, &why);
    if (!parsed || !parsed->is_object()) return AppError::validation("the Meta template configuration is invalid");
    config->value = *parsed;
  }
  plan.config_ = std::move(config);
  return plan;
}

Result<TemplateParts> TemplatePlan::prepare(const std::string&, const std::string&) const { return TemplateParts{}; }

}  // namespace delivery
