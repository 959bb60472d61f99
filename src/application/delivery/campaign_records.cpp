/*
 * Writes the side rows of a delivery change on the caller's connection and opens no transaction of
 * its own, so the rows commit or roll back with that change.
 */
#include "application/delivery/campaign_records.h"

#include "application/audit/audit_writer.h"
#include "common/uuid.h"

namespace delivery {

void insert_campaign_event(Connection& c, const std::string& campaign_id, const std::string& event_type,
                           const std::string& summary_json, int64_t at) {
  // The row id is made here, while occurred_at comes from the caller, so the event carries the
  // time of the change it records.
  c.execute_cached("INSERT INTO campaign_events(id,campaign_id,event_type,summary_json,occurred_at) "
                   "VALUES(?1,?2,?3,?4,?5)",
                   new_uuid_v7(), campaign_id, event_type, summary_json, at);
}

void audit_campaign(Connection& c, const std::string& event_type, const std::string& campaign_id, int64_t at) {
  AuditEvent e;
  e.event_type = event_type;
  e.entity_type = "campaign";
  e.entity_id = campaign_id;
  e.occurred_at = at;
  write_audit(c, e);
}

}  // namespace delivery
