#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/campaigns/campaign_records.h"
#include "common/result.h"

// The rules a WhatsApp template campaign must meet before it is saved,
// previewed or finalised. Pure functions: every failure is a Validation error
// with its fixed message; the first failing rule wins.
namespace campaigns {

Result<void> validate_campaign_template_name(std::string_view name);
Result<void> validate_campaign_template_language(std::string_view code);
// The template configuration together with the draft's body and attachment.
Result<void> validate_meta_template_config(const CampaignDraftInput& draft);

// The keys of the {{...}} placeholders of a text, in order, repeats kept.
Result<std::vector<std::string>> meta_placeholder_keys(std::string_view text);
// The same scan for campaign variables ({{field_name}}): keys lower-cased.
Result<std::vector<std::string>> template_parameter_keys(std::string_view text);

Result<void> validate_template_mapping(const MetaTemplateParameterMapping& mapping, std::string_view format);
bool meta_button_combination_is_valid(const std::vector<MetaTemplateButtonConfig>& buttons);
// "static", "dynamic", or none for an explicit urlType outside the two.
std::optional<std::string> meta_button_url_type(const MetaTemplateButtonConfig& button);
// A button that carries a value with every message.
bool is_runtime_template_button(const MetaTemplateButtonConfig& button);
bool looks_like_absolute_website_url(std::string_view text);
bool is_valid_static_website_url(std::string_view text);
bool valid_flow_action_data(std::string_view text);

// A trimmed key read as an unsigned 64-bit decimal number (optional leading
// "+", leading zeros allowed); none when it is not one or overflows.
std::optional<uint64_t> parse_unsigned_key(std::string_view key);

}  // namespace campaigns
