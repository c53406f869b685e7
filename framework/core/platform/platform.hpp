#pragma once
// The table of operating-system operations that a backend provides. The portable core decides what
// to do and calls these; a backend only turns them into OS calls and reports OS events back through
// the sinks it is given. Everything here is called on the event-loop (main) thread unless a comment
// says otherwise.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/core/assets/asset_table.hpp"
#include "framework/core/base/result.hpp"
#include "framework/core/base/task.hpp"
#include "framework/core/bridge/bridge_call.hpp"
#include "framework/core/downloads/platform_download.hpp"

namespace dravlen::fw {

// ---- windows -------------------------------------------------------------------------------

struct WindowSpec {
    std::string label;
    std::string title;
    std::string url;                  // first page, already resolved to an absolute URL
    double width = 800;               // inner size, logical pixels
    double height = 600;
    double min_width = 0;
    double min_height = 0;
    bool visible = true;
};

struct PhysicalRect {
    int32_t x = 0;                    // outer position
    int32_t y = 0;
    uint32_t width = 0;               // inner size
    uint32_t height = 0;
};

struct MonitorInfo {
    int32_t x = 0, y = 0;             // physical pixels
    uint32_t width = 0, height = 0;
    double scale = 1.0;
    // What is left for windows once panels, docks and the task bar took their share; an empty
    // area stands for the whole monitor.
    int32_t work_x = 0, work_y = 0;
    uint32_t work_width = 0, work_height = 0;
    bool primary = false;
};

// What the window frame adds around the inner area, physical pixels.
struct FrameInsets {
    uint32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Shown: the window system has put the window on screen (mapped it), after creation or a hide.
// Framed: the frame around the window changed from what frame_insets() said before (a window
// manager that frames a window only once it is mapped).
enum class WindowEventKind { CloseRequested, Moved, Resized, Focused, Unfocused, Destroyed, Shown, Framed };

struct WindowEvent {
    WindowEventKind kind;
    int32_t x = 0, y = 0;             // Moved: new outer position
    uint32_t width = 0, height = 0;   // Resized: new inner size
};

// Which frame a navigation would load in. Some engines cannot say when the navigation is asked
// for; such a backend reports `Unknown` and must honour a `LoadInSubframeOnly` answer itself.
enum class NavigationFrame { Main, Sub, Unknown };

// What the core learns from the web engine about one navigation request.
struct NavigationRequest {
    std::string url;
    NavigationFrame frame = NavigationFrame::Main;
    bool new_window = false;          // window.open, target=_blank, ...
    bool user_gesture = false;        // started by a click or key press the user made
    // Asked once more when the response came (the same navigation, not a new one; its gesture is
    // not known any more).
    bool response_check = false;
};

// What a page may ask of the web engine itself rather than of the program's commands.
enum class WebPermission { Notifications, Camera, Microphone, Geolocation, ClipboardRead, Other };

struct WebPermissionRequest {
    std::string url;  // the asking frame's address, from the engine
    NavigationFrame frame = NavigationFrame::Main;
    WebPermission kind = WebPermission::Other;
};

enum class NavigationVerdict {
    Load,
    Refuse,
    // The backend could not name the frame: load it only if it turns out to be a subframe; a
    // main-frame load of it must be stopped before any request leaves, and reported again with
    // `NavigationFrame::Main`.
    LoadInSubframeOnly,
};

// How the engine's process behind a window's page went away, in the engine's terms reduced to
// what tells recoveries apart.
enum class ContentEndKind {
    Crashed,       // the process that ran the top page ended: crashed, killed, out of memory
    FrameEnded,    // only the process of a frame inside the page ended
    Unresponsive,  // the page stopped answering; reported again while it stays so
    GpuEnded,      // the engine's graphics process ended; the engine starts a new one itself
    EngineEnded,   // the whole engine ended: the web view is gone for good and must be made anew
};

// How much memory the engine behind a window's page should keep. Low: the window is off screen
// (hidden to the tray) while its page keeps running, its timers, connections and events all
// alive, so the engine may let go of what only showing the page needs. Never anything stored:
// cookies, site storage and the disk cache stay as they are.
enum class MemoryTarget { Normal, Low };

struct ContentEnd {
    ContentEndKind kind = ContentEndKind::Crashed;
    std::string reason;  // the engine's own word for it, for nobody but a reader of the code
};

// A top-level page of a window that the engine could not load at all: no connection, no name,
// no secure channel. A server's answer of any status is a load, not a failure; nor is a load that
// another navigation or a download replaced.
struct LoadFailure {
    std::string url;
    std::string reason;  // the engine's text
};

class PlatformWindow;

// Sink through which a backend reports what happens in one window.
class WindowSink {
public:
    virtual ~WindowSink() = default;
    // Returns true when the close may proceed.
    virtual bool on_close_requested() = 0;
    virtual void on_window_event(const WindowEvent& event) = 0;
    // A navigation of any frame, or a new-window request (which never opens a window).
    virtual NavigationVerdict on_navigation(const NavigationRequest& request) = 0;
    // The user clicked or pressed a key in the window's page: in the top page's own document
    // (Main) or inside one of its frames (Sub; also the pointer or the keyboard focus going into
    // a frame). Reported before anything the input starts, so the core has heard of it when the
    // page asks to navigate. A backend that reports nothing launches no mail or phone handler.
    virtual void on_user_activation(NavigationFrame frame) { (void)frame; }
    // The engine's process behind the page went away. The core answers through the window:
    // reload, navigate, or make a new engine first.
    virtual void on_content_ended(const ContentEnd& end) { (void)end; }
    // The page stopped answering (false) or answers again (true), told once per change by an
    // engine that keeps that state rather than repeating an Unresponsive report.
    virtual void on_content_responsive(bool responsive) { (void)responsive; }
    // True when the core put a page of its own in place of the failed one: the engine then shows
    // no error page of its own.
    virtual bool on_load_failed(const LoadFailure& failure) {
        (void)failure;
        return false;
    }
    // The web engine could not be made after all: an engine whose creation finishes later
    // reports here what a window's creation would otherwise have failed with.
    virtual void on_web_engine_failed(const Error& error) { (void)error; }
    // A page asks the engine for a device or a browser feature. True grants it for this one
    // request; the backend never lets the engine keep an answer or ask the user itself. A sink
    // that does not decide refuses.
    virtual bool on_web_permission(const WebPermissionRequest& request) {
        (void)request;
        return false;
    }
    // A message posted by the page half of the bridge in a frame of this window's web view, with
    // the frame's true address and kind from the engine. The backend only carries it: the core
    // reads it, decides, and answers through `reply` once, on the event-loop thread.
    virtual void on_invoke(const BridgeCall& call, BridgeReply reply) = 0;
    // A request of this window's web view under the local asset scheme, its full address as the
    // engine saw it. An error: answer "not found".
    virtual Result<AssetResponse> on_asset_request(std::string_view url) = 0;

