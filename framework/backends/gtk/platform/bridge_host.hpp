#pragma once
// The shell's end of one web view's command bridge. The page-facing stub runs in the page's world;
// the half that may post to the shell runs in an isolated script world, which alone has the
// message handler, so a call always arrives with the address of the frame that made it. This end
// only carries: each message goes to the window's sink with that address, and the answer back.

#include <webkit2/webkit2.h>

#include <string>

#include "framework/core/platform/platform.hpp"

namespace dravlen::fw::gtk {

inline constexpr const char* kBridgeWorld = "dravlen-bridge";
inline constexpr const char* kBridgeHandler = "dravlenBridge";

class BridgeHost {
public:
    explicit BridgeHost(WindowSink& sink);
    ~BridgeHost();
    BridgeHost(const BridgeHost&) = delete;
    BridgeHost& operator=(const BridgeHost&) = delete;

    // The content manager to create the web view with: bridge scripts in every frame, handler
    // connected to this host.
    WebKitUserContentManager* content_manager() const { return manager_; }

private:
    static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);

    WindowSink& sink_;
    WebKitUserContentManager* manager_ = nullptr;
};

}  // namespace dravlen::fw::gtk
