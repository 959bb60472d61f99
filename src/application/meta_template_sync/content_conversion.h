#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/result.h"
#include "domain/messaging/messaging_types.h"

namespace meta_template_sync {

// A listed WhatsApp template as the local library keeps it: the body text
// and the template configuration (keys of every object in byte order).
struct RemoteContent {
  std::string body;
  nlohmann::json config;
};

// Converts a listed template's components. The existing configuration (of
// the local copy, when there is one) supplies the values mapped before:
// body parameter values, the header parameter value and button values.
Result<RemoteContent> remote_content(const MetaTemplateRemote& remote, const nlohmann::json* existing);

}  // namespace meta_template_sync
