#include "framework/backends/win32/tray_icon.hpp"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <cwchar>

#include "framework/os/win32/system_text.hpp"

namespace dravlen::fw::win32 {
namespace {

using os::win32::last_error_text;
using os::win32::widen;

constexpr UINT kIconId = 1;

// Copies text into a fixed NOTIFYICONDATAW field, cut short (never mid-pair) when it is too long.
template <size_t N>
void copy_field(wchar_t (&field)[N], const std::wstring& text) {
    size_t n = text.size() < N - 1 ? text.size() : N - 1;
    if (n > 0 && n < text.size() && IS_HIGH_SURROGATE(text[n - 1])) --n;
    std::wmemcpy(field, text.data(), n);
    field[n] = L'\0';
}

class SystemNotifyArea final : public NotifyArea {
public:
    BOOL notify(DWORD message, NOTIFYICONDATAW* data) override { return ::Shell_NotifyIconW(message, data); }
};

UINT dpi_of(HWND hwnd) {
    const UINT dpi = hwnd != nullptr ? ::GetDpiForWindow(hwnd) : 0;
    return dpi == 0 ? USER_DEFAULT_SCREEN_DPI : dpi;
}

}  // namespace

std::shared_ptr<NotifyArea> system_notify_area() { return std::make_shared<SystemNotifyArea>(); }

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(const TraySpec& attrs, TraySink& sink,
                                                   std::shared_ptr<NotifyArea> area, TrayRetry retry) {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &TrayIcon::proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = kClassName;
        return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    if (!registered) return Error{"tray: " + last_error_text()};

    std::unique_ptr<TrayIcon> tray(new TrayIcon(sink, attrs.menu_on_left_click, std::move(area), retry));
    // A top-level window that is never shown: message-only windows miss TaskbarCreated.
    tray->hwnd_ = ::CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
    if (tray->hwnd_ == nullptr) return Error{"tray: " + last_error_text()};
    ::SetWindowLongPtrW(tray->hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tray.get()));
    tray->taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");
    // A program run as administrator hears nothing from Explorer unless it lets this through.
    ::ChangeWindowMessageFilterEx(tray->hwnd_, tray->taskbar_created_, MSGFLT_ALLOW, nullptr);

    auto menu = TrayMenu::build(attrs.menu);
    if (!menu) return Error{menu.error()};
    tray->menu_ = std::move(*menu);
    if (attrs.icon_png) {
        auto icon = icon_from_png(*attrs.icon_png);
        if (!icon) return Error{"tray: " + icon.error()};
        tray->fallback_icon_ = std::move(*icon);
    }
    tray->load_icon(dpi_of(tray->hwnd_));
    tray->tooltip_ = widen(attrs.tooltip);
    tray->retries_left_ = retry.attempts;
    tray->add_or_wait();
    return tray;
}

TrayIcon::~TrayIcon() {
    if (on_destroy) on_destroy();
    if (added_) {
        NOTIFYICONDATAW data = base_data();
        area_->notify(NIM_DELETE, &data);
    }
    menu_.reset();
    if (hwnd_ != nullptr) {
        if (timer_) ::KillTimer(hwnd_, kRetryTimer);
        ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        ::DestroyWindow(hwnd_);
    }
}

NOTIFYICONDATAW TrayIcon::base_data() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = hwnd_;
    data.uID = kIconId;
    return data;
}

// The executable's icon at the notification area's size for this DPI (16 px at 100 %, 20 at 125 %,
// 24 at 150 %, ...), from the image of that size in the resource or scaled down from a larger one;
// the core's PNG when the executable carries no icon.
// LoadIconMetric's size follows the DPI the program started with; this one is given the size.
// Common controls 6 (the manifest's) has it; MinGW's import library lacks it.
void TrayIcon::load_icon(UINT dpi) {
    using LoadScaled = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);
    static const auto load_scaled = reinterpret_cast<LoadScaled>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"comctl32.dll"), "LoadIconWithScaleDown")));
    const int size = ::GetSystemMetricsForDpi(SM_CXSMICON, dpi);
    HICON loaded = nullptr;
    const HINSTANCE self = ::GetModuleHandleW(nullptr);
    const bool ok = load_scaled != nullptr && size > 0
                        ? SUCCEEDED(load_scaled(self, MAKEINTRESOURCEW(kAppIconResource), size, size, &loaded))
                        : SUCCEEDED(::LoadIconMetric(self, MAKEINTRESOURCEW(kAppIconResource), LIM_SMALL, &loaded));
    if (ok) icon_ = Icon(loaded);
}

