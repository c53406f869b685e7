#include "framework/backends/win32/tray_icon.hpp"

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

}  // namespace

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(const TraySpec& attrs, TraySink& sink) {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &TrayIcon::proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = kClassName;
        return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    if (!registered) return Error{"tray: " + last_error_text()};

    std::unique_ptr<TrayIcon> tray(new TrayIcon(sink, attrs.menu_on_left_click));
    // A top-level window that is never shown: message-only windows miss TaskbarCreated.
    tray->hwnd_ = ::CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
    if (tray->hwnd_ == nullptr) return Error{"tray: " + last_error_text()};
    ::SetWindowLongPtrW(tray->hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tray.get()));
    tray->taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");

    auto menu = TrayMenu::build(attrs.menu);
    if (!menu) return Error{menu.error()};
    tray->menu_ = std::move(*menu);
    if (attrs.icon_png) {
        auto icon = icon_from_png(*attrs.icon_png);
        if (!icon) return Error{"tray: " + icon.error()};
        tray->icon_ = std::move(*icon);
        tray->shown_icon_ = tray->icon_.get();
    } else {
        tray->shown_icon_ = load_app_icon(true);
    }
    tray->tooltip_ = widen(attrs.tooltip);
    if (auto added = tray->add_icon(); !added) return Error{added.error()};
    return tray;
}

TrayIcon::~TrayIcon() {
    if (on_destroy) on_destroy();
    NOTIFYICONDATAW data = base_data();
    ::Shell_NotifyIconW(NIM_DELETE, &data);
    menu_.reset();
    if (hwnd_ != nullptr) {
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

Result<void> TrayIcon::add_icon() {
    NOTIFYICONDATAW data = base_data();
    data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP | (shown_icon_ != nullptr ? NIF_ICON : 0);
    data.uCallbackMessage = kCallbackMessage;
    data.hIcon = shown_icon_;
    copy_field(data.szTip, tooltip_);
    if (!::Shell_NotifyIconW(NIM_ADD, &data)) return Error{"tray icon: the notification area refused the icon"};
    data.uVersion = NOTIFYICON_VERSION_4;
    ::Shell_NotifyIconW(NIM_SETVERSION, &data);
    return success();
}

Result<void> TrayIcon::set_tooltip(const std::string& text) {
    tooltip_ = widen(text);
    NOTIFYICONDATAW data = base_data();
    data.uFlags = NIF_TIP | NIF_SHOWTIP;
    copy_field(data.szTip, tooltip_);
    if (!::Shell_NotifyIconW(NIM_MODIFY, &data)) return Error{"tray tooltip: the notification area refused it"};
    return success();
}

Result<void> TrayIcon::set_checked(const std::string& id, bool checked) { return menu_->set_checked(id, checked); }

Result<void> TrayIcon::show_balloon(const std::string& title, const std::string& body) {
    NOTIFYICONDATAW data = base_data();
    data.uFlags = NIF_INFO;
    copy_field(data.szInfoTitle, widen(title));
    copy_field(data.szInfo, widen(body));
    data.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON;
    if (!::Shell_NotifyIconW(NIM_MODIFY, &data)) return Error{"notification: the notification area refused it"};
    return success();
}

void TrayIcon::open_menu(int x, int y) {
    // The menu closes when the user clicks elsewhere only if our window is in the foreground.
    ::SetForegroundWindow(hwnd_);
    UINT align = ::GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    ::TrackPopupMenuEx(menu_->handle(), align | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, x, y, hwnd_, nullptr);
    ::PostMessageW(hwnd_, WM_NULL, 0, 0);
}

LRESULT CALLBACK TrayIcon::proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<TrayIcon*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcW(hwnd, msg, wparam, lparam);
    return self->handle(msg, wparam, lparam);
}

LRESULT TrayIcon::handle(UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == taskbar_created_ && taskbar_created_ != 0) {
        (void)add_icon();  // Explorer restarted: the old icon went with it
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
