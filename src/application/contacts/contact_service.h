#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "application/core/app_state.h"
#include "application/contacts/contact_types.h"
#include "common/result.h"

namespace contacts {

// The contact book: contacts, their lifecycle, custom fields and files.
// Each operation takes the connection lock for its own work and runs the
// contact-sync hook after a committed change, with the lock released.
class ContactService {
 public:
  explicit ContactService(AppState& state) : state_(state) {}

  Result<ContactDto> create_contact(const CreateContactInput& in);
  Result<ContactDto> get_contact(const std::string& id);
  Result<ContactPage> list_contacts(const ContactQuery& q);
  Result<ContactDto> update_contact(const UpdateContactInput& in);
  // action: "archive", "trash" or "restore".
  Result<ContactDto> change_lifecycle(const ContactActionInput& in, const std::string& action);
  Result<void> permanently_delete_contact(const ContactActionInput& in);
  Result<BulkActionResult> bulk_action(const BulkContactActionInput& in);

  Result<std::vector<CustomFieldDefinitionDto>> list_custom_field_definitions(bool include_inactive);
  Result<CustomFieldDefinitionDto> save_custom_field_definition(const SaveCustomFieldDefinitionInput& in);
  Result<void> deactivate_custom_field_definition(const ContactActionInput& in);
  Result<void> restore_custom_field_definition(const std::string& id);
  Result<void> permanently_delete_custom_field_definition(const ContactActionInput& in);

  Result<ContactExportResult> export_contacts_to_path(const ExportContactsInput& in,
                                                      const std::filesystem::path& path);
  Result<ContactExportResult> write_import_template_to_path(const std::filesystem::path& path,
                                                            const std::string& format);

 private:
  AppState& state_;
};

// Checks a list of contact ids (1 to 500, each 1 to 100 characters) and drops
// repeats, keeping the first occurrence's place.
Result<std::vector<std::string>> validate_bulk_ids(const std::vector<std::string>& ids);

// Writes one audit row of entity type "contact".
void insert_audit(Connection& c, const std::string& event_type, const std::string& entity_id, int64_t at,
                  const nlohmann::json& summary = nlohmann::json::object());

// Refuses (Conflict) when any of the contacts has deal history.
void ensure_no_deal_history(Connection& c, const std::vector<std::string>& ids);

}  // namespace contacts