bool TrayIcon::add_icon() {
    NOTIFYICONDATAW data = base_data();
    const HICON icon = icon_.get() != nullptr ? icon_.get() : fallback_icon_.get();
    data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP | (icon != nullptr ? NIF_ICON : 0);
    data.uCallbackMessage = kCallbackMessage;
    data.hIcon = icon;
    copy_field(data.szTip, tooltip_);
    added_ = area_->notify(NIM_ADD, &data) != FALSE;
    if (!added_) return false;
    data.uVersion = NOTIFYICON_VERSION_4;
    area_->notify(NIM_SETVERSION, &data);
    stop_retrying();
    return true;
}

// However the icon got in (a retry, or a taskbar that announced itself meanwhile), a retry still
// pending would only add it twice.
void TrayIcon::stop_retrying() {
    if (!timer_) return;
    ::KillTimer(hwnd_, kRetryTimer);
    timer_ = false;
}

// The icon as it is now, onto an icon the notification area still shows.
bool TrayIcon::show_icon() {
    NOTIFYICONDATAW data = base_data();
    const HICON icon = icon_.get() != nullptr ? icon_.get() : fallback_icon_.get();
    if (icon == nullptr) return true;
    data.uFlags = NIF_ICON;
    data.hIcon = icon;
    return area_->notify(NIM_MODIFY, &data) != FALSE;
}

void TrayIcon::add_or_wait() {
    if (add_icon()) return;
    retry_later();
}

void TrayIcon::retry_later() {
    if (timer_ || retries_left_ <= 0) return;
    timer_ = ::SetTimer(hwnd_, kRetryTimer, retry_.interval_ms, nullptr) != 0;
}

Result<void> TrayIcon::set_tooltip(const std::string& text) {
    tooltip_ = widen(text);
    if (!added_) return success();  // it goes in with the icon
    NOTIFYICONDATAW data = base_data();
    data.uFlags = NIF_TIP | NIF_SHOWTIP;
    copy_field(data.szTip, tooltip_);
    if (!area_->notify(NIM_MODIFY, &data)) return Error{"tray tooltip: the notification area refused it"};
    return success();
}

Result<void> TrayIcon::set_checked(const std::string& id, bool checked) { return menu_->set_checked(id, checked); }

Result<void> TrayIcon::show_balloon(const std::string& title, const std::string& body) {
    if (!added_) return Error{"notification: the notification area has not taken the tray icon yet"};
    NOTIFYICONDATAW data = base_data();
    data.uFlags = NIF_INFO;
    copy_field(data.szInfoTitle, widen(title));
    copy_field(data.szInfo, widen(body));
    data.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON | NIIF_RESPECT_QUIET_TIME;
    if (!area_->notify(NIM_MODIFY, &data)) return Error{"notification: the notification area refused it"};
    return success();
}

void TrayIcon::open_menu(int x, int y) {
    // The menu closes when the user clicks elsewhere only if our window is in the foreground.
    ::SetForegroundWindow(hwnd_);
    UINT align = ::GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    escaped_ = false;
    HHOOK hook = ::SetWindowsHookExW(WH_MSGFILTER, &TrayIcon::menu_filter, nullptr, ::GetCurrentThreadId());
    const UINT command = static_cast<UINT>(::TrackPopupMenuEx(
        menu_->handle(), align | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, x, y, hwnd_, nullptr));
    if (hook != nullptr) ::UnhookWindowsHookEx(hook);
    ::PostMessageW(hwnd_, WM_NULL, 0, 0);
    if (command != 0) {
        ::PostMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    } else if (escaped_) {
        // Esc gives the keyboard back to the notification area, where the user was.
        NOTIFYICONDATAW data = base_data();
        area_->notify(NIM_SETFOCUS, &data);
    }
}

