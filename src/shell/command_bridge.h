#pragma once
#include <webkit2/webkit2.h>

#include <string>

struct ShellApp;

// The page's road to the commands: a script injected at document start into
// the main frame only defines window.__PARLIVO_BRIDGE__.invoke(command, args),
// which posts to a script message handler with reply. Calls are taken only
// from the main frame of the application origin; "plugin:" operations are
// checked against the permission list; answers go back as values.
void install_command_bridge(WebKitUserContentManager* manager, ShellApp& app);

// The JSON the page's promise resolves with, for one outcome.
std::string bridge_reply_json(const struct CommandOutcome& out);
