#include "shell/command_bridge.h"

#include <cstring>

#include <sodium.h>

#include "app/command_executor.h"
#include "commands/command_names.h"
#include "commands/registry.h"
#include "common/json_text.h"
#include "domain/shell/app_config.h"
#include "domain/shell/shell_permissions.h"
#include "shell/shell_app.h"
#include "shell/shell_operations.h"

namespace {

constexpr const char* kHandlerName = "parlivo";

const char* kBridgeTemplate = R"JS((function () {
  'use strict';
  if (window.__PARLIVO_BRIDGE__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.parlivo;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var token = '@TOKEN@';
  async function invoke(command, args) {
    var text = await post({
      token: token,
      command: String(command),
      args: JSON.stringify(args === undefined ? {} : args),
    });
    var reply = typeof text === 'string' ? JSON.parse(text) : null;
    if (reply && reply.kind === 'ok') return reply.value === undefined ? null : reply.value;
    if (reply && reply.kind === 'error') throw reply.value;
    throw reply && typeof reply.text === 'string' ? reply.text : 'the command bridge gave no answer';
  }
  Object.defineProperty(window, '__PARLIVO_BRIDGE__', {
    value: Object.freeze({ invoke: invoke }),
    writable: false,
    configurable: false,
  });
})();
)JS";

std::string& bridge_token() {
  static std::string token;
  return token;
}

std::string random_hex(size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (unsigned char c : raw) {
    s.push_back(hex[c >> 4]);
    s.push_back(hex[c & 0xf]);
  }
  return s;
}

std::string origin_of(const char* uri) {
  if (!uri) return {};
  std::string u = uri;
  auto scheme_end = u.find("://");
  if (scheme_end == std::string::npos) return {};
  auto host_end = u.find_first_of("/?#", scheme_end + 3);
  return u.substr(0, host_end);
}

std::string property_string(JSCValue* obj, const char* name) {
  JSCValue* v = jsc_value_object_get_property(obj, name);
  std::string out;
  if (v && jsc_value_is_string(v)) {
    char* s = jsc_value_to_string(v);
    out = s;
    // The arguments may hold a PIN: the copy handed over is overwritten.
    sodium_memzero(s, std::strlen(s));
    g_free(s);
  }
  if (v) g_object_unref(v);
  return out;
}

void send_reply(WebKitScriptMessageReply* reply, JSCContext* context, const CommandOutcome& out) {
  std::string json = bridge_reply_json(out);
  // The answer travels as JSON text that the bridge script parses: a value,
  // never script, and the keys keep their order.
  JSCValue* value = jsc_value_new_string(context, json.c_str());
  if (value) {
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(reply, "the answer could not be encoded");
  }
}

// A call on its way: the page's reply handle, kept until the command's
// answer is delivered on the event loop's thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  CommandOutcome outcome;
};

gboolean deliver_pending(gpointer data) {
  auto* p = static_cast<PendingReply*>(data);
  send_reply(p->reply, p->context, p->outcome);
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->context);
  delete p;
  return G_SOURCE_REMOVE;
}

// Runs on a command thread; the answer goes back through the event loop. The
// page's promise is answered whatever happens, so nothing may escape here.
void run_pending(CommandContext ctx, const Invoke& inv, PendingReply* pending) {
  try {
    pending->outcome = invoke_command(ctx, inv);
  } catch (...) {
    pending->outcome =
        CommandOutcome::service_error(AppError::internal("the command stopped because of an internal error"));
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, deliver_pending, pending, nullptr);
}

gboolean handle_message(JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto& app = *static_cast<ShellApp*>(data);
  JSCContext* context = jsc_value_get_context(message);
  if (!jsc_value_is_object(message)) {
    send_reply(reply, context, CommandOutcome::plain("the command bridge received no call"));
    return TRUE;
  }
  std::string token = property_string(message, "token");
  BridgeCaller caller;
  caller.window_label = app_config::kMainWindowLabel;
  caller.origin = origin_of(webkit_web_view_get_uri(app.view));
  caller.main_frame = !token.empty() && token.size() == bridge_token().size() &&
                      sodium_memcmp(token.data(), bridge_token().data(), token.size()) == 0;

  std::string command = property_string(message, "command");
  if (!bridge_call_allowed(command, caller)) {
    send_reply(reply, context, CommandOutcome::plain("the command bridge refused the call " + command));
    return TRUE;
  }
  std::string args_json = property_string(message, "args");
  Invoke inv = make_invoke(std::move(command), args_json);
  wipe_text(args_json);

  if (inv.command.rfind("plugin:", 0) == 0) {
    if (auto refused = gate_refusal(app.context().state, inv.command)) {
      send_reply(reply, context, *refused);
      return TRUE;
    }
    send_reply(reply, context, run_shell_operation(app, inv.command, inv.args));
    return TRUE;
  }
  // Every command runs on the command threads, never on this one, so a long
  // command does not freeze the window; its answer comes back on this thread.
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context)),
                                   CommandOutcome::ok(nullptr)};
  CommandContext ctx = app.context();
  bool background = is_async_command(inv.command);
  // Invocations are not copyable (their texts are wiped once); the task holds the one copy.
  auto call = std::make_shared<Invoke>(std::move(inv));
  bool queued = app.core.commands && app.core.commands->submit(background, [ctx, call, pending] {
    run_pending(ctx, *call, pending);
  });
  if (!queued) {
    pending->outcome = CommandOutcome::plain(kShuttingDownText);
    deliver_pending(pending);
  }
  return TRUE;
}

// A signal handler must not let an exception into GTK's C code (that ends the
// process): anything thrown before the answer was sent answers INTERNAL_ERROR,
// without the exception's text.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  try {
    return handle_message(message, reply, data);
  } catch (...) {
    send_reply(reply, jsc_value_get_context(message),
               CommandOutcome::service_error(AppError::internal("the command stopped because of an internal error")));
    return TRUE;
  }
}

}  // namespace

std::string bridge_reply_json(const CommandOutcome& out) {
  ojson j = ojson::object();
  switch (out.kind) {
    case CommandOutcome::Kind::Ok:
      j["kind"] = "ok";
      j["value"] = out.value;
      break;
    case CommandOutcome::Kind::ServiceError:
      j["kind"] = "error";
      j["value"] = out.value;
      break;
    case CommandOutcome::Kind::PlainError:
      j["kind"] = "plain";
      j["text"] = out.text;
      break;
  }
  return json_text(j);
}

void install_command_bridge(WebKitUserContentManager* manager, ShellApp& app) {
  bridge_token() = random_hex(32);
  std::string source = kBridgeTemplate;
  source.replace(source.find("@TOKEN@"), 7, bridge_token());
  std::string allowed = std::string(app_config::kAppOrigin) + "/*";
  const char* allow_list[] = {allowed.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  g_signal_connect(manager, "script-message-with-reply-received::parlivo", G_CALLBACK(on_message), &app);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr);
}
