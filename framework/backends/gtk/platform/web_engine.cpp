#include "framework/backends/gtk/platform/web_engine.hpp"

#include <libsoup/soup.h>

#include <string>

#include <dravlen/build_config.hpp>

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

// The host of the request, or empty when the address does not parse.
std::string host_of(const char* uri) {
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (parsed == nullptr) return {};
    const char* host = g_uri_get_host(parsed);
    std::string out = host != nullptr ? host : "";
    g_uri_unref(parsed);
    return out;
}

std::string web_extension_dir() {
    gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
    if (exe == nullptr) return {};
    gchar* folder = g_path_get_dirname(exe);
    gchar* dir = g_build_filename(folder, "web-extensions", nullptr);
    std::string out = g_file_test(dir, G_FILE_TEST_IS_DIR) ? dir : "";
    g_free(dir);
    g_free(folder);
    g_free(exe);
    return out;
}

}  // namespace

WebEngine::~WebEngine() {
    if (context_ != nullptr) g_object_unref(context_);
}

WebKitWebContext* WebEngine::context() {
    if (context_ != nullptr) return context_;
    context_ = webkit_web_context_new();
    webkit_web_context_set_sandbox_enabled(context_, TRUE);
    // The web process half of the navigation rule lives beside the executable. Without it the
    // window still refuses foreign top pages, only later (when their response arrives).
    if (std::string dir = web_extension_dir(); !dir.empty()) {
        webkit_web_context_set_web_extensions_directory(context_, dir.c_str());
    }
    const std::string scheme(build::kAssetScheme);
    webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &WebEngine::serve_asset, this, nullptr);
    // Secure: the local page is a secure context like an https page. CORS-enabled: its scripts
    // may fetch from their own origin.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    return context_;
}

void WebEngine::serve_asset(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<const WebEngine*>(self)->respond(request);
}

void WebEngine::respond(WebKitURISchemeRequest* request) const {
    // One origin only: another host under the asset scheme would be a second "local" origin.
    if (!assets_ || host_of(webkit_uri_scheme_request_get_uri(request)) != build::kAssetHost) {
        not_found(request);
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto served = assets_(path != nullptr ? path : "/");
    if (!served) {
        not_found(request);
        return;
    }
    finish(request, 200, served->body, served->headers);
}

void WebEngine::invoke(Invocation call, ReplyFn reply) const {
    if (!commands_) {
        reply(Error{"the command bridge is not ready"});
        return;
    }
    commands_(std::move(call), std::move(reply));
}

}  // namespace dravlen::fw::gtk