    // Downloads, decided by the core's DownloadTracker. The engine reports each one as it starts,
    // handing over what the core may do to it (the answer: a number for the later reports, or 0
    // when it was refused and already cancelled); then the name it suggests for it, to which the
    // core answers by setting the destination or cancelling; then how it ended. After the core cancels a download its backend reports nothing more of it. Without
    // a tracker of its own, a sink refuses every download.
    virtual DownloadId on_download_started(const DownloadReport& download, std::shared_ptr<PlatformDownload> engine) {
        (void)download;
        if (engine) engine->cancel();
        return 0;
    }
    virtual void on_download_named(DownloadId id, std::string_view suggested) { (void)id, (void)suggested; }
    virtual void on_download_ended(DownloadId id, const DownloadEnd& end) { (void)id, (void)end; }
};

class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;
    virtual Result<void> show() = 0;
    virtual Result<void> hide() = 0;
    virtual Result<void> unminimize() = 0;
    // Iconifies the window: it stays in the task bar, the dock and the overview.
    virtual Result<void> minimize() { return Error{"this window system cannot minimise a window"}; }
    virtual Result<void> set_focus() = 0;
    virtual Result<void> maximize() = 0;
    virtual Result<void> set_fullscreen(bool on) = 0;
    virtual Result<void> set_decorations(bool on) = 0;
    virtual Result<void> set_title(const std::string& title) = 0;
    virtual Result<void> set_position(int32_t x, int32_t y) = 0;         // physical, outer
    virtual Result<void> set_size(uint32_t width, uint32_t height) = 0;  // physical, inner
    // Overlay badge of the window's task-bar entry; nullopt clears it. RGBA, 8 bits per sample.
    // `description` is what a screen reader says for the badge, in the user's language.
    virtual Result<void> set_overlay_icon(std::optional<std::vector<uint8_t>> rgba, uint32_t width, uint32_t height,
                                          const std::string& description) = 0;
    // The unread number behind that badge, for desktops whose launchers show a number instead of
    // an image; nullopt clears it. Backends whose task bar shows only the overlay ignore it.
    virtual Result<void> set_badge_count(std::optional<uint32_t> /*count*/) { return success(); }
    virtual Result<void> navigate(const std::string& url) = 0;
    // The page the view showed, loaded again (its address as the engine last had it).
    virtual Result<void> reload() = 0;
    // After the engine ended for good: a new web view in the same window, loading `url`. An
    // engine that never ends for good has nothing to make anew and only navigates.
    virtual Result<void> renew_engine(const std::string& url) { return navigate(url); }
    // The page the view showed, loaded again in a new content process: the one behind it does not
    // answer, and may never. An engine whose reload gets past a stuck process only reloads.
    virtual Result<void> reload_in_new_process() { return reload(); }
    // Told once per change; the page must go on running at either target. An engine with nothing
    // to let go of, or nothing to say it with, ignores it.
    virtual Result<void> set_memory_target(MemoryTarget /*target*/) { return success(); }

