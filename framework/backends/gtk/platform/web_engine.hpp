#pragma once
// What all web views of the process share: one web context with the sandbox on, and the local
// asset scheme, whose requests go to the sink of the window that made them.

#include <webkit2/webkit2.h>

#include "framework/backends/gtk/platform/gtk_platform.hpp"

namespace dravlen::fw::gtk {

class WebEngine {
public:
    WebEngine(std::string app_id, bool paints_on_cpu) : app_id_(std::move(app_id)), paints_on_cpu_(paints_on_cpu) {}
    ~WebEngine();
    WebEngine(const WebEngine&) = delete;
    WebEngine& operator=(const WebEngine&) = delete;

    // Created on first use: the sandbox can only be switched on before the first web view.
    WebKitWebContext* context();

    // Keeps cookies (SQLite), local storage, IndexedDB and the cache in <user data dir>/<app id>
    // and <user cache dir>/<app id>, both private to the user. Until this succeeds, and after it
    // failed, web data lives in memory for this run only. Must come before the first web view.
    Result<void> use_persistent_data(const std::string& app_id);

    const std::string& app_id() const { return app_id_; }

    // The scheme of the program's own pages. Must come before the first web view.
    Result<void> set_asset_scheme(const std::string& scheme);

    // True where the system's only OpenGL is a software rasteriser (see painting.hpp), as the
    // platform found when it started.
    bool paints_on_cpu() const { return paints_on_cpu_; }

    // The sink that answers a view's asset requests; null when the view goes.
    // The one record of which window's sink hears a web view: set when the window makes its view,
    // cleared when the window lets go of it. Everything the engine reports about a view (asset
    // requests, downloads, input) finds its sink here, so nothing reaches a window that is gone.
    static void set_view_sink(WebKitWebView* view, WindowSink* sink);
    static WindowSink* view_sink(WebKitWebView* view);

private:
    static void serve_asset(WebKitURISchemeRequest* request, gpointer self);

    WebKitWebContext* context_ = nullptr;
    std::string data_dir_;   // empty: nothing is kept between runs
    std::string cache_dir_;
    std::string asset_scheme_;
    std::string app_id_;
    bool paints_on_cpu_;
};

}  // namespace dravlen::fw::gtk
