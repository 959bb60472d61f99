#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "application/campaigns/struct_reader.h"
#include "common/strict_json.h"

// The campaign draft and the records nested in it, with their JSON readers and
// writers. Pure values: no database, no clock. Writers put every member in
// declaration order (the order of the array form); texts are kept exactly as
// read (the draft validation trims and checks them, not the readers).
namespace campaigns {

// ---- WhatsApp template configuration ---------------------------------------

struct MetaTemplateParameterMapping {
  std::string key;    // "1", "2" ... (numbered) or a lower-case name (named)
  std::string value;  // may hold {{campaign_variables}}
  bool operator==(const MetaTemplateParameterMapping&) const = default;
};

struct MetaTemplateHeaderConfig {
  std::string type = "none";  // none, text, image, video, document, location
  std::string text;
  std::optional<MetaTemplateParameterMapping> parameter;
  std::string latitude;  // texts: they may hold campaign variables
  std::string longitude;
  std::string location_name;
  std::string location_address;
  bool operator==(const MetaTemplateHeaderConfig&) const = default;
};

struct MetaTemplateButtonConfig {
  std::string type;
  std::string text;
  std::string value;
  std::optional<std::string> url_type;  // "static" / "dynamic"; absent: inferred from value
  std::optional<uint32_t> ttl_minutes;
  std::string flow_action_data;  // a JSON object as text; blank counts as {}
  bool operator==(const MetaTemplateButtonConfig&) const = default;
};

struct MetaTemplateConfig {
  std::string parameter_format = "numbered";
  std::vector<MetaTemplateParameterMapping> body_parameters;
  MetaTemplateHeaderConfig header;
  std::string footer;
  std::vector<MetaTemplateButtonConfig> buttons;

  static MetaTemplateConfig defaults() { return {}; }
  MetaTemplateConfig clone() const { return *this; }
  bool operator==(const MetaTemplateConfig&) const = default;
};

// ---- recipient source --------------------------------------------------------

struct PastedRecipientInput {
  std::string destination;
  std::string display_name;
  std::map<std::string, std::string> variables;
  bool operator==(const PastedRecipientInput&) const = default;
};

struct CampaignFilters {
  std::optional<std::string> consent_state;
  std::vector<std::string> consent_states;
  std::vector<std::string> lead_source_ids;
  std::vector<std::string> tag_ids;
  std::optional<std::string> preferred_language;
  std::optional<std::string> country_calling_code;
  std::optional<std::string> customer_type;
  bool operator==(const CampaignFilters&) const = default;
};

struct CampaignSourceInput {
  std::string source_type;
  std::optional<std::string> entity_id;
  std::vector<std::string> contact_ids;
  std::vector<PastedRecipientInput> pasted_recipients;
  CampaignFilters filters;
  bool operator==(const CampaignSourceInput&) const = default;
};

// ---- variants, recurrence, the draft ------------------------------------------

struct CampaignVariantInput {
  std::string id;
  std::string name;
  std::string body;
  int64_t allocation = 0;
  std::optional<std::string> segment_id;
  bool operator==(const CampaignVariantInput&) const = default;
};

struct CampaignRecurrenceInput {
  bool enabled = false;
  int64_t interval = 1;
  std::string unit = "day";
  std::optional<uint32_t> month_day;
  bool operator==(const CampaignRecurrenceInput&) const = default;
};

inline const char* default_delivery_mode() { return "meta_template"; }

struct CampaignDraftInput {
  std::optional<std::string> id;
  std::string account_id;
  std::string name;
  std::string message_body;
  std::string delivery_mode = default_delivery_mode();
  std::optional<std::string> meta_template_name;
  std::optional<std::string> meta_template_language;
  MetaTemplateConfig meta_template_config;
  std::string unknown_consent_policy;
  std::string missing_value_behavior;
  std::optional<std::string> attachment_id;
  std::string variant_mode;
  std::vector<CampaignVariantInput> variants;
  CampaignSourceInput source;
  CampaignRecurrenceInput recurrence;
  bool operator==(const CampaignDraftInput&) const = default;
};

// ---- readers: a parsed JSON value -> the record, or the reader's message ------
std::optional<ReadError> read_meta_template_config(const ojson& v, MetaTemplateConfig& out);
std::optional<ReadError> read_parameter_mapping(const ojson& v, MetaTemplateParameterMapping& out);
std::optional<ReadError> read_header_config(const ojson& v, MetaTemplateHeaderConfig& out);
std::optional<ReadError> read_button_config(const ojson& v, MetaTemplateButtonConfig& out);
std::optional<ReadError> read_pasted_recipient(const ojson& v, PastedRecipientInput& out);
std::optional<ReadError> read_campaign_filters(const ojson& v, CampaignFilters& out);
std::optional<ReadError> read_campaign_source(const ojson& v, CampaignSourceInput& out);
std::optional<ReadError> read_campaign_variant(const ojson& v, CampaignVariantInput& out);
std::optional<ReadError> read_campaign_recurrence(const ojson& v, CampaignRecurrenceInput& out);
std::optional<ReadError> read_campaign_draft(const ojson& v, CampaignDraftInput& out);
// The fifteen draft keys read from a parent object that holds them beside its
// own (the finalisation input); the parent's own keys are simply not members.
std::optional<ReadError> read_campaign_draft_flattened(const ojson& parent, CampaignDraftInput& out);

// Readers of stored JSON text (one value, white space around it only).
std::optional<ReadError> read_meta_template_config_text(const std::string& text, MetaTemplateConfig& out);
std::optional<ReadError> read_campaign_source_text(const std::string& text, CampaignSourceInput& out);

// ---- writers: compact JSON, every member in declaration order -----------------
ojson to_json(const MetaTemplateParameterMapping& m);
ojson to_json(const MetaTemplateHeaderConfig& h);
ojson to_json(const MetaTemplateButtonConfig& b);
ojson to_json(const MetaTemplateConfig& c);
ojson to_json(const PastedRecipientInput& p);
ojson to_json(const CampaignFilters& f);
ojson to_json(const CampaignSourceInput& s);
ojson to_json(const CampaignVariantInput& v);
ojson to_json(const CampaignRecurrenceInput& r);
ojson to_json(const CampaignDraftInput& d);

}  // namespace campaigns
