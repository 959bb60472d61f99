// The contact book's commands: contacts, lifecycle, custom fields and files.
#include "application/contacts/contact_service.h"
#include "application/contacts/text_rules.h"
#include "modules/contacts/contact_args.h"
#include "modules/module_registry.h"

using namespace contacts;

namespace {

// Wraps the to_json overload for one type so respond can take it as a plain function, e.g.
// as_json<ContactDto>.
template <class T>
ojson as_json(const T& v) {
  return to_json(v);
}

CommandOutcome list_contacts(CommandContext& ctx, const Invoke& inv) {
  ContactQuery q;
  // The query record is filled entirely by read_contact_query from contact_args.
  if (auto e = read_record(inv, "query", "ContactQuery", [&](Record& r) { read_contact_query(r, q); })) return *e;
  return respond(ContactService(ctx.state).list_contacts(q), as_json<ContactPage>);
}

CommandOutcome get_contact(CommandContext& ctx, const Invoke& inv) {
  std::string id;
  // contactId arrives as a bare string argument, not inside a record.
  if (auto e = read_string(inv, "contactId", id)) return *e;
  return respond(ContactService(ctx.state).get_contact(id), as_json<ContactDto>);
}

CommandOutcome create_contact(CommandContext& ctx, const Invoke& inv) {
  CreateContactInput in;
  if (auto e = read_record(inv, "input", "CreateContactInput", [&](Record& r) { read_contact_input(r, in); }))
    return *e;
  return respond(ContactService(ctx.state).create_contact(in), as_json<ContactDto>);
}

CommandOutcome update_contact(CommandContext& ctx, const Invoke& inv) {
  UpdateContactInput in;
  if (auto e = read_record(inv, "input", "UpdateContactInput", [&](Record& r) {
        // The update record carries id beside the same contact fields that creation reads, filled
        // into in.fields.
        in.id = r.str("id");
        read_contact_input(r, in.fields);
      }))
    return *e;
  return respond(ContactService(ctx.state).update_contact(in), as_json<ContactDto>);
}

std::optional<CommandOutcome> read_action(const Invoke& inv, ContactActionInput& in) {
  // Shared by the lifecycle commands and the custom field commands, which pass the definition's id
  // in contactId.
  return read_record(inv, "input", "ContactActionInput", [&](Record& r) { read_contact_action(r, in); });
}

CommandHandler lifecycle_handler(const char* action) {
  // Captures only the action word; archive, trash and restore differ in nothing but the word
  // handed to change_lifecycle. The registrations pass string literals, which last for the whole
  // program.
  return [action](CommandContext& ctx, const Invoke& inv) {
    ContactActionInput in;
    if (auto e = read_action(inv, in)) return *e;
    return respond(ContactService(ctx.state).change_lifecycle(in, action), as_json<ContactDto>);
  };
}

CommandOutcome permanently_delete_contact(CommandContext& ctx, const Invoke& inv) {
  ContactActionInput in;
  if (auto e = read_action(inv, in)) return *e;
  return respond_void(ContactService(ctx.state).permanently_delete_contact(in));
}

CommandOutcome bulk_contact_action(CommandContext& ctx, const Invoke& inv) {
  BulkContactActionInput in;
  if (auto e = read_record(inv, "input", "BulkContactActionInput", [&](Record& r) {
        // contactIds is read with str_list rather than the empty-default form used by the other
        // readers.
        in.contact_ids = r.str_list("contactIds");
        in.action = r.str("action");
        in.confirmed = r.boolean("confirmed");
      }))
    return *e;
  return respond(ContactService(ctx.state).bulk_action(in), as_json<BulkActionResult>);
}

CommandOutcome list_contact_custom_fields(CommandContext& ctx, const Invoke& inv) {
  bool include_inactive = false;
  // include_inactive starts false and read_bool fills it from the argument.
  if (auto e = read_bool(inv, "includeInactive", include_inactive)) return *e;
  return respond(ContactService(ctx.state).list_custom_field_definitions(include_inactive),
                 [](const std::vector<CustomFieldDefinitionDto>& defs) {
                   // An empty list of definitions answers an empty JSON array, not null.
                   ojson out = ojson::array();
                   for (const auto& d : defs) out.push_back(to_json(d));
                   return out;
                 });
}

CommandOutcome save_contact_custom_field(CommandContext& ctx, const Invoke& inv) {
  SaveCustomFieldDefinitionInput in;
  if (auto e = read_record(inv, "input", "SaveCustomFieldDefinitionInput",
                           [&](Record& r) { read_custom_field_definition(r, in); }))
    return *e;
  return respond(ContactService(ctx.state).save_custom_field_definition(in), as_json<CustomFieldDefinitionDto>);
}

CommandOutcome deactivate_contact_custom_field(CommandContext& ctx, const Invoke& inv) {
  ContactActionInput in;
  if (auto e = read_action(inv, in)) return *e;
  return respond_void(ContactService(ctx.state).deactivate_custom_field_definition(in));
}

CommandOutcome restore_contact_custom_field(CommandContext& ctx, const Invoke& inv) {
  ContactActionInput in;
  if (auto e = read_action(inv, in)) return *e;
  // Restoring hands only the id on to the service.
  return respond_void(ContactService(ctx.state).restore_custom_field_definition(in.contact_id));
}

CommandOutcome permanently_delete_contact_custom_field(CommandContext& ctx, const Invoke& inv) {
  ContactActionInput in;
  if (auto e = read_action(inv, in)) return *e;
  return respond_void(ContactService(ctx.state).permanently_delete_custom_field_definition(in));
}

// The extension of a contact file: "txt" only for exactly "txt".
std::string extension_for(const std::string& format) { return format == "txt" ? "txt" : "csv"; }

// Asks for the target of a contact file. nullopt = cancelled; an empty path
// stands for an answer that is not a local file path.
std::optional<std::filesystem::path> ask_save_path(CommandContext& ctx, const std::string& suggested,
                                                   const DialogFilter& filter) {
  // A missing dialog service counts as a cancel.
  if (!ctx.shell.dialogs) return std::nullopt;
  auto chosen = ctx.shell.dialogs->save_file(suggested, filter);
  // A relative answer becomes an empty path, which the callers turn into a validation error; an
  // absolute path or a cancel passes through unchanged.
  if (chosen && !chosen->is_absolute()) return std::filesystem::path();
  return chosen;
}

CommandOutcome export_contacts(CommandContext& ctx, const Invoke& inv) {
  ExportContactsInput in;
  if (auto e = read_record(inv, "input", "ExportContactsInput", [&](Record& r) { read_export_input(r, in); }))
    return *e;
  // Only "txt" keeps its own extension; any other format, e.g. "xlsx", gives "csv".
  std::string ext = extension_for(in.format);
  // The suggested name joins a fixed prefix, the compact UTC date of the app clock's now_ms and
  // the extension.
  std::string suggested = "parlivo-contacts-" + utc_compact_date(ctx.state.now_ms()) + "." + ext;
  auto path = ask_save_path(ctx, suggested, DialogFilter{ext == "txt" ? "Tab-separated text" : "CSV", {ext}});
  // A cancelled dialog is not an error: the answer is a result built from the suggested name, 0
  // and true.
  if (!path) return CommandOutcome::ok(to_json(ContactExportResult{suggested, 0, true}));
  if (path->empty())
    return CommandOutcome::service_error(
        AppError::validation("the selected export destination is not a writable local path"));
  // The service receives the input with the chosen path; the file is written by
  // export_contacts_to_path, not by this handler.
  return respond(ContactService(ctx.state).export_contacts_to_path(in, *path), as_json<ContactExportResult>);
}

CommandOutcome download_contact_import_template(CommandContext& ctx, const Invoke& inv) {
  std::string format;
  if (auto e = read_string(inv, "format", format)) return *e;
  // The dialog uses the derived extension, but the service below gets the format string exactly as
  // passed.
  std::string ext = extension_for(format);
  std::string suggested = "parlivo-contact-import-template." + ext;
  auto path = ask_save_path(ctx, suggested, DialogFilter{"Contact template", {ext}});
  // A cancel and a relative path are answered as in export_contacts.
  if (!path) return CommandOutcome::ok(to_json(ContactExportResult{suggested, 0, true}));
  if (path->empty())
    return CommandOutcome::service_error(AppError::validation("the selected template destination is not writable"));
  return respond(ContactService(ctx.state).write_import_template_to_path(*path, format),
                 as_json<ContactExportResult>);
}

}  // namespace

void register_contacts(ModuleRegistry& r) {
  r.add("list_contacts", list_contacts);
  r.add("get_contact", get_contact);
  r.add("create_contact", create_contact);
  r.add("update_contact", update_contact);
  // The three lifecycle commands share one handler shape, built per action word.
  r.add("archive_contact", lifecycle_handler("archive"));
  r.add("trash_contact", lifecycle_handler("trash"));
  r.add("restore_contact", lifecycle_handler("restore"));
  r.add("permanently_delete_contact", permanently_delete_contact);
  r.add("bulk_contact_action", bulk_contact_action);
  r.add("list_contact_custom_fields", list_contact_custom_fields);
  r.add("save_contact_custom_field", save_contact_custom_field);
  r.add("deactivate_contact_custom_field", deactivate_contact_custom_field);
  r.add("restore_contact_custom_field", restore_contact_custom_field);
  r.add("permanently_delete_contact_custom_field", permanently_delete_contact_custom_field);
  // Both file-writing commands run with the background option.
  r.add("export_contacts", export_contacts, {.background = true});
  r.add("download_contact_import_template", download_contact_import_template, {.background = true});
}
