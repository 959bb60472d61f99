#pragma once
#include <filesystem>

#include "application/core/app_state.h"
#include "application/templates/template_types.h"
#include "common/result.h"

namespace templates {

// The extensions the attachment dialog offers (19, lower case).
const std::vector<std::string>& attachment_extensions();

// Copies a file the user chose into the managed attachments root under
// "templates/<uuid>.<ext>" and registers it. Any failure after the copy began
// leaves neither the ".part" file nor the target behind.
Result<ReusableAttachmentDto> import_attachment_file(AppState& state, const std::filesystem::path& chosen);

}  // namespace templates
