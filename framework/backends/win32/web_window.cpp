/*
 * Runs the main window: a Win32 top-level window whose client area is filled by web content.
 * create makes the HWND first, sizes it, and only then has the factory build the content inside
 * it. From then on Windows messages pass through proc to handle, which keeps the content's bounds
 * and visibility in step and reports changes to the sink. The setters mostly just call Windows,
 * and the messages that follow do the reporting. Once the HWND is destroyed, hwnd_ and content_
 * are null, and the object may live on in that state.
 */
#include "framework/backends/win32/web_window.hpp"

#include <dwmapi.h>

#include <cmath>
#include <cwchar>

#include "framework/backends/win32/registry.hpp"
#include "framework/os/win32/system_text.hpp"

namespace dravlen::fw::win32 {
namespace {

using os::win32::last_error_text;
using os::win32::widen;

constexpr DWORD kDecoratedStyle = WS_OVERLAPPEDWINDOW;
// Keeps the sizing frame and the minimise, maximise and system menu bits of the decorated style,
// so the window can still be resized; what it lacks is the caption.
constexpr DWORD kPlainStyle = WS_POPUP | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_SYSMENU;

Result<void> failed(const char* what) { return Error{std::string(what) + ": " + last_error_text()}; }

// Falls back to 96 without a window or when Windows gives no DPI, so callers can scale without
// checking.
UINT dpi_of(HWND hwnd) {
    UINT dpi = hwnd != nullptr ? ::GetDpiForWindow(hwnd) : 0;
    return dpi == 0 ? USER_DEFAULT_SCREEN_DPI : dpi;
}

// Logical units to physical pixels: 800 at 144 DPI is 800 * 144 / 96 = 1200.
LONG scaled(double logical, UINT dpi) {
    return static_cast<LONG>(std::lround(logical * dpi / USER_DEFAULT_SCREEN_DPI));
}

// DWMWA_USE_IMMERSIVE_DARK_MODE, spelled out: older SDK headers lack it.
constexpr DWORD kUseImmersiveDarkMode = 20;

// Windows draws the title bar light unless told otherwise. Windows before 10 (1809) refuses the
// attribute, and its title bar stays light as it has to.
void follow_dark_mode(HWND hwnd) {
    const BOOL dark = user_prefers_dark_apps() ? TRUE : FALSE;
    ::DwmSetWindowAttribute(hwnd, kUseImmersiveDarkMode, &dark, sizeof dark);
}

}  // namespace

WebWindow::WebWindow(WindowSink& sink, const WindowSpec& attrs, std::function<void()> on_end_session,
                     TaskbarListFactory taskbar)
    : sink_(sink),
      on_end_session_(std::move(on_end_session)),
      min_width_(attrs.min_width),
      min_height_(attrs.min_height),
      overlay_(std::move(taskbar)) {}

Result<std::unique_ptr<WebWindow>> WebWindow::create(const WindowSpec& attrs, WindowSink& sink,
                                                     const WebContentFactory& factory, WebContentOptions options,
                                                     std::function<void()> on_end_session, TaskbarListFactory taskbar) {
    // Runs once per process, on the first create. A class that is already registered under this
    // name counts as success.
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &WebWindow::proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.hIcon = load_app_icon(false);
        wc.hIconSm = load_app_icon(true);
        wc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = kClassName;
        return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    if (!registered) return Error{failed("window class").error()};

    // The raw pointer travels as the creation parameter, and proc stores it during WM_NCCREATE.
    // Messages sent while CreateWindowExW is still running therefore already reach handle, before
    // content_ exists.
    std::unique_ptr<WebWindow> window(new WebWindow(sink, attrs, std::move(on_end_session), std::move(taskbar)));
    // Created at the system's place and default size, then sized for the DPI of the monitor it
    // landed on: only the window knows that DPI.
    HWND hwnd = ::CreateWindowExW(0, kClassName, widen(attrs.title).c_str(), kDecoratedStyle | WS_CLIPCHILDREN,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                  ::GetModuleHandleW(nullptr), window.get());
    if (hwnd == nullptr) return Error{failed("main window").error()};
    // A program run as administrator hears nothing from the taskbar unless it lets this through.
    ::ChangeWindowMessageFilterEx(hwnd, taskbar_button_created_message(), MSGFLT_ALLOW, nullptr);
    ::ChangeWindowMessageFilterEx(hwnd, taskbar_created_message(), MSGFLT_ALLOW, nullptr);
    follow_dark_mode(hwnd);
    const UINT dpi = dpi_of(hwnd);
    // The requested size is logical and means the client area, so it is scaled first and the frame
    // added after.
    SIZE outer = window->outer_size(static_cast<uint32_t>(scaled(attrs.width, dpi)),
                                    static_cast<uint32_t>(scaled(attrs.height, dpi)));
    ::SetWindowPos(hwnd, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    options.window_label = attrs.label;
    options.first_url = attrs.url;
    auto content = factory(hwnd, sink, options);
    // Destroying the window runs WM_DESTROY: the sink hears Destroyed and hwnd_ becomes null, so
    // the destructor does not destroy it a second time.
    if (!content) {
        ::DestroyWindow(hwnd);
        return content.failure();
    }
    window->content_ = std::move(*content);
    // The size messages so far came before content_ was set, so the content gets its first bounds
    // by hand.
    RECT client{};
    ::GetClientRect(hwnd, &client);
    window->content_->set_bounds(client);
    // Not shown yet: the engine must hear of the window's first show to paint and take input.
    window->content_->set_visible(false);

    // Showing the window sends WM_SHOWWINDOW, and that turns the content visible. content_ must be
    // in place by now, or it would miss this first show.
    if (attrs.visible) {
        ::ShowWindow(hwnd, SW_SHOWNORMAL);
        ::UpdateWindow(hwnd);
    }
    return window;
}

WebWindow::~WebWindow() {
    // The content goes first, while its parent window still exists. Clearing the stored pointer
    // then sends the remaining messages to DefWindowProcW, so a window destroyed from here reports
    // no Destroyed event to the sink.
    content_.reset();
    if (hwnd_ != nullptr) {
        ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        ::DestroyWindow(hwnd_);
    }
}

LRESULT CALLBACK WebWindow::proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<WebWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        self->hwnd_ = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<WebWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // No object is attached before WM_NCCREATE (WM_GETMINMAXINFO can come earlier) or after
    // WM_DESTROY.
    if (self == nullptr) return ::DefWindowProcW(hwnd, msg, wparam, lparam);
    return self->handle(msg, wparam, lparam);
}

LRESULT WebWindow::handle(UINT msg, WPARAM wparam, LPARAM lparam) {
    // The taskbar's messages get their numbers at run time, so they cannot be cases of the switch.
    // The test against 0 keeps WM_NULL from matching if a number could not be had.
    if (msg == taskbar_button_created_message() && msg != 0) {
        // Sent for each new button: after every show of a hidden window and after Explorer restarts.
        overlay_.button_created(hwnd_);
        return 0;
    }
    if (msg == taskbar_created_message() && msg != 0) {
        overlay_.taskbar_created(hwnd_);
        return 0;
    }
    switch (msg) {
        case WM_CLOSE:
            // The core decides; a close it lets through destroys the window.
            if (sink_.on_close_requested()) ::DestroyWindow(hwnd_);
            // Returning without DefWindowProcW keeps a refused window open; the default handling
            // would destroy it.
            return 0;
        case WM_DESTROY:
            // The sink is told while the content and hwnd_ are still there; both are gone when
            // this case returns.
            sink_.on_window_event(WindowEvent{WindowEventKind::Destroyed});
            content_.reset();
            ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
            // Marks the window as gone: the state queries answer false from here on, and the
            // destructor leaves the handle alone.
            hwnd_ = nullptr;
            return 0;
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
            const UINT dpi = dpi_of(hwnd_);
            SIZE min = outer_size(static_cast<uint32_t>(scaled(min_width_, dpi)),
                                  static_cast<uint32_t>(scaled(min_height_, dpi)));
            // Each axis counts on its own; a minimum of 0 leaves the system's limit in place.
            // Windows wants the outer size in physical pixels, hence the scaling and the added
            // frame.
            if (min_width_ > 0) info->ptMinTrackSize.x = min.cx;
            if (min_height_ > 0) info->ptMinTrackSize.y = min.cy;
            return 0;
        }
        case WM_DPICHANGED: {
            // Windows suggests the rectangle that keeps the logical size on the new monitor.
            const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
            ::SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                           suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            // The new size and place reach the content and the sink through the WM_SIZE and
            // WM_MOVE that SetWindowPos causes.
            return 0;
        }
        case WM_MOVE: {
            // A minimised window sits far off screen; that is no place to remember.
            if (::IsIconic(hwnd_)) return 0;
            if (content_) content_->parent_moved();
            RECT outer{};
            ::GetWindowRect(hwnd_, &outer);
            // Reports the outer corner, the one set_position takes, rather than the client corner
            // that WM_MOVE carries.
            sink_.on_window_event(WindowEvent{WindowEventKind::Moved, outer.left, outer.top});
            return 0;
        }
        case WM_SIZE: {
            RECT client{};
            ::GetClientRect(hwnd_, &client);
            if (content_) {
                content_->set_bounds(client);
                // A hidden window can be resized too, and that must not switch the content on.
                content_->set_visible(wparam != SIZE_MINIMIZED && ::IsWindowVisible(hwnd_));
            }
            // Minimising shrinks the client area to nothing; reported, it would pass for a size
            // the user chose.
            if (wparam != SIZE_MINIMIZED) {
                WindowEvent event{WindowEventKind::Resized};
                event.width = static_cast<uint32_t>(client.right - client.left);
                event.height = static_cast<uint32_t>(client.bottom - client.top);
                sink_.on_window_event(event);
            }
            return 0;
        }
        case WM_SHOWWINDOW:
            // This message comes before the window's state changes, so wparam tells the new state
            // where IsWindowVisible would still tell the old one.
            if (content_) content_->set_visible(wparam != 0 && !::IsIconic(hwnd_));
            if (wparam != 0) {
                sink_.on_window_event(WindowEvent{WindowEventKind::Shown});
            } else {
                // A hidden window loses its taskbar button; the next show brings a new one,
                // announced by the button-created message.
                overlay_.button_gone();
            }
            break;
        case WM_ACTIVATE:
            sink_.on_window_event(
                WindowEvent{LOWORD(wparam) == WA_INACTIVE ? WindowEventKind::Unfocused : WindowEventKind::Focused});
            // The keyboard focus goes to the page. DefWindowProcW would give it to the window
            // itself, which is why this case returns without it.
            if (LOWORD(wparam) != WA_INACTIVE && content_) content_->focus();
            return 0;
        case WM_ENDSESSION:
            // A wparam of 0 means the session goes on after all. Otherwise the process may be
            // ended as soon as this returns, so the callback has to finish its work before it
            // returns.
            if (wparam != 0 && on_end_session_) on_end_session_();
            return 0;
        case WM_SETTINGCHANGE:
            // Sent to top-level windows when the person switches between light and dark mode.
            if (lparam != 0 && std::wcscmp(reinterpret_cast<const wchar_t*>(lparam), L"ImmersiveColorSet") == 0)
                follow_dark_mode(hwnd_);
            break;
        default:
            break;
    }
    return ::DefWindowProcW(hwnd_, msg, wparam, lparam);
}

