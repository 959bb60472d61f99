#include "modules/module_registry.h"

const ModuleRegistry& modules() {
  static const ModuleRegistry registry = [] {
    ModuleRegistry m;
    register_all_modules(m);
    return m;
  }();
  return registry;
}

const CommandRegistry& command_registry() { return modules().commands(); }

void install_modules(AppState& state) {
  const ModuleRegistry& m = modules();
  state.jobs = m.job_types();
  state.periodic = m.periodic_work();
  state.events = m.core_events();
}