    virtual bool is_visible() const = 0;
    virtual bool is_minimized() const = 0;
    virtual bool is_maximized() const = 0;
    virtual bool is_fullscreen() const = 0;
    virtual bool is_decorated() const = 0;
    virtual PhysicalRect rect() const = 0;
    virtual double scale_factor() const = 0;
    // The frame the window system draws around the inner area, as well as the backend knows it.
    virtual FrameInsets frame_insets() const { return {}; }
    // False while rect()'s place means nothing: the window system has not placed the window yet,
    // or never tells clients where their windows are.
    virtual bool knows_position() const { return true; }
};

// ---- tray ----------------------------------------------------------------------------------

enum class MenuItemKind { Plain, Check, Submenu, Separator };

struct MenuItem {
    MenuItemKind kind = MenuItemKind::Plain;
    std::string id;                   // empty for separators and submenus (the backend may assign one)
    std::string label;
    bool enabled = true;
    bool checked = false;
    std::vector<MenuItem> children;   // Submenu only
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };
// NotificationClick: the user clicked a notification the tray icon showed (Windows' balloons).
enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave, NotificationClick };

struct TrayEvent {
    TrayEventKind kind = TrayEventKind::Click;
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Up;
};

struct TraySpec {
    std::string id;
    std::string tooltip;
    std::optional<std::vector<uint8_t>> icon_png;
    std::vector<MenuItem> menu;
    bool menu_on_left_click = false;
};

class TraySink {
public:
    virtual ~TraySink() = default;
    // The user picked an item. A backend only reports the pick: it leaves check marks as they
    // are, and the core sets them through PlatformTray::set_checked.
    virtual void on_menu_item(const std::string& id) = 0;
    virtual void on_tray_event(const TrayEvent& event) = 0;
    // Whether something on the desktop shows the icon, first once the backend knows, then at each
    // change (a panel's tray started, ended or restarted).
    virtual void on_shown_changed(bool shown) { (void)shown; }
};

class PlatformTray {
public:
    virtual ~PlatformTray() = default;
    virtual Result<void> set_tooltip(const std::string& text) = 0;
    // Shows check item `id` with the given mark, also to a host that is drawing the menu now.
    // Fails when the menu has no check item of that id.
    virtual Result<void> set_checked(const std::string& id, bool checked) = 0;
    // Whether something on the desktop shows the icon now. Desktops without a tray host (GNOME
    // as installed) show nothing, and the icon is then no way back to the program.
    virtual bool shown() const { return true; }
};

// ---- the platform --------------------------------------------------------------------------

// Every `app_id` and `scheme` a backend is given here passed check_app_id and
// check_own_link_scheme (framework/core/base/app_id.hpp) when the application was built: a backend
// uses them as names of files, folders, registry keys and pipes as they are, without checks of
// its own. Every address open_url is given is a web, mail or phone address in its
// serialised form (open_on_desktop), so a backend opens it as it is.
class Platform {
public:
    virtual ~Platform() = default;

    // Event loop. run() blocks on the calling (main) thread until quit(); on_ready runs once inside.
    virtual int run(std::function<void()> on_ready) = 0;
    virtual void quit(int exit_code) = 0;
    // Thread-safe: queue work onto the event-loop thread. It runs there once, or, when the loop
    // ends first, is destroyed there (or where the platform itself is destroyed) without running.
    virtual void post_to_main(Task task) = 0;
    // Called on the event-loop thread: `task` runs there once, `delay` from now or later. For the
    // few bounded retries the program makes; nothing cancels it, so the task checks whether it is
    // still wanted.
    virtual void post_after(std::chrono::milliseconds delay, Task task) = 0;
    // Called on the event-loop thread: gives the memory allocator's free pages back to the
    // system. An allocator keeps what a burst of work freed for the next one; a program that has
    // settled after its start has no such burst coming. One that returns them by itself does
    // nothing here.
    virtual void release_free_memory() {}
    // Called on the event-loop thread when the session asks the program to end (logout, shutdown,
    // an interrupt from a terminal). Set before run(). The program's last saving is done when the
    // handler returns, so a backend may let the session end the process right after it. A platform
    // whose session never asks keeps no handler.
    virtual void set_end_request_handler(std::function<void()> /*fn*/) {}

