#pragma once
#include "application/updates/update_config.h"
#include "application/updates/update_records.h"
#include "common/result.h"

// One GET to the update service with the limits of the check (total time-out,
// at most two trusted redirects, size cap, JSON content type) and the strict
// reading of its reply. Never called with the connection mutex held.
Result<UpdateApiResponse> request_update(const UpdateConfig& cfg);

// The consistency rules of a reply; gives it back unchanged.
Result<UpdateApiResponse> validate_response(const UpdateConfig& cfg, UpdateApiResponse reply);
