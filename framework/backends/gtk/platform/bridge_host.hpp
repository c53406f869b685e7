#pragma once
// The shell's end of one web view's command bridge. The page-facing stub runs in the page's world;
// the half that may post to the shell runs in an isolated script world, which alone has the
// message handler, so a call always arrives with the address of the frame that made it.

#include <webkit2/webkit2.h>

#include <string>

#include "framework/backends/gtk/platform/web_engine.hpp"

namespace dravlen::fw::gtk {

inline constexpr const char* kBridgeWorld = "dravlen-bridge";
inline constexpr const char* kBridgeHandler = "dravlenBridge";

class BridgeHost {
public:
    BridgeHost(WebEngine& engine, std::string window_label);
    ~BridgeHost();
    BridgeHost(const BridgeHost&) = delete;
    BridgeHost& operator=(const BridgeHost&) = delete;

    // The content manager to create the web view with: bridge scripts in every frame, handler
    // connected to this host.
    WebKitUserContentManager* content_manager() const { return manager_; }

private:
    static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);

    WebEngine& engine_;
    std::string label_;
    WebKitUserContentManager* manager_ = nullptr;
};

}  // namespace dravlen::fw::gtk
