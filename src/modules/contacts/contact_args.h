/*
 * Declares the readers that fill contact inputs, queries, actions, custom field definitions and
 * export requests from an argument record.
 */
#pragma once
#include "application/contacts/contact_types.h"
#include "commands/args.h"

// Readers of the contact book's argument records.
void read_contact_input(Record& r, contacts::ContactInput& in);
void read_contact_query(Record& r, contacts::ContactQuery& q);
void read_contact_action(Record& r, contacts::ContactActionInput& in);
void read_custom_field_definition(Record& r, contacts::SaveCustomFieldDefinitionInput& in);
void read_export_input(Record& r, contacts::ExportContactsInput& in);
