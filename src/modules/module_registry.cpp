/*
 * Builds one module registry per process on first use, and copies its job types, periodic work and
 * event subscribers into each new AppState.
 */
#include "modules/module_registry.h"

const ModuleRegistry& modules() {
  static const ModuleRegistry registry = [] {
    ModuleRegistry m;
    register_all_modules(m);
    return m;
  }();
  return registry;
}

void install_modules(AppState& state) {
  const ModuleRegistry& m = modules();
  use_command_registry(m.commands());
  state.jobs = m.job_types();
  state.periodic = m.periodic_work();
  state.events = m.core_events();
}
