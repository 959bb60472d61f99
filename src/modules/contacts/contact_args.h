#pragma once
#include "application/contacts/contact_types.h"
#include "commands/args.h"

// The contact book's argument records: their members in declaration order.
extern const Fields kContactInputFields;  // CreateContactInput
Fields update_contact_fields();           // "id" and then the fields of CreateContactInput
extern const Fields kContactQueryFields;
extern const Fields kContactActionFields;
extern const Fields kCustomFieldDefinitionFields;
extern const Fields kExportContactsFields;
extern const Fields kBulkContactActionFields;

// Readers of the contact book's argument records.
void read_contact_input(Record& r, contacts::ContactInput& in);
void read_contact_query(Record& r, contacts::ContactQuery& q);
void read_contact_action(Record& r, contacts::ContactActionInput& in);
void read_custom_field_definition(Record& r, contacts::SaveCustomFieldDefinitionInput& in);
void read_export_input(Record& r, contacts::ExportContactsInput& in);
