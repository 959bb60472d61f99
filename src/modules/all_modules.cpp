// The one list of the modules in this build. A new module adds its register
// function here (and nowhere else).
#include "modules/module_registry.h"

// Declarations of each module's register function, which is defined in that module's own file.
// This file therefore needs no module headers.
void register_core(ModuleRegistry& m);
void register_app_lock(ModuleRegistry& m);
void register_window(ModuleRegistry& m);
void register_updates(ModuleRegistry& m);
void register_jobs(ModuleRegistry& m);
void register_notifications(ModuleRegistry& m);
void register_consent(ModuleRegistry& m);
void register_collections(ModuleRegistry& m);
void register_timeline(ModuleRegistry& m);
void register_lead_sources(ModuleRegistry& m);
void register_contacts(ModuleRegistry& m);
void register_privacy(ModuleRegistry& m);
void register_delivery(ModuleRegistry& m);
void register_contact_import(ModuleRegistry& m);
void register_portability(ModuleRegistry& m);
void register_contact_sync(ModuleRegistry& m);
void register_accounts(ModuleRegistry& m);
void register_templates(ModuleRegistry& m);
void register_campaigns(ModuleRegistry& m);
void register_audiences(ModuleRegistry& m);
void register_meta_templates(ModuleRegistry& m);
void register_ai_drafting(ModuleRegistry& m);

// Calls each register function once, in this order, on the same registry. A module left out of
// this list has none of its commands or periodic tasks registered.
void register_all_modules(ModuleRegistry& m) {
  register_core(m);
  register_app_lock(m);
  register_window(m);
  register_updates(m);
  register_jobs(m);
  register_notifications(m);
  register_consent(m);
  register_collections(m);
  register_timeline(m);
  register_lead_sources(m);
  register_contacts(m);
  register_privacy(m);
  register_delivery(m);
  register_contact_import(m);
  register_portability(m);
  register_contact_sync(m);
  register_accounts(m);
  register_templates(m);
  register_campaigns(m);
  register_audiences(m);
  register_meta_templates(m);
  register_ai_drafting(m);
}
