/*
 * Reads campaign draft input from JSON into the campaign records and writes those records back
 * out. Each reader opens a StructReader with the record's name and its accepted field names, then
 * fills a local record using per-field defaults. The record is moved into out only when finish()
 * reports no error, so out is left untouched on failure. Nested records and lists go through small
 * adapters that pass a child's error back to the parent reader. The _text forms parse stored JSON
 * text first, and the writers emit every field, using null for absent optionals except two button
 * fields.
 */
#include "application/campaigns/campaign_records.h"

namespace campaigns {

namespace {
using Need = StructReader::Need;

// A nested record read into `out`; an error is handed to the parent.
template <class T, class F>
auto into(T& out, F read) {
  // The lambda holds out by reference, so it may be called only while out is alive; each reader
  // calls it within its own StructReader pass.
  return [&out, read](const ojson& v) { return read(v, out); };
}

template <class T, class F>
auto each_into(std::vector<T>& out, F read) {
  // Each element is read into a fresh item, which is appended only if it was read without error.
  // If an element fails, it is not appended and its error goes back to the parent.
  return [&out, read](const ojson& v) -> std::optional<ReadError> {
    T item;
    if (auto e = read(v, item)) return e;
    out.push_back(std::move(item));
    return std::nullopt;
  };
}

// An absent value becomes JSON null.
ojson opt_text(const std::optional<std::string>& v) { return v ? ojson(*v) : ojson(nullptr); }

ojson text_array(const std::vector<std::string>& v) {
  ojson a = ojson::array();
  for (const auto& s : v) a.push_back(s);
  return a;
}

// Fills d in place and leaves the move into out to the caller, which discards d when an error is
// returned.
std::optional<ReadError> draft_members(StructReader& r, CampaignDraftInput& d) {
  d.id = r.opt_str("id");
  d.account_id = r.str("accountId");
  d.name = r.str("name");
  d.message_body = r.str("messageBody");
  // A missing deliveryMode takes default_delivery_mode(); name, messageBody and the other members
  // read with str get no default here.
  d.delivery_mode = r.str_or("deliveryMode", default_delivery_mode());
  d.meta_template_name = r.opt_str("metaTemplateName");
  d.meta_template_language = r.opt_str("metaTemplateLanguage");
  // The template config and the recurrence are Defaulted, while source is Required. The config's
  // own readers supply its per-field defaults.
  r.nested("metaTemplateConfig", Need::Defaulted, into(d.meta_template_config, read_meta_template_config));
  d.unknown_consent_policy = r.str("unknownConsentPolicy");
  d.missing_value_behavior = r.str("missingValueBehavior");
  d.attachment_id = r.opt_str("attachmentId");
  d.variant_mode = r.str("variantMode");
  r.list_or_empty("variants", each_into(d.variants, read_campaign_variant));
  r.nested("source", Need::Required, into(d.source, read_campaign_source));
  r.nested("recurrence", Need::Defaulted, into(d.recurrence, read_campaign_recurrence));
  return r.finish();
}

// The names handed to StructReader for a draft. Keep this list in step with draft_members; it has
// the same fifteen names that the draft writer emits.
const std::vector<std::string_view> kDraftFields = {
    "id",         "accountId",           "name",                 "messageBody", "deliveryMode",
    "metaTemplateName", "metaTemplateLanguage", "metaTemplateConfig", "unknownConsentPolicy",
    "missingValueBehavior", "attachmentId", "variantMode", "variants", "source", "recurrence"};

}  // namespace

std::optional<ReadError> read_parameter_mapping(const ojson& v, MetaTemplateParameterMapping& out) {
  StructReader r(v, "MetaTemplateParameterMapping", {"key", "value"});
  MetaTemplateParameterMapping m;
  // A mapping with neither key reads as two empty strings.
  m.key = r.str_or("key", "");
  m.value = r.str_or("value", "");
  if (auto e = r.finish()) return e;
  out = std::move(m);
  return std::nullopt;
}

std::optional<ReadError> read_header_config(const ojson& v, MetaTemplateHeaderConfig& out) {
  StructReader r(v, "MetaTemplateHeaderConfig",
                 {"type", "text", "parameter", "latitude", "longitude", "locationName", "locationAddress"});
  MetaTemplateHeaderConfig h;
  // A header with no members reads as type none, with every text field empty and no parameter.
  h.type = r.str_or("type", "none");
  h.text = r.str_or("text", "");
  MetaTemplateParameterMapping p;
  // parameter is set only when nested returns true. Otherwise it stays empty and the writer emits
  // null for it.
  if (r.nested("parameter", Need::OptionalDefaulted, into(p, read_parameter_mapping))) h.parameter = std::move(p);
  h.latitude = r.str_or("latitude", "");
  h.longitude = r.str_or("longitude", "");
  h.location_name = r.str_or("locationName", "");
  h.location_address = r.str_or("locationAddress", "");
  if (auto e = r.finish()) return e;
  out = std::move(h);
  return std::nullopt;
}

std::optional<ReadError> read_button_config(const ojson& v, MetaTemplateButtonConfig& out) {
  StructReader r(v, "MetaTemplateButtonConfig", {"type", "text", "value", "urlType", "ttlMinutes", "flowActionData"});
  MetaTemplateButtonConfig b;
  b.type = r.str_or("type", "");
  b.text = r.str_or("text", "");
  b.value = r.str_or("value", "");
  // urlType and ttlMinutes stay empty when they are absent, and the writer then leaves them out
  // altogether.
  b.url_type = r.opt_str_or_none("urlType");
  b.ttl_minutes = r.opt_u32_or_none("ttlMinutes");
  b.flow_action_data = r.str_or("flowActionData", "");
  if (auto e = r.finish()) return e;
  out = std::move(b);
  return std::nullopt;
}

std::optional<ReadError> read_meta_template_config(const ojson& v, MetaTemplateConfig& out) {
  StructReader r(v, "MetaTemplateConfig", {"parameterFormat", "bodyParameters", "header", "footer", "buttons"});
  MetaTemplateConfig c;
  // The defaults are the numbered parameter format, no body parameters, the header's own defaults,
  // an empty footer and no buttons.
  c.parameter_format = r.str_or("parameterFormat", "numbered");
  r.list_or_empty("bodyParameters", each_into(c.body_parameters, read_parameter_mapping));
  r.nested("header", Need::Defaulted, into(c.header, read_header_config));
  c.footer = r.str_or("footer", "");
  r.list_or_empty("buttons", each_into(c.buttons, read_button_config));
  if (auto e = r.finish()) return e;
  out = std::move(c);
  return std::nullopt;
}

std::optional<ReadError> read_pasted_recipient(const ojson& v, PastedRecipientInput& out) {
  StructReader r(v, "PastedRecipientInput", {"destination", "displayName", "variables"});
  PastedRecipientInput p;
  p.destination = r.str_or("destination", "");
  p.display_name = r.str_or("displayName", "");
  // variables is an empty map when the member is absent.
  p.variables = r.str_map_or_empty("variables");
  if (auto e = r.finish()) return e;
  out = std::move(p);
  return std::nullopt;
}

std::optional<ReadError> read_campaign_filters(const ojson& v, CampaignFilters& out) {
  StructReader r(v, "CampaignFilters",
                 {"consentState", "consentStates", "leadSourceIds", "tagIds", "preferredLanguage",
                  "countryCallingCode", "customerType"});
  CampaignFilters f;
  // consentState is a single optional value and consentStates is a list; both are read and kept
  // side by side.
  f.consent_state = r.opt_str_or_none("consentState");
  f.consent_states = r.str_list_or_empty("consentStates");
  f.lead_source_ids = r.str_list_or_empty("leadSourceIds");
  f.tag_ids = r.str_list_or_empty("tagIds");
  f.preferred_language = r.opt_str_or_none("preferredLanguage");
  f.country_calling_code = r.opt_str_or_none("countryCallingCode");
  f.customer_type = r.opt_str_or_none("customerType");
  if (auto e = r.finish()) return e;
  out = std::move(f);
  return std::nullopt;
}

std::optional<ReadError> read_campaign_source(const ojson& v, CampaignSourceInput& out) {
  StructReader r(v, "CampaignSourceInput", {"sourceType", "entityId", "contactIds", "pastedRecipients", "filters"});
  CampaignSourceInput s;
  // sourceType has no default. The other members fall back to nothing, empty lists or default
  // filters.
  s.source_type = r.str("sourceType");
  s.entity_id = r.opt_str("entityId");
  s.contact_ids = r.str_list_or_empty("contactIds");
  r.list_or_empty("pastedRecipients", each_into(s.pasted_recipients, read_pasted_recipient));
  r.nested("filters", Need::Defaulted, into(s.filters, read_campaign_filters));
  if (auto e = r.finish()) return e;
  out = std::move(s);
  return std::nullopt;
}

std::optional<ReadError> read_campaign_variant(const ojson& v, CampaignVariantInput& out) {
  StructReader r(v, "CampaignVariantInput", {"id", "name", "body", "allocation", "segmentId"});
  CampaignVariantInput x;
  x.id = r.str("id");
  x.name = r.str("name");
  x.body = r.str("body");
  // allocation is read as a 64-bit integer with no default, and its range is not checked here.
  x.allocation = r.i64("allocation");
  x.segment_id = r.opt_str("segmentId");
  if (auto e = r.finish()) return e;
  out = std::move(x);
  return std::nullopt;
}

std::optional<ReadError> read_campaign_recurrence(const ojson& v, CampaignRecurrenceInput& out) {
  StructReader r(v, "CampaignRecurrenceInput", {"enabled", "interval", "unit", "monthDay"});
  CampaignRecurrenceInput x;
  // A missing recurrence member reads as disabled, repeating every 1 day, with no month day.
  x.enabled = r.bool_or("enabled", false);
  x.interval = r.i64_or("interval", 1);
  x.unit = r.str_or("unit", "day");
  x.month_day = r.opt_u32_or_none("monthDay");
  if (auto e = r.finish()) return e;
  out = std::move(x);
  return std::nullopt;
}

std::optional<ReadError> read_campaign_draft(const ojson& v, CampaignDraftInput& out) {
  StructReader r(v, "CampaignDraftInput", kDraftFields);
  CampaignDraftInput d;
  if (auto e = draft_members(r, d)) return e;
  out = std::move(d);
  return std::nullopt;
}

std::optional<ReadError> read_campaign_draft_flattened(const ojson& parent, CampaignDraftInput& out) {
  // A parent that is not an object is refused here, with an invalid-type error naming the struct,
  // before StructReader sees it.
  if (!parent.is_object()) return ReadError{invalid_type(parent, "struct CampaignDraftInput")};
  return read_campaign_draft(parent, out);
}

namespace {
template <class T, class F>
std::optional<ReadError> from_text(const std::string& text, T& out, F read) {
  std::string error;
  // A parse failure becomes a ReadError carrying the parser's message, and the reader is not
  // called.
  auto v = parse_stored_json(text, &error);
  if (!v) return ReadError{error};
  return read(*v, out);
}
}  // namespace

std::optional<ReadError> read_meta_template_config_text(const std::string& text, MetaTemplateConfig& out) {
  return from_text(text, out, read_meta_template_config);
}
std::optional<ReadError> read_campaign_source_text(const std::string& text, CampaignSourceInput& out) {
  return from_text(text, out, read_campaign_source);
}

// ---- writers ------------------------------------------------------------------

ojson to_json(const MetaTemplateParameterMapping& m) {
  ojson o = ojson::object();
  o["key"] = m.key;
  o["value"] = m.value;
  return o;
}

ojson to_json(const MetaTemplateHeaderConfig& h) {
  ojson o = ojson::object();
  o["type"] = h.type;
  o["text"] = h.text;
  // A missing parameter is written as null, so the key is always present.
  o["parameter"] = h.parameter ? to_json(*h.parameter) : ojson(nullptr);
  o["latitude"] = h.latitude;
  o["longitude"] = h.longitude;
  o["locationName"] = h.location_name;
  o["locationAddress"] = h.location_address;
  return o;
}

ojson to_json(const MetaTemplateButtonConfig& b) {
  ojson o = ojson::object();
  o["type"] = b.type;
  o["text"] = b.text;
  o["value"] = b.value;
  // Left out when absent (not null): the stored documents have always been so.
  if (b.url_type) o["urlType"] = *b.url_type;
  if (b.ttl_minutes) o["ttlMinutes"] = *b.ttl_minutes;
  o["flowActionData"] = b.flow_action_data;
  return o;
}

ojson to_json(const MetaTemplateConfig& c) {
  ojson o = ojson::object();
  o["parameterFormat"] = c.parameter_format;
  ojson params = ojson::array();
  for (const auto& m : c.body_parameters) params.push_back(to_json(m));
  o["bodyParameters"] = std::move(params);
  o["header"] = to_json(c.header);
  o["footer"] = c.footer;
  ojson buttons = ojson::array();
  for (const auto& b : c.buttons) buttons.push_back(to_json(b));
  o["buttons"] = std::move(buttons);
  return o;
}

ojson to_json(const PastedRecipientInput& p) {
  ojson o = ojson::object();
  o["destination"] = p.destination;
  o["displayName"] = p.display_name;
  ojson vars = ojson::object();
  // Each variable becomes one member of a single object, in the map's iteration order.
  for (const auto& [k, v] : p.variables) vars[k] = v;
  o["variables"] = std::move(vars);
  return o;
}

ojson to_json(const CampaignFilters& f) {
  ojson o = ojson::object();
  o["consentState"] = opt_text(f.consent_state);
  o["consentStates"] = text_array(f.consent_states);
  o["leadSourceIds"] = text_array(f.lead_source_ids);
  o["tagIds"] = text_array(f.tag_ids);
  o["preferredLanguage"] = opt_text(f.preferred_language);
  o["countryCallingCode"] = opt_text(f.country_calling_code);
  o["customerType"] = opt_text(f.customer_type);
  return o;
}

ojson to_json(const CampaignSourceInput& s) {
  ojson o = ojson::object();
  o["sourceType"] = s.source_type;
  o["entityId"] = opt_text(s.entity_id);
  o["contactIds"] = text_array(s.contact_ids);
  ojson pasted = ojson::array();
  for (const auto& p : s.pasted_recipients) pasted.push_back(to_json(p));
  o["pastedRecipients"] = std::move(pasted);
  // Filters are always written as an object, with nulls and empty arrays for unset members.
  o["filters"] = to_json(s.filters);
  return o;
}

ojson to_json(const CampaignVariantInput& v) {
  ojson o = ojson::object();
  o["id"] = v.id;
  o["name"] = v.name;
  o["body"] = v.body;
  // allocation is written back exactly as it was read, with no check.
  o["allocation"] = v.allocation;
  o["segmentId"] = opt_text(v.segment_id);
  return o;
}

ojson to_json(const CampaignRecurrenceInput& r) {
  ojson o = ojson::object();
  o["enabled"] = r.enabled;
  o["interval"] = r.interval;
  o["unit"] = r.unit;
  // monthDay is written as null when it is unset, unlike ttlMinutes, which is left out.
  o["monthDay"] = r.month_day ? ojson(*r.month_day) : ojson(nullptr);
  return o;
}

// Emits exactly the fifteen names listed in kDraftFields, with null for an absent id, template
// name, template language or attachment.
ojson to_json(const CampaignDraftInput& d) {
  ojson o = ojson::object();
  o["id"] = opt_text(d.id);
  o["accountId"] = d.account_id;
  o["name"] = d.name;
  o["messageBody"] = d.message_body;
  o["deliveryMode"] = d.delivery_mode;
  o["metaTemplateName"] = opt_text(d.meta_template_name);
  o["metaTemplateLanguage"] = opt_text(d.meta_template_language);
  o["metaTemplateConfig"] = to_json(d.meta_template_config);
  o["unknownConsentPolicy"] = d.unknown_consent_policy;
  o["missingValueBehavior"] = d.missing_value_behavior;
  o["attachmentId"] = opt_text(d.attachment_id);
  o["variantMode"] = d.variant_mode;
  ojson variants = ojson::array();
  for (const auto& v : d.variants) variants.push_back(to_json(v));
  o["variants"] = std::move(variants);
  o["source"] = to_json(d.source);
  o["recurrence"] = to_json(d.recurrence);
  return o;
}

}  // namespace campaigns