bool TrayIcon::escaped_ = false;

LRESULT CALLBACK TrayIcon::menu_filter(int code, WPARAM wparam, LPARAM lparam) {
    if (code == MSGF_MENU) {
        const auto* msg = reinterpret_cast<const MSG*>(lparam);
        if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) escaped_ = true;
    }
    return ::CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK TrayIcon::proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<TrayIcon*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcW(hwnd, msg, wparam, lparam);
    return self->handle(msg, wparam, lparam);
}

LRESULT TrayIcon::handle(UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == taskbar_created_ && taskbar_created_ != 0) {
        // A new taskbar: Explorer started late or restarted (the old icon went with it), or the
        // display's scale changed (the icon may still be there, at the old size).
        load_icon(dpi_of(hwnd_));
        const bool was_added = added_;
        if (add_icon()) return 0;
        if (was_added && show_icon()) {
            added_ = true;
            stop_retrying();
            return 0;
        }
        retries_left_ = retry_.attempts;
        retry_later();
        return 0;
    }
    if (msg == WM_TIMER && wparam == kRetryTimer) {
        // One shot at a time, so the timer ends with the icon in or the retries used up.
        ::KillTimer(hwnd_, kRetryTimer);
        timer_ = false;
        --retries_left_;
        if (!add_icon()) retry_later();
        return 0;
    }
    if (msg == WM_DPICHANGED) {
        load_icon(LOWORD(wparam));
        if (added_) (void)show_icon();
        return 0;
    }
    if (msg == WM_COMMAND && HIWORD(wparam) == 0) {
        const std::string* item = menu_->item_of(LOWORD(wparam));
        if (item == nullptr) return 0;
        // The mark stays as it is: the core decides it and sets it through set_checked.
        const std::string id = *item;
        sink_.on_menu_item(id);
        return 0;
    }
    if (msg != kCallbackMessage) return ::DefWindowProcW(hwnd_, msg, wparam, lparam);
    // Version 4: the event in the low word of lparam, the anchor point in wparam.
    const int x = GET_X_LPARAM(wparam);
    const int y = GET_Y_LPARAM(wparam);
    switch (LOWORD(lparam)) {
        case WM_LBUTTONDOWN:
            sink_.on_tray_event(TrayEvent{TrayEventKind::Click, MouseButton::Left, ButtonState::Down});
            break;
        case WM_LBUTTONUP:
            sink_.on_tray_event(TrayEvent{TrayEventKind::Click, MouseButton::Left, ButtonState::Up});
            if (menu_on_left_click_) open_menu(x, y);
            break;
        case NIN_BALLOONUSERCLICK:
            sink_.on_tray_event(TrayEvent{TrayEventKind::NotificationClick, MouseButton::Left, ButtonState::Up});
            break;
        case NIN_KEYSELECT:
            // Enter or space on the focused icon: the keyboard's left click.
            sink_.on_tray_event(TrayEvent{TrayEventKind::Click, MouseButton::Left, ButtonState::Up});
            break;
        case WM_LBUTTONDBLCLK:
            sink_.on_tray_event(TrayEvent{TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Down});
            break;
        case WM_RBUTTONDOWN:
            sink_.on_tray_event(TrayEvent{TrayEventKind::Click, MouseButton::Right, ButtonState::Down});
            break;
        case WM_RBUTTONUP:
            sink_.on_tray_event(TrayEvent{TrayEventKind::Click, MouseButton::Right, ButtonState::Up});
            break;
        case WM_MBUTTONUP:
            sink_.on_tray_event(TrayEvent{TrayEventKind::Click, MouseButton::Middle, ButtonState::Up});
            break;
        case WM_MOUSEMOVE:
            sink_.on_tray_event(TrayEvent{TrayEventKind::Move, MouseButton::Left, ButtonState::Up});
            break;
        case WM_CONTEXTMENU:
            open_menu(x, y);
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace dravlen::fw::win32
