#pragma once
#include <string>
#include <string_view>

// Who is calling the bridge: the label of the window and the origin of the
// frame the call came from.
struct BridgeCaller {
  std::string window_label;
  std::string origin;  // e.g. "parlivo://localhost"
  bool main_frame = false;
};

// True when the call comes from the main frame of the main window showing the
// application origin. Every call, application command or shell operation,
// must pass this first.
bool caller_is_application(const BridgeCaller& caller);

// True for a "plugin:group|operation" name the interface is granted.
bool shell_operation_granted(std::string_view command);

// The permission check of one bridge call. Application commands (no
// "plugin:" prefix) need no grant; shell operations need one.
bool bridge_call_allowed(std::string_view command, const BridgeCaller& caller);
