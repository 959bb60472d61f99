/*
 * Builds the main window and its web view, and connects the signals that carry window events to
 * the application. Each handler receives the ShellApp as user data. Closing consults the saved
 * closeBehavior preference, and focus loss goes to the privacy service. State events keep
 * GtkWindowPort's minimized flag current, and destruction clears the window pointers and ends the
 * loop. Navigation stays inside the application origin; allow-listed links go to the system
 * browser only on a user gesture.
 */
#include "shell/main_window.h"

#include "application/background/background_service.h"
#include "application/privacy/privacy_service.h"
#include "application/service/preferences.h"
#include "domain/shell/app_config.h"
#include "domain/shell/url_allowlist.h"
#include "shell/app_schemes.h"
#include "shell/command_bridge.h"
#include "shell/gtk_window_port.h"
#include "shell/notifications.h"
#include "shell/shell_app.h"

namespace {

// Accepts the origin itself or anything below it after a slash. A bare prefix test would also pass
// the origin followed by more characters, such as origin + "2/page".
bool in_app_origin(const char* uri) {
  if (!uri) return false;
  std::string u = uri;
  std::string origin = app_config::kAppOrigin;
  return u == origin || u.rfind(origin + "/", 0) == 0;
}

// Close requested: the "closeBehavior" preference decides. TRUE stops the close.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto& app = *static_cast<ShellApp*>(data);
  AppState& state = app.state();
  BackgroundService bg{state};
  // If the preferences cannot be read, or the behaviour is none of the three values, stop stays
  // FALSE. The window then closes normally, which ends the loop through on_destroy.
  gboolean stop = FALSE;
  auto prefs = state.db.read([](Connection& c) { return read_preferences(c); });
  if (prefs.ok()) {
    const std::string& behavior = prefs->close_behavior;
    // With "tray", the window is hidden rather than closed and the event is recorded. TRUE keeps
    // GTK from destroying it.
    if (behavior == "tray") {
      stop = TRUE;
      (void)app.window_port->hide_main_window();
      (void)bg.record_lifecycle_event("desktop.window_hidden");
    } else if (behavior == "minimize") {
      stop = TRUE;
      gtk_window_iconify(app.window);
    } else if (behavior == "quit") {
      // When background work needs confirmation, the window is hidden instead of quitting. A local
      // notification saying so is sent when the service supplies one.
      auto ready = bg.shutdown_readiness();
      if (ready.ok() && ready->requires_confirmation) {
        stop = TRUE;
        (void)app.window_port->hide_main_window();
        (void)bg.record_lifecycle_event("desktop.window_hidden");
        auto note = bg.close_deferred_notification();
        if (note.ok() && note.value()) (void)state.platform->send_local_notification(note.value()->first,
                                                                                      note.value()->second);
      } else {
        (void)bg.record_lifecycle_event("desktop.shutdown_requested");
        // The worker is stopped before the loop ends.
        app.shutdown_worker();
        app.exit(0);
        stop = TRUE;  // the loop ends; the window goes with the process
      }
    }
  }
  // Runs on every outcome so the tray's texts follow the window's new state.
  app.refresh_tray();
  return stop;
}

gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto& app = *static_cast<ShellApp*>(data);
  PrivacyService::on_focus_lost(app.state());
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto& app = *static_cast<ShellApp*>(data);
  // Read later by window_state together with the GDK state bit.
  app.window_port->set_minimized(event->new_window_state & GDK_WINDOW_STATE_ICONIFIED);
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto& app = *static_cast<ShellApp*>(data);
  // Cleared first, so later port calls and shutdown never reach the destroyed window.
  app.window = nullptr;
  app.window_port->forget_window();
  if (!app.exiting) app.exit(app.exit_code);  // the last window closed: the loop ends
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& app = *static_cast<ShellApp*>(data);
  // Other decision types are left to WebKit's default by returning FALSE.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  // Only plain navigations inside the origin are used. New-window requests are refused even when
  // they target the origin.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && in_app_origin(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Leaving the application origin (a link, a new window, a dropped file):
  // refused; a user's click on an allow-listed address opens the browser.
  if (uri && webkit_navigation_action_is_user_gesture(action) && opener_url_allowed(uri))
    app.window_port->open_url(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void create_main_window(ShellApp& app) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  app.window = GTK_WINDOW(window);
  gtk_window_set_title(app.window, "Parlivo");
  gtk_window_set_default_size(app.window, app_config::kWindowWidth, app_config::kWindowHeight);
  GdkGeometry hints{};
  hints.min_width = app_config::kMinWidth;
  hints.min_height = app_config::kMinHeight;
  gtk_window_set_geometry_hints(app.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(app.window, GTK_WIN_POS_CENTER);
  gtk_window_set_role(app.window, app_config::kMainWindowLabel);

  // A new context rather than the default one, so the schemes registered with the attachments
  // directory belong to this view.
  WebKitWebContext* context = webkit_web_context_new();
  register_app_schemes(context, app.state().paths.attachments_dir());
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The bridge goes onto the content manager before the view is created with that manager.
  install_command_bridge(content, app);
  app.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                          content, nullptr));
  // The view keeps its own references, so the local ones are dropped.
  g_object_unref(context);
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(app.view);
  // Scripts run, but they cannot open windows by themselves, developer tools are off, and file
  // URLs get no cross-origin access.
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(app.view));
  // Every handler gets &app. ShellApp is a function-static object, so the pointer stays valid for
  // the whole process.
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &app);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), &app);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), &app);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &app);
  g_signal_connect(app.view, "decide-policy", G_CALLBACK(on_decide_policy), &app);

  // The start page lies inside the origin, so the first navigation passes on_decide_policy.
  std::string start = std::string(app_config::kAppOrigin) + "/index.html";
  webkit_web_view_load_uri(app.view, start.c_str());
  gtk_widget_show_all(window);
  gtk_window_present(app.window);
}
