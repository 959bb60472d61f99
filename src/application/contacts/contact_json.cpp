/*
 * Turns contact DTOs into ojson objects with camelCase keys. Every key is set on every object, and
 * optional fields go through or_null instead of being left out. A ContactDto nests its custom
 * values, and a ContactPage nests full contacts, each built by the matching overload.
 */
#include "application/contacts/contact_types.h"
#include "common/strict_json.h"

namespace contacts {


// The stored JSON value passes through unchanged. The CSV export flattens the same value into one
// cell instead.
ojson to_json(const ContactCustomValueDto& v) {
  ojson j = ojson::object();
  j["fieldDefinitionId"] = v.field_definition_id;
  j["fieldKey"] = v.field_key;
  j["label"] = v.label;
  j["fieldType"] = v.field_type;
  j["value"] = v.value;
  return j;
}

ojson to_json(const ContactDto& c) {
  ojson j = ojson::object();
  j["id"] = c.id;
  j["firstName"] = c.first_name;
  j["lastName"] = c.last_name;
  j["displayName"] = c.display_name;
  j["displayNameCustom"] = c.display_name_custom;
  j["company"] = or_null(c.company);
  j["jobTitle"] = or_null(c.job_title);
  j["email"] = or_null(c.email);
  j["address"] = or_null(c.address);
  j["postalCode"] = or_null(c.postal_code);
  j["countryName"] = or_null(c.country_name);
  j["countryCode"] = or_null(c.country_code);
  j["phone"] = or_null(c.phone);
  j["countryCallingCode"] = or_null(c.country_calling_code);
  j["preferredLanguage"] = or_null(c.preferred_language);
  j["languageCode"] = or_null(c.language_code);
  j["birthday"] = or_null(c.birthday);
  j["customerType"] = or_null(c.customer_type);
  j["lifetimeValueMinor"] = c.lifetime_value_minor;
  j["currencyCode"] = c.currency_code;
  j["taxNumber"] = or_null(c.tax_number);
  j["notes"] = or_null(c.notes);
  j["isIncomplete"] = c.is_incomplete;
  j["telegramUsername"] = or_null(c.telegram_username);
  j["telegramUserId"] = or_null(c.telegram_user_id);
  j["paymentTermsDays"] = or_null(c.payment_terms_days);
  j["consentState"] = c.consent_state;
  j["lastContactedAt"] = or_null(c.last_contacted_at);
  j["tags"] = c.tags;
  j["sourceId"] = or_null(c.source_id);
  j["sourceName"] = or_null(c.source_name);
  j["assignedProfileId"] = or_null(c.assigned_profile_id);
  j["assignedProfileName"] = or_null(c.assigned_profile_name);
  j["lifecycleState"] = c.lifecycle_state;
  ojson fields = ojson::array();
  // customFields is always an array, empty when the contact has no custom values.
  for (const auto& v : c.custom_fields) fields.push_back(to_json(v));
  j["customFields"] = std::move(fields);
  j["createdAt"] = c.created_at;
  j["updatedAt"] = c.updated_at;
  return j;
}

// page, pageSize and total are copied from the page as given. The file export stops paging once
// its row count reaches total.
ojson to_json(const ContactPage& p) {
  ojson data = ojson::array();
  for (const auto& c : p.data) data.push_back(to_json(c));
  ojson j = ojson::object();
  j["data"] = std::move(data);
  j["page"] = p.page;
  j["pageSize"] = p.page_size;
  j["total"] = p.total;
  return j;
}

// options is written as stored, with no check that it matches fieldType.
ojson to_json(const CustomFieldDefinitionDto& d) {
  ojson j = ojson::object();
  j["id"] = d.id;
  j["fieldKey"] = d.field_key;
  j["label"] = d.label;
  j["fieldType"] = d.field_type;
  j["options"] = d.options;
  j["sortOrder"] = d.sort_order;
  j["isActive"] = d.is_active;
  return j;
}

// The result holds only the number of rows the bulk statement changed.
ojson to_json(const BulkActionResult& r) { return ojson{{"affected", r.affected}}; }

// rows counts data rows without the header line. For a template it is 1.
ojson to_json(const ContactExportResult& r) {
  ojson j = ojson::object();
  j["fileName"] = r.file_name;
  j["rows"] = r.rows;
  j["cancelled"] = r.cancelled;
  return j;
}

}  // namespace contacts
