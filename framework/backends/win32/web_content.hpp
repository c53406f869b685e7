#pragma once
// What the Windows main window needs of the web view that fills its client area. The window owns
// the HWND, its geometry and state; the web content owns everything the page does and reports it
// through the same WindowSink the window was created with (bridge calls, asset requests,
// navigation and download decisions, user activation). Everything runs on the UI thread.
#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "framework/core/base/result.hpp"
#include "framework/core/platform/platform.hpp"

namespace dravlen::fw::win32 {

struct WebContentOptions {
    std::string window_label;
    std::string first_url;                      // absolute, already resolved by the core
    std::filesystem::path user_data_folder;     // where sign-ins and site data persist
    bool dev_tools = false;                     // context menus and dev tools: test/debug builds only
};

class WebContent {
public:
    virtual ~WebContent() = default;
    // Client-area rectangle of the parent window, physical pixels.
    virtual void set_bounds(const RECT& client) = 0;
    // Whether the window shows the content: false when hidden to the tray or minimised.
    virtual void set_visible(bool visible) = 0;
    // Low while the window is in the tray and its page keeps running; Normal before it comes back.
    virtual void set_memory_target(MemoryTarget target) { (void)target; }
    // The window moved: pop-ups, the input method's window and accessibility bounds follow it.
    virtual void parent_moved() {}
    virtual void focus() = 0;
    virtual Result<void> navigate(const std::string& url) = 0;
    // The page the view showed, again, after its process ended.
    virtual Result<void> reload() = 0;
    // The engine ended for good: a new one in the same window, loading `url`.
    virtual Result<void> renew(const std::string& url) = 0;
};

// Made by the window once its HWND exists. Creation may finish asynchronously: calls made before
// the engine is ready are kept and replayed in order.
using WebContentFactory =
    std::function<Result<std::unique_ptr<WebContent>>(HWND parent, WindowSink& sink, const WebContentOptions& options)>;

}  // namespace dravlen::fw::win32
