/*
 * Fills the contact book's input structures from argument records and defines the field-name lists
 * those records go with. Each reader only pulls values through Record and leaves failures to
 * Record's error state. read_export_input reads its optional nested query with read_contact_query
 * and copies that nested record's error back with adopt_error, and update_contact_fields builds
 * the update list by putting "id" in front of the contact input fields.
 */
#include "modules/contacts/contact_args.h"

namespace {

void read_custom_values(Record& r, std::vector<contacts::ContactCustomValueInput>& out) {
  // customFields may be absent, giving no values. Each item carries fieldDefinitionId and a value
  // kept as raw JSON, and an item is appended only if its own reads succeeded.
  r.record_list_or_empty("customFields", "ContactCustomValueInput", {"fieldDefinitionId", "value"}, [&](Record& item) {
    contacts::ContactCustomValueInput v;
    v.field_definition_id = item.str("fieldDefinitionId");
    v.value = item.raw("value");
    if (item.ok()) out.push_back(std::move(v));
  });
}

}  // namespace

// These 24 names are exactly the keys read_contact_input reads, customFields included through
// read_custom_values.
const Fields kContactInputFields = {
    "firstName",         "lastName",     "displayName", "displayNameCustom", "company",      "jobTitle",
    "email",             "phone",        "address",     "postalCode",        "countryName",  "countryCode",
    "sourceId",          "preferredLanguage", "languageCode", "birthday",     "customerType", "lifetimeValueMinor",
    "currencyCode",      "taxNumber",    "notes",       "consentState",      "allowDuplicate", "customFields"};

// Yields 25 names: "id" first, then the 24 contact input fields in their order.
Fields update_contact_fields() {
  Fields f{"id"};
  f.insert(f.end(), kContactInputFields.begin(), kContactInputFields.end());
  return f;
}

// The 13 names match the keys read_contact_query reads.
const Fields kContactQueryFields = {"search",   "lifecycleState", "consentState", "countryCallingCode", "sourceId",
                                    "filterField", "filterValue", "sort",         "page",               "pageSize",
                                    "withoutTagId", "tagIds", "consentStates"};
const Fields kContactActionFields = {"contactId", "confirmed"};
const Fields kCustomFieldDefinitionFields = {"id", "fieldKey", "label", "fieldType", "options", "sortOrder"};
const Fields kExportContactsFields = {"query", "contactIds", "format"};
const Fields kBulkContactActionFields = {"contactIds", "action", "confirmed"};

void read_contact_input(Record& r, contacts::ContactInput& in) {
  in.first_name = r.str("firstName");
  in.last_name = r.str("lastName");
  in.display_name = r.str("displayName");
  // displayNameCustom and allowDuplicate default to false when absent; the names, email,
  // currencyCode, consentState and lifetimeValueMinor are read with no default.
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
  q.without_tag_id = r.opt_str("withoutTagId");
  q.tag_ids = r.str_list_or_empty("tagIds");
  q.consent_states = r.str_list_or_empty("consentStates");
  // Paging is read here as unsigned 32-bit values.
  q.page = r.u32("page");
  q.page_size = r.u32("pageSize");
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
  in.options = r.str_list_or_empty("options");
  in.sort_order = r.i64("sortOrder");
}

void read_export_input(Record& r, contacts::ExportContactsInput& in) {
  // The query is read only when nested returns a record; adopt_error then carries any failure
  // inside it up to the outer record.
  if (auto q = r.nested("query", "ContactQuery", kContactQueryFields, true)) {
    read_contact_query(*q, in.query);
    r.adopt_error(*q);
  }
  in.contact_ids = r.str_list_or_empty("contactIds");
  // format falls back to "csv" when absent.
  in.format = r.str_or("format", "csv");
}
