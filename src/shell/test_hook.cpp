/*
 * Serves a line-based control socket for a desktop smoke test, started by start_test_hook only
 * when PARLIVO_TEST_SOCKET is set. Each accepted connection carries one request line and gets one
 * reply line, after which write_line closes it. Most requests are answered at once from shared
 * state such as page_loaded, which the view's load-changed handler sets. An invoke request instead
 * runs kInvokeBody in the web view and replies from on_script_done when the script settles,
 * holding its own reference to the connection until then.
 */
#include "shell/test_hook.h"

#include <gio/gunixsocketaddress.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "shell/gtk_window_port.h"
#include "shell/shell_app.h"

namespace {

// Set by on_load_changed once a load finishes and never cleared here, so "ready" keeps answering
// "true" after later loads start.
bool page_loaded = false;

// The body of an async function that the view calls with the parameters command and args. Both
// branches return a JSON string, so a throw from the bridge or from JSON.parse becomes a
// {"rejected":...} answer rather than a failed call.
const char* kInvokeBody = R"JS(
try {
  const value = await window.__PARLIVO_BRIDGE__.invoke(command, JSON.parse(args));
  return JSON.stringify({ ok: value === undefined ? null : value });
} catch (e) {
  return JSON.stringify({ rejected: e instanceof Error ? String(e) : e });
}
)JS";

// Sends the reply with a trailing newline and then closes the stream, so each connection serves
// exactly one request.
void write_line(GSocketConnection* conn, const std::string& line) {
  std::string out = line + "\n";
  GOutputStream* os = g_io_stream_get_output_stream(G_IO_STREAM(conn));
  g_output_stream_write_all(os, out.data(), out.size(), nullptr, nullptr, nullptr);
  g_io_stream_close(G_IO_STREAM(conn), nullptr, nullptr);
}

void on_script_done(GObject* view, GAsyncResult* res, gpointer data) {
  auto* conn = static_cast<GSocketConnection*>(data);
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, &err);
  std::string answer;
  if (v && jsc_value_is_string(v)) {
    char* s = jsc_value_to_string(v);
    answer = s;
    g_free(s);
  } else {
    // Reached when the script failed or resolved to something other than a string; the reply keeps
    // the {"rejected":...} shape that kInvokeBody uses.
    answer = std::string("{\"rejected\":\"script failed: ") + (err ? err->message : "no value") + "\"}";
  }
  if (v) g_object_unref(v);
  if (err) g_error_free(err);
  write_line(conn, answer);
  // Drops the reference taken when the script call was started.
  g_object_unref(conn);
}

gboolean on_incoming(GSocketService*, GSocketConnection* conn, GObject*, gpointer data) {
  auto& app = *static_cast<ShellApp*>(data);
  GDataInputStream* in = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(conn)));
  gsize len = 0;
  // Reads one line synchronously. A closed or unreadable stream yields null, which becomes an
  // empty line and falls through to "unknown request".
  char* raw = g_data_input_stream_read_line_utf8(in, &len, nullptr, nullptr);
  g_object_unref(in);
  std::string line = raw ? raw : "";
  g_free(raw);
  if (line == "ready") {
    write_line(conn, page_loaded ? "true" : "false");
  } else if (line == "state") {
    write_line(conn, app.window_port->window_state());
  } else if (line == "close") {
    if (app.window) gtk_window_close(app.window);
    write_line(conn, "ok");
  } else if (line.rfind("invoke ", 0) == 0 && app.view) {
    // Example: "invoke save {"a":1}" gives command "save" and args {"a":1}. "invoke ping" has no
    // second space, so command takes the whole rest and args defaults to "{}".
    std::string rest = line.substr(7);
    auto space = rest.find(' ');
    std::string command = rest.substr(0, space);
    std::string args = space == std::string::npos ? "{}" : rest.substr(space + 1);
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "command", "s", command.c_str());
    g_variant_dict_insert(&dict, "args", "s", args.c_str());
    // The reply comes later from on_script_done; the extra reference keeps the connection open
    // after this handler returns.
    webkit_web_view_call_async_javascript_function(app.view, kInvokeBody, -1, g_variant_dict_end(&dict), nullptr,
                                                   nullptr, nullptr, on_script_done, g_object_ref(conn));
  } else {
    write_line(conn, "unknown request");
  }
  // TRUE tells the socket service that this connection was handled.
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) page_loaded = true;
}

}  // namespace

void start_test_hook(ShellApp& app) {
  const char* path = std::getenv("PARLIVO_TEST_SOCKET");
  // An unset or empty variable leaves the hook off entirely, including the load-changed handler.
  if (!path || !*path) return;
  g_signal_connect(app.view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  unlink(path);  // a socket left by an earlier run
  GSocketService* service = g_socket_service_new();
  GSocketAddress* addr = g_unix_socket_address_new(path);
  if (g_socket_listener_add_address(G_SOCKET_LISTENER(service), addr, G_SOCKET_TYPE_STREAM,
                                    G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, nullptr)) {
    // Restricts the socket to its owner; this runs only after binding has created the file.
    chmod(path, 0600);
    g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), &app);
    g_socket_service_start(service);
  }
  g_object_unref(addr);
}
