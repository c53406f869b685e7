#pragma once
// The shell's end of one web view's command bridge. The page-facing stub runs in the page's world;
// the half that may post to the shell runs in an isolated script world, where the page's web
// process alone gives it a way to the window (web_process/bridge_transport.cpp), so a call always
// arrives with the address of the frame that made it. This end only carries: each call goes to
// the window's sink with that address, and the answer back. It reads the calls as plain values:
// the shell's process runs no JavaScript.

#include <webkit2/webkit2.h>

#include <string>

#include "framework/core/platform/platform.hpp"

namespace dravlen::fw::gtk {

class BridgeHost {
public:
    explicit BridgeHost(WindowSink& sink);
    ~BridgeHost();
    BridgeHost(const BridgeHost&) = delete;
    BridgeHost& operator=(const BridgeHost&) = delete;

    // The content manager to create the web view with: the bridge scripts in every frame.
    WebKitUserContentManager* content_manager() const { return manager_; }

    // Takes the calls of `view`'s pages from now on, until detach(); the view must outlive that.
    void attach(WebKitWebView* view);
    // Calls still waiting are answered by the core as it drops them; new ones are refused by the
    // engine, so no page waits forever.
    void detach();

private:
    static gboolean on_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self);

    WindowSink& sink_;
    WebKitUserContentManager* manager_ = nullptr;
    WebKitWebView* view_ = nullptr;
};

}  // namespace dravlen::fw::gtk
