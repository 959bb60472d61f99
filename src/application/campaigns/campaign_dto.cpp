/*
 * Serialises a campaign summary into a JSON object with camelCase keys, and a page of summaries
 * through the shared page_json envelope.
 */
#include "application/campaigns/campaign_dto.h"

#include "common/page_json.h"

namespace campaigns {

namespace {
// An absent optional becomes JSON null, so every key is always present in the output object.
template <class T>
ojson opt(const std::optional<T>& v) {
  return v ? ojson(*v) : ojson(nullptr);
}
}  // namespace

ojson to_json(const CampaignDto& c) {
  ojson o = ojson::object();
  o["id"] = c.id;
  o["accountId"] = c.account_id;
  o["accountName"] = c.account_name;
  o["lastErrorCode"] = opt(c.last_error_code);
  o["name"] = c.name;
  o["status"] = c.status;
  o["messageBody"] = c.message_body;
  o["sourceType"] = opt(c.source_type);
  o["scheduledAt"] = opt(c.scheduled_at);
  o["totalRecipients"] = c.total_recipients;
  o["accepted"] = c.accepted;
  o["failed"] = c.failed;
  o["excluded"] = c.excluded;
  o["variantMode"] = c.variant_mode;
  o["variantCount"] = c.variant_count;
  o["jobId"] = opt(c.job_id);
  o["createdAt"] = c.created_at;
  o["updatedAt"] = c.updated_at;
  // The recurrence is written by the campaign records' writer, with monthDay null when it is
  // unset.
  o["recurrence"] = to_json(c.recurrence);
  o["nextRestartAt"] = opt(c.next_restart_at);
  o["currentRunNumber"] = c.current_run_number;
  return o;
}

ojson to_json(const CampaignPage& p) { return page_json(p); }

}  // namespace campaigns