DWORD WebWindow::style() const { return static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_STYLE)); }

SIZE WebWindow::outer_size(uint32_t inner_width, uint32_t inner_height) const {
    // The rectangle grows outward from the client area: if 800 by 600 becomes left -8, top -31,
    // right 808, bottom 608, the outer size is 816 by 639. The live style is used, so the result
    // follows the current decorations.
    RECT r{0, 0, static_cast<LONG>(inner_width), static_cast<LONG>(inner_height)};
    ::AdjustWindowRectExForDpi(&r, style(), FALSE, 0, dpi_of(hwnd_));
    return SIZE{r.right - r.left, r.bottom - r.top};
}

Result<void> WebWindow::show() {
    ::ShowWindow(hwnd_, maximize_on_show_ ? SW_SHOWMAXIMIZED : SW_SHOW);
    // Used up by this one show; later shows keep whatever state the window is in.
    maximize_on_show_ = false;
    return success();
}

Result<void> WebWindow::hide() {
    ::ShowWindow(hwnd_, SW_HIDE);
    return success();
}

Result<void> WebWindow::unminimize() {
    // Only for a minimised window, as SW_RESTORE would also undo a maximised one.
    if (::IsIconic(hwnd_)) ::ShowWindow(hwnd_, SW_RESTORE);
    return success();
}

