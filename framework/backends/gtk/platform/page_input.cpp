#include "framework/backends/gtk/platform/page_input.hpp"

#include <string>

#include "framework/backends/gtk/bridge/cross_site_links_js.hpp"
#include "framework/backends/gtk/platform/web_engine.hpp"
#include "framework/backends/gtk/web_process/bridge_messages.hpp"

namespace dravlen::fw::gtk {
namespace {

gboolean on_input(WebKitWebView* view, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), kMessagePageInput) != 0) return FALSE;
    WindowSink* sink = WebEngine::view_sink(view);
    if (sink == nullptr) return TRUE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kPageInputFormat))) return TRUE;
    const char* kind = nullptr;
    gboolean top = FALSE;
    const char* url = nullptr;
    g_variant_get(parameters, "(&sb&s)", &kind, &top, &url);
    if (g_strcmp0(kind, "activation") == 0) {
        sink->on_user_activation(top ? NavigationFrame::Main : NavigationFrame::Sub);
        return TRUE;
    }
    // Only the top frame's web process view says "top": a frame cannot report the top page's link.
    if (g_strcmp0(kind, "link") != 0 || !top || url[0] == '\0') return TRUE;
    // The script stopped the engine's own navigation; the user clicked, so the core hears it as
    // the top page's navigation with a gesture, and what it lets through is loaded here.
    std::string target = url;
    if (sink->on_navigation(NavigationRequest{target, NavigationFrame::Main, false, true}) ==
        NavigationVerdict::Load) {
        webkit_web_view_load_uri(view, target.c_str());
    }
    return TRUE;
}

}  // namespace

void watch_page_input(WebKitUserContentManager* manager, WebKitWebView* view) {
    std::string source(scripts::kCrossSiteLinkScript);
    WebKitUserScript* script =
        webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);

    g_signal_connect(view, "user-message-received", G_CALLBACK(on_input), nullptr);
}

void forget_page_input(WebKitWebView* view) {
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(&on_input), nullptr);
}

}  // namespace dravlen::fw::gtk
