/*
 * Decides whether one bridge call may proceed. bridge_call_allowed first requires the caller to be
 * the application, meaning the main frame of the main window at the application origin. Only then
 * does it look at the command: a "plugin:" name must appear in the fixed kGranted list, matched
 * byte for byte, and any other name passes. The checks keep no state, and the list is a
 * compile-time array that is searched linearly.
 */
#include "domain/shell/shell_permissions.h"

#include <algorithm>
#include <array>

#include "domain/shell/app_config.h"

namespace {

// The default sets of the shell's own operations the interface may use; the
// file dialogs, launch at login, window changes and opening local paths are
// deliberately absent (native code drives them).
constexpr std::array kGranted = {
    // app
    "plugin:app|version", "plugin:app|name", "plugin:app|identifier", "plugin:app|tauri_version",
    "plugin:app|bundle_type", "plugin:app|register_listener", "plugin:app|remove_listener",
    // event
    "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to",
    // image
    "plugin:image|new", "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|rgba", "plugin:image|size",
    // menu
    "plugin:menu|new", "plugin:menu|append", "plugin:menu|prepend", "plugin:menu|insert", "plugin:menu|remove",
    "plugin:menu|remove_at", "plugin:menu|items", "plugin:menu|get", "plugin:menu|popup",
    "plugin:menu|create_default", "plugin:menu|set_as_app_menu", "plugin:menu|set_as_window_menu",
    "plugin:menu|text", "plugin:menu|set_text", "plugin:menu|is_enabled", "plugin:menu|set_enabled",
    "plugin:menu|set_accelerator", "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|is_checked", "plugin:menu|set_checked",
    "plugin:menu|set_icon",
    // path
    "plugin:path|resolve_directory", "plugin:path|resolve", "plugin:path|normalize", "plugin:path|join",
    "plugin:path|dirname", "plugin:path|extname", "plugin:path|basename", "plugin:path|is_absolute",
    // resources
    "plugin:resources|close",
    // tray
    "plugin:tray|new", "plugin:tray|get_by_id", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_menu", "plugin:tray|set_tooltip", "plugin:tray|set_title", "plugin:tray|set_visible",
    "plugin:tray|set_temp_dir_path", "plugin:tray|set_icon_as_template", "plugin:tray|set_show_menu_on_left_click",
    // webview
    "plugin:webview|get_all_webviews", "plugin:webview|webview_position", "plugin:webview|webview_size",
    "plugin:webview|internal_toggle_devtools",
    // window (reading only, and the internal maximize toggle)
    "plugin:window|get_all_windows", "plugin:window|scale_factor", "plugin:window|inner_position",
    "plugin:window|outer_position", "plugin:window|inner_size", "plugin:window|outer_size",
    "plugin:window|is_fullscreen", "plugin:window|is_minimized", "plugin:window|is_maximized",
    "plugin:window|is_focused", "plugin:window|is_decorated", "plugin:window|is_resizable",
    "plugin:window|is_maximizable", "plugin:window|is_minimizable", "plugin:window|is_closable",
    "plugin:window|is_visible", "plugin:window|is_enabled", "plugin:window|title", "plugin:window|current_monitor",
    "plugin:window|primary_monitor", "plugin:window|monitor_from_point", "plugin:window|available_monitors",
    "plugin:window|cursor_position", "plugin:window|theme", "plugin:window|is_always_on_top",
    "plugin:window|internal_toggle_maximize",
    // notification
    "plugin:notification|is_permission_granted", "plugin:notification|request_permission",
    "plugin:notification|notify", "plugin:notification|register_action_types",
    "plugin:notification|register_listener", "plugin:notification|cancel", "plugin:notification|get_pending",
    "plugin:notification|remove_active", "plugin:notification|get_active", "plugin:notification|check_permissions",
    "plugin:notification|show", "plugin:notification|batch", "plugin:notification|list_channels",
    "plugin:notification|delete_channel", "plugin:notification|create_channel",
    "plugin:notification|permission_state",
    // opener (checked against its allow-list as well)
    "plugin:opener|open_url",
};

}  // namespace

bool caller_is_application(const BridgeCaller& caller) {
  return caller.main_frame && caller.window_label == app_config::kMainWindowLabel &&
         caller.origin == app_config::kAppOrigin;
}

bool shell_operation_granted(std::string_view command) {
  // There is no wildcard or prefix matching: "plugin:window|set_size" is refused because only the
  // listed reading operations of the window group appear, and "plugin:dialog|open" is refused
  // because no dialog group is listed.
  return std::find(kGranted.begin(), kGranted.end(), command) != kGranted.end();
}

bool bridge_call_allowed(std::string_view command, const BridgeCaller& caller) {
  // The caller is checked before the command, so even a granted shell operation is refused when it
  // comes from another frame or origin.
  if (!caller_is_application(caller)) return false;
  // substr(0, 7) returns the whole string when it is shorter, so a short name such as "plug" is
  // compared without overrun and falls through to the application-command branch.
  if (command.substr(0, 7) == "plugin:") return shell_operation_granted(command);
  // Any name without the prefix, such as "list_contacts", is allowed once the caller check has
  // passed; no grant list applies to it.
  return true;
}
