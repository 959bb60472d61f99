#include "modules/contacts/contact_args.h"

#include <limits>

namespace {

uint32_t read_u32(Record& r, const char* field) {
  if (!r.ok()) return 0;
  auto it = r.json().find(field);
  if (it != r.json().end() && it->is_number_integer() && it->get<int64_t>() < 0) {
    r.set_error(std::string("invalid value for field `") + field + "`: expected an unsigned 32-bit integer");
    return 0;
  }
  int64_t v = r.i64(field);
  if (!r.ok()) return 0;
  if (v < 0 || v > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
    r.set_error(std::string("invalid value for field `") + field + "`: expected an unsigned 32-bit integer");
    return 0;
  }
  return static_cast<uint32_t>(v);
}

void read_custom_values(Record& r, std::vector<contacts::ContactCustomValueInput>& out) {
  if (!r.ok() || !r.json().contains("customFields")) return;
  const ojson& list = r.json()["customFields"];
  if (!list.is_array()) {
    r.set_error("invalid type for field `customFields`: expected a sequence");
    return;
  }
  for (const auto& el : list) {
    Record item(el, "ContactCustomValueInput");
    contacts::ContactCustomValueInput v;
    if (item.ok()) {
      v.field_definition_id = item.str("fieldDefinitionId");
      v.value = item.raw("value");
    }
    if (!item.ok()) {
      r.set_error(item.error());
      return;
    }
    out.push_back(std::move(v));
  }
}

}  // namespace

void read_contact_input(Record& r, contacts::ContactInput& in) {
  in.first_name = r.str("firstName");
  in.last_name = r.str("lastName");
  in.display_name = r.str("displayName");
  in.display_name_custom = r.bool_or("displayNameCustom", false);
  in.company = r.opt_str("company");
  in.job_title = r.opt_str("jobTitle");
  in.email = r.str("email");
  in.phone = r.opt_str("phone");
  in.address = r.opt_str("address");
  in.postal_code = r.opt_str("postalCode");
  in.country_name = r.opt_str("countryName");
  in.country_code = r.opt_str("countryCode");
  in.source_id = r.opt_str("sourceId");
  in.preferred_language = r.opt_str("preferredLanguage");
  in.language_code = r.opt_str("languageCode");
  in.birthday = r.opt_str("birthday");
  in.customer_type = r.opt_str("customerType");
  in.lifetime_value_minor = r.i64("lifetimeValueMinor");
  in.currency_code = r.str("currencyCode");
  in.tax_number = r.opt_str("taxNumber");
  in.notes = r.opt_str("notes");
  in.consent_state = r.str("consentState");
  in.allow_duplicate = r.bool_or("allowDuplicate", false);
  read_custom_values(r, in.custom_fields);
}

void read_contact_query(Record& r, contacts::ContactQuery& q) {
  q.search = r.opt_str("search");
  q.lifecycle_state = r.opt_str("lifecycleState");
  q.consent_state = r.opt_str("consentState");
  q.country_calling_code = r.opt_str("countryCallingCode");
  q.source_id = r.opt_str("sourceId");
  q.filter_field = r.opt_str("filterField");
  q.filter_value = r.opt_str("filterValue");
  q.sort = r.opt_str("sort");
  q.page = read_u32(r, "page");
  q.page_size = read_u32(r, "pageSize");
}

void read_contact_action(Record& r, contacts::ContactActionInput& in) {
  in.contact_id = r.str("contactId");
  in.confirmed = r.boolean("confirmed");
}

void read_custom_field_definition(Record& r, contacts::SaveCustomFieldDefinitionInput& in) {
  in.id = r.opt_str("id");
  in.field_key = r.str("fieldKey");
  in.label = r.str("label");
  in.field_type = r.str("fieldType");
  if (r.ok() && r.json().contains("options")) in.options = r.str_list("options");
  in.sort_order = r.i64("sortOrder");
}

void read_export_input(Record& r, contacts::ExportContactsInput& in) {
  if (auto q = r.nested("query", "ContactQuery", true)) {
    read_contact_query(*q, in.query);
    if (!q->ok()) r.set_error(q->error());
  }
  if (r.ok() && r.json().contains("contactIds")) in.contact_ids = r.str_list("contactIds");
  in.format = r.str_or("format", "csv");
}
