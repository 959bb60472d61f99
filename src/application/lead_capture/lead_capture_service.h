#pragma once
#include <vector>

#include "application/core/app_state.h"
#include "application/lead_capture/lead_capture_types.h"
#include "common/result.h"

// The list of lead sources: where contacts came from. The two built-in
// sources keep their names and are never archived.
struct LeadCaptureService {
  AppState& state;

  Result<std::vector<LeadSourceDto>> list_sources(bool include_archived);
  Result<LeadSourceDto> save_source(const SaveLeadSourceInput& input);
  Result<void> archive_source(const LeadSourceActionInput& input);
  Result<LeadSourceDto> source_by_id(const std::string& id);
};
