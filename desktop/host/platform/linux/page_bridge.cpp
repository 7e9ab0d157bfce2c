#include "platform/linux/page_bridge.h"

#include <webkit2/webkit2.h>

#include <string>

#include "app/page_api.h"
#include "platform/linux/notifier.h"

namespace velt::host::linux_shell {

namespace {

// The page's only way to the host. Injected before the page's own scripts run (user
// scripts are not subject to the page's content policy).
const std::string bridge_script = std::string(R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.veltHost;
  if (!handler) return;
  const call = (message) => handler.postMessage(message);)JS") +
                                  page_api_script + "})();";

// Notification texts are shown by the desktop; anything longer than this is cut, at a
// character boundary, so a page cannot flood the notification daemon.
constexpr gsize max_text_bytes = 4096;

std::string string_property(JSCValue* object, const char* name, bool& ok) {
  JSCValue* v = jsc_value_object_get_property(object, name);
  std::string out;
  if (v && jsc_value_is_string(v)) {
    char* s = jsc_value_to_string(v);
    out = s;
    g_free(s);
    if (out.size() > max_text_bytes) {
      const char* end = g_utf8_find_prev_char(out.c_str(), out.c_str() + max_text_bytes + 1);
      out.resize(end ? static_cast<size_t>(end - out.c_str()) : 0);
    }
  } else {
    ok = false;
  }
  if (v) g_object_unref(v);
  return out;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  Notifier* notifier = static_cast<Notifier*>(data);
  if (!jsc_value_is_object(message)) {
    webkit_script_message_reply_return_error_message(reply, "invalid host call");
    return TRUE;
  }
  bool ok = true;
  const std::string cmd = string_property(message, "cmd", ok);
  JSCContext* ctx = jsc_value_get_context(message);
  JSCValue* result = nullptr;
  if (ok && cmd == "isPermissionGranted") {
    // The desktop shows notifications of any program; there is no permission to ask.
    result = jsc_value_new_boolean(ctx, TRUE);
  } else if (ok && cmd == "requestPermission") {
    result = jsc_value_new_string(ctx, "granted");
  } else if (ok && cmd == "sendNotification") {
    std::string title = string_property(message, "title", ok);
    std::string body = string_property(message, "body", ok);
    if (ok) {
      notifier->send(std::move(title), std::move(body));
      result = jsc_value_new_undefined(ctx);
    }
  }
  if (result) {
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
  } else {
    webkit_script_message_reply_return_error_message(reply, "invalid host call");
  }
  return TRUE;
}

}  // namespace

void install_page_bridge(WebKitUserContentManager* manager, Notifier* notifier) {
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  g_signal_connect(manager, "script-message-with-reply-received::veltHost", G_CALLBACK(on_message), notifier);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "veltHost", nullptr);
}

}  // namespace velt::host::linux_shell
