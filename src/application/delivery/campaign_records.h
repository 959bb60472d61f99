#pragma once
// Rows that every delivery operation writes beside its change: the campaign's
// own event log and the audit trail. Both run on a connection the caller holds,
// inside the caller's transaction; SQLite failures are thrown as DbError.
#include <cstdint>
#include <string>

#include "infrastructure/database/sqlite.h"

namespace delivery {

// A campaign_events row; `summary_json` must be a JSON object's text.
void insert_campaign_event(Connection& c, const std::string& campaign_id, const std::string& event_type,
                           const std::string& summary_json, int64_t at);

// The user's change to a campaign in the audit log (entity "campaign", summary {}).
void audit_campaign(Connection& c, const std::string& event_type, const std::string& campaign_id, int64_t at);

}  // namespace delivery
