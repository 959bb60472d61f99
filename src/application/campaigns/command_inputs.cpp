/*
 * Turns the JSON arguments of the campaign commands into their input records. Each reader hands
 * the value to a StructReader, reads every member, then asks finish() for the first problem. `out`
 * is assigned only when there is none, so a failed read leaves the caller's record as it was. The
 * finalisation reader also reads the draft's keys from the same object, after its own two.
 */
#include "application/campaigns/command_inputs.h"

namespace campaigns {

// page and pageSize must be present and must be integers within i64. accountId may be left out or
// given as null, and both give none.
std::optional<ReadError> read_campaign_query(const ojson& v, CampaignQuery& out) {
  StructReader r(v, "CampaignQuery", {"page", "pageSize", "accountId"});
  CampaignQuery q;
  q.page = r.i64("page");
  q.page_size = r.i64("pageSize");
  q.account_id = r.opt_str("accountId");
  // All members are read before finish(), so the error returned is the earliest by key position,
  // not the first one met in this code.
  if (auto e = r.finish()) return e;
  out = std::move(q);
  return std::nullopt;
}

std::optional<ReadError> read_campaign_id_input(const ojson& v, CampaignIdInput& out) {
  StructReader r(v, "CampaignIdInput", {"campaignId"});
  CampaignIdInput x;
  x.campaign_id = r.str("campaignId");
  if (auto e = r.finish()) return e;
  out = std::move(x);
  return std::nullopt;
}

std::optional<ReadError> read_delete_campaign_input(const ojson& v, DeleteCampaignInput& out) {
  StructReader r(v, "DeleteCampaignInput", {"campaignId", "confirmed"});
  DeleteCampaignInput x;
  x.campaign_id = r.str("campaignId");
  x.confirmed = r.boolean("confirmed");
  if (auto e = r.finish()) return e;
  out = std::move(x);
  return std::nullopt;
}

std::optional<ReadError> read_clone_campaign_input(const ojson& v, CloneCampaignInput& out) {
  StructReader r(v, "CloneCampaignInput", {"campaignId", "name"});
  CloneCampaignInput x;
  x.campaign_id = r.str("campaignId");
  x.name = r.str("name");
  if (auto e = r.finish()) return e;
  out = std::move(x);
  return std::nullopt;
}

std::optional<ReadError> read_campaign_control_input(const ojson& v, CampaignControlInput& out) {
  StructReader r(v, "CampaignControlInput", {"campaignId", "action", "confirmed"});
  CampaignControlInput x;
  x.campaign_id = r.str("campaignId");
  x.action = r.str("action");
  // When left out, confirmed is false. An explicit null is still a type error, because only the
  // Optional kinds take null as none.
  x.confirmed = r.bool_or("confirmed", false);
  if (auto e = r.finish()) return e;
  out = std::move(x);
  return std::nullopt;
}

std::optional<ReadError> read_remove_campaign_recipient_input(const ojson& v, RemoveCampaignRecipientInput& out) {
  StructReader r(v, "RemoveCampaignRecipientInput", {"campaignId", "recipientId"});
  RemoveCampaignRecipientInput x;
  x.campaign_id = r.str("campaignId");
  x.recipient_id = r.str("recipientId");
  if (auto e = r.finish()) return e;
  out = std::move(x);
  return std::nullopt;
}

std::optional<ReadError> read_finalize_campaign_input(const ojson& v, FinalizeCampaignInput& out) {
  // Only an object can hold the draft's keys beside the two of its own.
  if (!v.is_object()) return ReadError{invalid_type(v, "struct FinalizeCampaignInput")};
  StructReader r(v, "FinalizeCampaignInput", {"scheduledAt", "safetyAcknowledged"});
  FinalizeCampaignInput x;
  x.scheduled_at = r.opt_i64_or_none("scheduledAt");
  x.safety_acknowledged = r.boolean("safetyAcknowledged");
  if (auto e = r.finish()) return e;
  if (auto e = read_campaign_draft_flattened(v, x.draft)) return e;
  out = std::move(x);
  return std::nullopt;
}

}  // namespace campaigns
