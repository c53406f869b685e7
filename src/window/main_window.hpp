#pragma once
// The main window's lifecycle: every way back to it ends in show_main_window, and closing it only
// hides it (the tray's Quit is the way out).

#include <string>

#include "src/common/labels.hpp"

namespace dravlen::fw {
class App;
struct WindowEventContext;
}

namespace dravlen::shell {

// Show, unminimise, focus, in that order; each failure is ignored and the next step still runs.
void show_main_window(fw::App& app);

// The window-event listener: a close request of `main` is prevented and the window hidden, or
// minimised while the desktop shows no tray icon.
void on_window_event(fw::App& app, fw::WindowEventContext& ctx);

// The tray's answer to whether the desktop shows its icon: a hidden main window with no icon to
// bring it back is shown minimised.
void on_tray_shown_changed(fw::App& app, bool shown);

// How a download the user started ended (`saved`: the file's full path, or empty with `failure`),
// told in a desktop notification.
void notify_download_finished(fw::App& app, const std::string& saved, const std::string& failure);

}  // namespace dravlen::shell
