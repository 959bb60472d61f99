#pragma once
#include <string_view>
#include <vector>

// Every command the core answers, by exact name. Fixed at build time.
const std::vector<std::string_view>& command_names();
// Commands the desktop shell runs off the event-loop thread (registered with
// CommandOptions::background).
bool is_async_command(std::string_view name);
