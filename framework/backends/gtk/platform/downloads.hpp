#pragma once
// Downloads of every web view: the engine's reports go to the window's sink, which decides; this
// file only obeys. A refused download is cancelled before its destination is chosen, so nothing
// is written; an accepted one is written to a name claimed exclusively in the download folder, so
// no existing file is ever replaced.

#include <webkit2/webkit2.h>

#include "framework/core/platform/platform.hpp"

namespace dravlen::fw::gtk {

// Once per web context.
void watch_downloads(WebKitWebContext* context);

// Per web view, before any other "decide-policy" handler is connected: remembers which of the
// view's recent navigations came from a user gesture, and which sink decides its downloads.
void watch_downloads(WebKitWebView* view, WindowSink& sink);
void forget_downloads(WebKitWebView* view);

}  // namespace dravlen::fw::gtk
