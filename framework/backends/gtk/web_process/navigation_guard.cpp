// Runs inside the web process. It decides nothing: the window marks the addresses the core let
// through only as subframes, and this module stops a marked address when WebKit is about to send
// it as a top-level document, which is the main frame. Stopping it here, before any byte leaves,
// means a foreign or dead host is never contacted and its failure never replaces the page.

#include "framework/backends/gtk/web_process/navigation_guard.hpp"

#include <algorithm>
#include <deque>
#include <string>

#include "framework/backends/gtk/web_process/navigation_messages.hpp"

namespace {

using dravlen::fw::gtk::kMaxMarks;
using dravlen::fw::gtk::kMessageMainFrameStopped;
using dravlen::fw::gtk::kMessageSubframeOnly;
using dravlen::fw::gtk::kStoppedNavigationUri;

struct Guard {
    std::deque<std::string> marks;
};

gboolean on_message(WebKitWebPage*, WebKitUserMessage* message, gpointer data) {
    if (g_strcmp0(webkit_user_message_get_name(message), kMessageSubframeOnly) != 0) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) return TRUE;
    auto& guard = *static_cast<Guard*>(data);
    guard.marks.emplace_back(g_variant_get_string(parameters, nullptr));
    while (guard.marks.size() > kMaxMarks) guard.marks.pop_front();
    return TRUE;
}

// Whether WebKit is about to send `uri` as the page's top-level document. The fetch destination
// says so where WebKit sends it (to potentially trustworthy hosts only), and a page cannot choose
// it; elsewhere the page's address, which WebKit moves to the new address as soon as the main
// frame starts loading it, tells the main frame's load from a subframe's.
bool is_top_level_document(WebKitWebPage* page, WebKitURIRequest* request, const char* uri) {
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    const char* destination = headers != nullptr ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
    if (destination != nullptr) return g_strcmp0(destination, "document") == 0;
    return g_strcmp0(webkit_web_page_get_uri(page), uri) == 0;
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer data) {
    auto& guard = *static_cast<Guard*>(data);
    const char* uri = webkit_uri_request_get_uri(request);
    if (uri == nullptr || guard.marks.empty()) return FALSE;
    auto found = std::find(guard.marks.begin(), guard.marks.end(), uri);
    if (found == guard.marks.end()) return FALSE;
    guard.marks.erase(found);
    if (!is_top_level_document(page, request, uri)) return FALSE;
    WebKitUserMessage* stopped = webkit_user_message_new(kMessageMainFrameStopped, g_variant_new_string(uri));
    webkit_web_page_send_message_to_view(page, stopped, nullptr, nullptr, nullptr);
    webkit_uri_request_set_uri(request, kStoppedNavigationUri);
    return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    auto* guard = new Guard;
    g_object_set_data_full(G_OBJECT(page), "dravlen-navigation-guard", guard,
                           [](gpointer data) { delete static_cast<Guard*>(data); });
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), guard);
    g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), guard);
}

}  // namespace

namespace dravlen::fw::gtk {

void guard_navigations(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}

}  // namespace dravlen::fw::gtk
