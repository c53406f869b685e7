#include "framework/backends/gtk/platform/web_engine.hpp"

#include <libsoup/soup.h>

#include <filesystem>
#include <string>

#include "framework/core/base/private_folder.hpp"
#include "framework/backends/gtk/platform/downloads.hpp"
#include "framework/backends/gtk/session/user_files.hpp"

namespace dravlen::fw::gtk {
namespace {

void finish(WebKitURISchemeRequest* request, guint status, const std::string& body,
            const std::vector<std::pair<std::string, std::string>>& headers) {
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    // Once headers are set, WebKit takes the content type from them alone, so it travels there.
    SoupMessageHeaders* map = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) soup_message_headers_append(map, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, map);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void not_found(WebKitURISchemeRequest* request) {
    finish(request, 404, "not found", {{"Content-Type", "text/plain; charset=utf-8"}});
}

constexpr const char* kViewSink = "dravlen-window-sink";

// <base>/<app id>, private to the user; the base is made (0700, as the XDG rules ask) when missing.
Result<std::string> private_app_folder(const char* base, const std::string& app_id) {
    if (base == nullptr || base[0] != '/') return Error{"the user's folder for web data is unknown"};
    if (g_mkdir_with_parents(base, 0700) != 0) return Error{std::string("cannot create ") + base};
    std::filesystem::path dir = std::filesystem::path(base) / app_id;
    if (auto ok = ensure_private_dir(dir); !ok) return Error{ok.error()};
    return dir.string();
}

std::string web_extension_dir() {
    auto exe = own_executable();
    if (!exe) return {};
    std::filesystem::path dir = exe->parent_path() / "web-extensions";
    std::error_code ec;
    return std::filesystem::is_directory(dir, ec) ? dir.string() : std::string();
}

}  // namespace

Result<void> WebEngine::use_persistent_data(const std::string& app_id) {
    if (context_ != nullptr) return Error{"web data must be chosen before the first web view"};
    auto data = private_app_folder(g_get_user_data_dir(), app_id);
    if (!data) return Error{data.error()};
    auto cache = private_app_folder(g_get_user_cache_dir(), app_id);
    if (!cache) return Error{cache.error()};
    data_dir_ = *data;
    cache_dir_ = *cache;
    return success();
}

WebEngine::~WebEngine() {
    if (context_ != nullptr) g_object_unref(context_);
}

WebKitWebContext* WebEngine::context() {
    if (context_ != nullptr) return context_;
    WebKitWebsiteDataManager* data = nullptr;
    if (data_dir_.empty()) {
        // Nothing of a refused or unknown folder is used, not even WebKit's default places.
        data = webkit_website_data_manager_new_ephemeral();
    } else {
        data = webkit_website_data_manager_new("base-data-directory", data_dir_.c_str(), "base-cache-directory",
                                               cache_dir_.c_str(), nullptr);
        // Without this the cookies of a persistent profile still live in memory only.
        const std::string cookies = (std::filesystem::path(data_dir_) / "cookies.sqlite").string();
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                                     cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_sandbox_enabled(context_, TRUE);
    // The web process half of the navigation rule lives beside the executable. Without it the
    // window still refuses foreign top pages, only later (when their response arrives).
    if (std::string dir = web_extension_dir(); !dir.empty()) {
        webkit_web_context_set_web_extensions_directory(context_, dir.c_str());
    }
    if (asset_scheme_.empty()) return context_;
    const std::string& scheme = asset_scheme_;
    webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &WebEngine::serve_asset, this, nullptr);
    // Secure: the local page is a secure context like an https page. CORS-enabled: its scripts
    // may fetch from their own origin.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    // Local: pages of any other scheme may not load, frame or fetch the program's own page. Only
    // the shell itself (the window's first page, `navigate`) and the local page can open it.
    webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
    watch_downloads(context_);
    return context_;
}

Result<void> WebEngine::set_asset_scheme(const std::string& scheme) {
    if (context_ != nullptr) return Error{"the asset scheme must be chosen before the first web view"};
    asset_scheme_ = scheme;
    return success();
}

void WebEngine::set_view_sink(WebKitWebView* view, WindowSink* sink) {
    g_object_set_data(G_OBJECT(view), kViewSink, sink);
}

WindowSink* WebEngine::view_sink(WebKitWebView* view) {
    return view != nullptr ? static_cast<WindowSink*>(g_object_get_data(G_OBJECT(view), kViewSink)) : nullptr;
}

void WebEngine::serve_asset(WebKitURISchemeRequest* request, gpointer) {
    WindowSink* sink = view_sink(webkit_uri_scheme_request_get_web_view(request));
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto served = sink != nullptr && uri != nullptr ? sink->on_asset_request(uri) : Result<AssetResponse>(Error{""});
    if (!served) {
        not_found(request);
        return;
    }
    finish(request, 200, served->body, served->header_list());
}

}  // namespace dravlen::fw::gtk
