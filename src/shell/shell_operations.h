#pragma once
#include <string>

#include "commands/invoke.h"

struct ShellApp;

// The shell's own operations the page may call ("plugin:group|operation"),
// already checked against the permission list.
CommandOutcome run_shell_operation(ShellApp& app, const std::string& command, const ojson& args);
