#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "application/campaigns/campaign_records.h"
#include "application/campaigns/struct_reader.h"

// The small argument records of the campaign commands. The readers check only
// the JSON shape and types; ranges, confirmations and names are the
// operations' own checks.
namespace campaigns {

struct CampaignQuery {
  int64_t page = 1;
  int64_t page_size = 25;
  std::optional<std::string> account_id;
};

struct CampaignIdInput {
  std::string campaign_id;
};

struct DeleteCampaignInput {
  std::string campaign_id;
  bool confirmed = false;
};

struct CloneCampaignInput {
  std::string campaign_id;
  std::string name;
};

struct CampaignControlInput {
  std::string campaign_id;
  std::string action;  // pause, resume, cancel, restart (checked by the control operation)
  bool confirmed = false;
};

struct RemoveCampaignRecipientInput {
  std::string campaign_id;
  std::string recipient_id;
};

// The finalisation input: its own two keys beside the fifteen draft keys, all
// at the top level of one object.
struct FinalizeCampaignInput {
  std::optional<int64_t> scheduled_at;
  bool safety_acknowledged = false;
  CampaignDraftInput draft;
};

std::optional<ReadError> read_campaign_query(const ojson& v, CampaignQuery& out);
std::optional<ReadError> read_campaign_id_input(const ojson& v, CampaignIdInput& out);
std::optional<ReadError> read_delete_campaign_input(const ojson& v, DeleteCampaignInput& out);
std::optional<ReadError> read_clone_campaign_input(const ojson& v, CloneCampaignInput& out);
std::optional<ReadError> read_campaign_control_input(const ojson& v, CampaignControlInput& out);
std::optional<ReadError> read_remove_campaign_recipient_input(const ojson& v, RemoveCampaignRecipientInput& out);
std::optional<ReadError> read_finalize_campaign_input(const ojson& v, FinalizeCampaignInput& out);

}  // namespace campaigns
