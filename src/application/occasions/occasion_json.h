#pragma once
#include "application/occasions/occasion_types.h"
#include "common/strict_json.h"

// The occasion records as the interface reads them, keys in their fixed order.
namespace occasions {
ojson to_json(const OccasionAudienceInput& a);
ojson to_json(const OccasionScheduleInput& s);
ojson to_json(const SaveOccasionInput& in);
ojson to_json(const OccasionDto& d);
ojson to_json(const OccasionOccurrenceDto& o);
ojson to_json(const OccasionPage& p);
ojson to_json(const OccasionRunPage& p);
ojson to_json(const OccasionPreviewDto& p);
ojson to_json(const OccasionUpcomingPage& p);
}  // namespace occasions
