#pragma once
#include "common/result.h"
#include "common/strict_json.h"

// The WhatsApp configuration every message template carries, as the template
// service sees it: the default a new template receives and a light structural
// check (campaign authoring validates a campaign's configuration more fully).
namespace templates {

// {"parameterFormat":"named","bodyParameters":[],"header":{"type":"none",
// "text":"","latitude":"","longitude":"","locationName":"","locationAddress":""},
// "footer":"","buttons":[]}, members in that order.
ojson default_meta_template_config();

// ok, or VALIDATION_ERROR "invalid Meta template buttons" (buttons missing or
// not an array) / "invalid Meta template component configuration".
Result<void> validate_meta_template_config(const ojson& config);

// An absolute http or https address with a host and without "{{".
bool is_valid_static_website_url(const std::string& value);

}  // namespace templates
