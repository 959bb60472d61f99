#pragma once
// The registration contract of every module. A module is one folder under
// src/modules/<module>/ with one function
//
//   void register_<module>(ModuleRegistry& m);
//
// that adds the module's commands, job types, periodic work and event
// subscriptions. The single list of modules is src/modules/all_modules.cpp.
// See docs/architecture.md for the checklist of a new module.
#include <string_view>

#include "application/core/app_state.h"
#include "commands/registry.h"

class ModuleRegistry {
 public:
  // A command of the command table (commands/command_names.cpp) and how the
  // edges run it (background thread, passes the app lock).
  void add(std::string_view name, CommandHandler handler, CommandOptions options = {}) {
    commands_.add(name, std::move(handler), options);
  }
  // A job type the worker claims: priority, attempt limit, executor, and the
  // owner's status mirror and cancel callbacks.
  void job_type(jobs::JobType type) { job_types_.add(std::move(type)); }
  // Work for every worker pass, before it claims a job.
  void periodic(PeriodicTask task) { periodic_.add(std::move(task)); }
  // Subscriptions to the core events (contacts changed, preferences saved, job finished).
  CoreEvents& events() { return events_; }

  const CommandRegistry& commands() const { return commands_; }
  const jobs::JobTypeRegistry& job_types() const { return job_types_; }
  const PeriodicWork& periodic_work() const { return periodic_; }
  const CoreEvents& core_events() const { return events_; }

 private:
  CommandRegistry commands_;
  jobs::JobTypeRegistry job_types_;
  PeriodicWork periodic_;
  CoreEvents events_;
};

// Calls every module's register function, in the order of the module list.
void register_all_modules(ModuleRegistry& m);

// The modules of this build, registered once per process.
const ModuleRegistry& modules();

// Gives a new AppState the modules' job types, periodic work and event
// subscribers (commands are process-wide: command_registry()).
void install_modules(AppState& state);
