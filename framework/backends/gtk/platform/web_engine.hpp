#pragma once
// What all web views of the process share: one web context with the sandbox on, the local asset
// scheme served from the application's asset function, and the command handler behind every
// window's bridge.

#include <webkit2/webkit2.h>

#include "framework/backends/gtk/platform/gtk_platform.hpp"

namespace dravlen::fw::gtk {

class WebEngine {
public:
    WebEngine() = default;
    ~WebEngine();
    WebEngine(const WebEngine&) = delete;
    WebEngine& operator=(const WebEngine&) = delete;

    // Created on first use: the sandbox can only be switched on before the first web view.
    WebKitWebContext* context();

    // Keeps cookies (SQLite), local storage, IndexedDB and the cache in <user data dir>/<app id>
    // and <user cache dir>/<app id>, both private to the user. Until this succeeds, and after it
    // failed, web data lives in memory for this run only. Must come before the first web view.
    Result<void> use_persistent_data(const std::string& app_id);

    void set_asset_handler(AssetHandler handler) { assets_ = std::move(handler); }
    void set_command_handler(CommandHandler handler) { commands_ = std::move(handler); }

    // Hands a page call to the application, or refuses it when no handler is installed yet.
    void invoke(Invocation call, ReplyFn reply) const;

private:
    static void serve_asset(WebKitURISchemeRequest* request, gpointer self);
    void respond(WebKitURISchemeRequest* request) const;

    WebKitWebContext* context_ = nullptr;
    std::string data_dir_;   // empty: nothing is kept between runs
    std::string cache_dir_;
    AssetHandler assets_;
    CommandHandler commands_;
};

}  // namespace dravlen::fw::gtk
