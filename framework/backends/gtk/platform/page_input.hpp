#pragma once
// The user's clicks and key presses in a web view's frames (the core's input rule, on the bridge's
// transport), and the top page's plain clicks on links to other sites (bridge/cross_site_links.js),
// as the bridge's isolated world reports them through the page's web process
// (web_process/bridge_transport.cpp). The window's sink decides; this file only passes the reports
// on and loads what the sink lets through.

#include <webkit2/webkit2.h>

#include "framework/core/platform/platform.hpp"

namespace dravlen::fw::gtk {

// Adds the link script to every frame of the views made with `manager` and sends the input and
// link reports about `view` to the view's sink (WebEngine::view_sink). Once per view, after
// the bridge's own scripts.
void watch_page_input(WebKitUserContentManager* manager, WebKitWebView* view);
void forget_page_input(WebKitWebView* view);

}  // namespace dravlen::fw::gtk
