/*
 * Fills one registry with every subsystem's handlers by calling each subsystem's registration
 * function in turn.
 */
#include "commands/register_all.h"

#include "commands/registry.h"

void register_core_commands(CommandRegistry& r);
void register_app_lock_commands(CommandRegistry& r);
void register_window_commands(CommandRegistry& r);
void register_update_commands(CommandRegistry& r);
void register_job_commands(CommandRegistry& r);
void register_notification_commands(CommandRegistry& r);
void register_consent_commands(CommandRegistry& r);
void register_collections_commands(CommandRegistry& r);
void register_timeline_commands(CommandRegistry& r);
void register_lead_source_commands(CommandRegistry& r);
void register_contacts_commands(CommandRegistry& r);
void register_privacy_commands(CommandRegistry& r);
void register_portability_commands(CommandRegistry& r);

// add replaces an entry with the same name, so a name registered by two subsystems keeps the later
// handler. add throws for a name outside the command table, which stops every registration after
// it.
void register_all_commands(CommandRegistry& r) {
  register_core_commands(r);
  register_app_lock_commands(r);
  register_window_commands(r);
  register_update_commands(r);
  register_job_commands(r);
  register_notification_commands(r);
  register_consent_commands(r);
  register_collections_commands(r);
  register_timeline_commands(r);
  register_lead_source_commands(r);
  register_contacts_commands(r);
  register_privacy_commands(r);
  register_portability_commands(r);
}