    // Web views keep cookies, storage and caches for this application id between runs, in
    // folders private to the user. Called once, before the first window. A backend that cannot
    // keep them safely reports why and keeps them for this run only.
    virtual Result<void> use_persistent_web_data(const std::string& /*app_id*/) {
        return Error{"this platform keeps web data for the current run only"};
    }

    // Pages under this scheme are the program's own: their requests go to the sink of the window
    // that made them (on_asset_request). Called once, before the first window.
    virtual Result<void> use_asset_scheme(const std::string& /*scheme*/) { return success(); }
    // The whole origin, "scheme://host", for an engine that answers requests for an origin rather
    // than serving a scheme (the host then tells the program's pages apart from the network's).
    virtual Result<void> use_asset_origin(const std::string& scheme, const std::string& /*host*/) {
        return use_asset_scheme(scheme);
    }

    // Process and user environment.
    virtual std::vector<std::string> process_args() const = 0;     // argv, program path first
    virtual std::optional<std::filesystem::path> config_dir(const std::string& app_id) const = 0;
    virtual std::vector<std::string> preferred_languages() const = 0;
    virtual std::filesystem::path executable_path() const = 0;

    // A window whose web engine cannot be used fails with ErrorKind::WebEngineUnavailable or
    // WebEngineFileMissing and the technical detail; the program tells the user.
    virtual Result<std::unique_ptr<PlatformWindow>> create_window(const WindowSpec& attrs, WindowSink& sink) = 0;
    virtual std::vector<MonitorInfo> monitors() const = 0;
    virtual Result<std::unique_ptr<PlatformTray>> create_tray(const TraySpec& attrs, TraySink& sink) = 0;

    // Hand a URL to the desktop's default handler for its scheme. Reached only through
    // open_on_desktop, which decides which addresses may go.
    virtual Result<void> open_url(const std::string& url) = 0;

    // Single instance, per user and application id. Returns true in the primary process, whose
    // `on_second_launch` then receives each later launch's argument list and working directory on
    // the event-loop thread. Returns false in a later process after it handed its own arguments
    // over (or gave up finding the primary); that process must end with exit code 0.
    using SecondLaunchFn = std::function<void(std::vector<std::string> args, std::string cwd)>;
    virtual Result<bool> acquire_single_instance(const std::string& app_id, SecondLaunchFn on_second_launch) = 0;
    // Thread-safe. The primary gives up its claim before something else (an installer) starts the
    // program again: later launches no longer reach this process and the next copy becomes primary.
    virtual void release_single_instance() = 0;
    // Thread-safe. Takes a released claim back (the installer could not be started); false when
    // another copy has become the primary meanwhile.
    virtual bool reclaim_single_instance() = 0;

    // Launch at login with the given arguments after the program path.
    virtual Result<bool> autostart_enabled(const std::string& app_id) = 0;
    virtual Result<void> enable_autostart(const std::string& app_id, const std::vector<std::string>& args) = 0;
    virtual Result<void> disable_autostart(const std::string& app_id) = 0;

    // Make the desktop start this program with the link as its only argument for `scheme` links.
    virtual Result<void> register_url_scheme(const std::string& app_id, const std::string& scheme) = 0;

    virtual Result<void> show_notification(const std::string& title, const std::string& body) = 0;
    // Called on the event-loop thread when the user clicks one of this program's notifications.
    // A backend whose notifications cannot be clicked keeps no handler.
    virtual void set_notification_click_handler(std::function<void()> /*fn*/) {}

    // The user's folder for downloaded files, created when missing.
    virtual Result<std::filesystem::path> downloads_folder() { return Error{"this platform has no download folder"}; }

    // Tells the user why the program cannot go on, before it ends, and returns once they have
    // read it. A program with no console shows a dialog; a backend whose standard error stream
    // reaches the user (the program prints the same text there) shows nothing.
    virtual void show_error_message(const std::string& /*title*/, const std::string& /*text*/) {}
};

}  // namespace dravlen::fw
