#include "framework/backends/gtk/platform/page_input.hpp"

#include <string>

#include "framework/backends/gtk/bridge/page_input_js.hpp"
#include "framework/backends/gtk/platform/bridge_host.hpp"

namespace dravlen::fw::gtk {
namespace {

constexpr const char* kInputHandler = "dravlenInput";
constexpr const char* kWatchKey = "dravlen-page-input";

struct Watch {
    WebKitWebView* view;
    WindowSink* sink;
};

std::string string_property(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::string text;
    if (jsc_value_is_string(value)) {
        char* raw = jsc_value_to_string(value);
        text = raw;
        g_free(raw);
    }
    g_object_unref(value);
    return text;
}

bool true_property(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    bool on = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    g_object_unref(value);
    return on;
}

void on_input(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto& watch = *static_cast<Watch*>(data);
    JSCValue* report = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_object(report)) return;
    std::string kind = string_property(report, "kind");
    bool top = true_property(report, "top");
    if (kind == "activation") {
        watch.sink->on_user_activation(top ? NavigationFrame::Main : NavigationFrame::Sub);
        return;
    }
    if (kind != "link" || !top) return;
    // The script stopped the engine's own navigation; the user clicked, so the core hears it as
    // the top page's navigation with a gesture, and what it lets through is loaded here.
    std::string url = string_property(report, "url");
    if (url.empty()) return;
    if (watch.sink->on_navigation(NavigationRequest{url, NavigationFrame::Main, false, true}) == NavigationVerdict::Load) {
        webkit_web_view_load_uri(watch.view, url.c_str());
    }
}

}  // namespace

void watch_page_input(WebKitUserContentManager* manager, WebKitWebView* view, WindowSink& sink) {
    std::string source(scripts::kPageInputScript);
    WebKitUserScript* script =
        webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);

    auto* watch = new Watch{view, &sink};
    g_object_set_data_full(G_OBJECT(manager), kWatchKey, watch, [](gpointer p) { delete static_cast<Watch*>(p); });
    webkit_user_content_manager_register_script_message_handler_in_world(manager, kInputHandler, kBridgeWorld);
    std::string signal = std::string("script-message-received::") + kInputHandler;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_input), watch);
}

void forget_page_input(WebKitUserContentManager* manager) {
    auto* watch = g_object_get_data(G_OBJECT(manager), kWatchKey);
    if (watch == nullptr) return;
    g_signal_handlers_disconnect_by_data(manager, watch);
    webkit_user_content_manager_unregister_script_message_handler_in_world(manager, kInputHandler, kBridgeWorld);
    g_object_set_data(G_OBJECT(manager), kWatchKey, nullptr);
}

}  // namespace dravlen::fw::gtk