Result<void> WebWindow::set_focus() {
    // Windows grants the foreground only to the active process or with a later copy's consent
    // (AllowSetForegroundWindow); without it the taskbar button flashes instead.
    if (!::SetForegroundWindow(hwnd_)) ::FlashWindow(hwnd_, TRUE);
    return success();
}

Result<void> WebWindow::maximize() {
    if (!::IsWindowVisible(hwnd_)) {
        // Maximizing would show it; the state is kept until the window is shown.
        maximize_on_show_ = true;
        return success();
    }
    ::ShowWindow(hwnd_, SW_MAXIMIZE);
    return success();
}

Result<void> WebWindow::set_fullscreen(bool on) {
    // A second call with true would overwrite the saved placement with the fullscreen one, and the
    // way back would be lost.
    if (on == fullscreen_) return success();
    if (on) {
        // GetWindowPlacement needs the length filled in. Both queries come before the style is
        // touched, so a failure leaves the window as it was.
        before_fullscreen_.length = sizeof before_fullscreen_;
        if (!::GetWindowPlacement(hwnd_, &before_fullscreen_)) return failed("fullscreen");
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        if (!::GetMonitorInfoW(::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor))
            return failed("fullscreen");
        ::SetWindowLongPtrW(hwnd_, GWL_STYLE, static_cast<LONG_PTR>((style() & ~WS_OVERLAPPEDWINDOW) | WS_POPUP));
        // The whole monitor, taskbar area included, not just the work area.
        const RECT& m = monitor.rcMonitor;
        ::SetWindowPos(hwnd_, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                       SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
        fullscreen_ = true;
    } else {
        fullscreen_ = false;
        // Both style sets are taken out and one is put back, chosen by decorated_ as it stands
        // now, since set_decorations may have changed it meanwhile. Other bits, such as
        // WS_VISIBLE, stay. The style goes back before the placement, so the old rectangle is
        // applied to a window with its frame.
        DWORD restored = (style() & ~(WS_POPUP | WS_OVERLAPPEDWINDOW)) | (decorated_ ? kDecoratedStyle : kPlainStyle);
        ::SetWindowLongPtrW(hwnd_, GWL_STYLE, static_cast<LONG_PTR>(restored));
        ::SetWindowPlacement(hwnd_, &before_fullscreen_);
        ::SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
    return success();
}

Result<void> WebWindow::set_decorations(bool on) {
    decorated_ = on;
    if (fullscreen_) return success();  // applied when fullscreen ends
    // Windows keeps using the old frame after a style change until SWP_FRAMECHANGED makes it
    // recalculate. The outer rectangle stays, so the client area gains or loses the room of the
    // caption.
    DWORD next = (style() & ~(WS_POPUP | WS_OVERLAPPEDWINDOW)) | (on ? kDecoratedStyle : kPlainStyle);
    ::SetWindowLongPtrW(hwnd_, GWL_STYLE, static_cast<LONG_PTR>(next));
    ::SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    return success();
}

Result<void> WebWindow::set_title(const std::string& title) {
    if (!::SetWindowTextW(hwnd_, widen(title).c_str())) return failed("title");
    return success();
}

Result<void> WebWindow::set_position(int32_t x, int32_t y) {
    if (!::SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
        return failed("position");
    return success();
}

Result<void> WebWindow::set_size(uint32_t width, uint32_t height) {
    // Takes the client size in physical pixels, unlike the logical minimum and starting sizes, and
    // adds the frame.
    SIZE outer = outer_size(width, height);
    if (!::SetWindowPos(hwnd_, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)) {
        return failed("size");
    }
    return success();
}

Result<void> WebWindow::set_overlay_icon(std::optional<std::vector<uint8_t>> rgba, uint32_t width, uint32_t height,
                                         const std::string& description) {
    // No picture is a valid request, passed on as an empty icon with an empty description.
    if (!rgba) return overlay_.want(hwnd_, Icon(), std::wstring());
    auto icon = icon_from_rgba(*rgba, width, height);
    // Pixels that cannot be made into an icon end here, before the overlay is asked to change.
    if (!icon) return Error{icon.error()};
    return overlay_.want(hwnd_, std::move(*icon), widen(description));
}

Result<void> WebWindow::navigate(const std::string& url) {
    // content_ is null once WM_DESTROY has run, so a late call gets an error instead of a null
    // access.
    if (!content_) return Error{"the window has no web content"};
    return content_->navigate(url);
}

Result<void> WebWindow::reload() {
    if (!content_) return Error{"the window has no web content"};
    return content_->reload();
}

Result<void> WebWindow::renew_engine(const std::string& url) {
    if (!content_) return Error{"the window has no web content"};
    return content_->renew(url);
}

Result<void> WebWindow::set_memory_target(MemoryTarget target) {
    if (!content_) return Error{"the window has no web content"};
    content_->set_memory_target(target);
    return success();
}

bool WebWindow::is_visible() const { return hwnd_ != nullptr && ::IsWindowVisible(hwnd_); }
bool WebWindow::is_minimized() const { return hwnd_ != nullptr && ::IsIconic(hwnd_); }
// A maximise still waiting for the next show counts already, so a hidden window answers as it will
// appear.
bool WebWindow::is_maximized() const { return hwnd_ != nullptr && (::IsZoomed(hwnd_) || maximize_on_show_); }

PhysicalRect WebWindow::rect() const {
    PhysicalRect out;
    if (hwnd_ == nullptr) return out;
    RECT outer{}, client{};
    ::GetWindowRect(hwnd_, &outer);
    ::GetClientRect(hwnd_, &client);
    // The corner is that of the outer frame but the size is that of the client area: the same pair
    // that set_position and set_size take and the Moved and Resized events carry.
    out.x = outer.left;
    out.y = outer.top;
    out.width = static_cast<uint32_t>(client.right - client.left);
    out.height = static_cast<uint32_t>(client.bottom - client.top);
    return out;
}

// 144 DPI gives 1.5; with the window gone it is 1.0.
double WebWindow::scale_factor() const { return static_cast<double>(dpi_of(hwnd_)) / USER_DEFAULT_SCREEN_DPI; }

FrameInsets WebWindow::frame_insets() const {
    if (hwnd_ == nullptr) return {};
    // The frame at the window's own DPI, invisible resize borders included: GetWindowRect counts
    // them too.
    RECT r{0, 0, 0, 0};
    ::AdjustWindowRectExForDpi(&r, style(), FALSE, 0, dpi_of(hwnd_));
    // An edge without a frame gives 0, and the clamp keeps a negative value from wrapping to a
    // huge unsigned one. An empty rectangle grown to -8, -31, 8, 8 yields insets of 8, 31, 8 and
    // 8.
    auto inset = [](LONG v) { return static_cast<uint32_t>(std::max<LONG>(0, v)); };
    return FrameInsets{inset(-r.left), inset(-r.top), inset(r.right), inset(r.bottom)};
}

}  // namespace dravlen::fw::win32
