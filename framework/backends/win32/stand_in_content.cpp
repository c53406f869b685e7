#include "framework/backends/win32/stand_in_content.hpp"

#include "framework/os/win32/system_text.hpp"

namespace dravlen::fw::win32 {
namespace {

LRESULT CALLBACK stand_in_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(hwnd, &ps);
        RECT area;
        ::GetClientRect(hwnd, &area);
        ::FillRect(dc, &area, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        wchar_t text[2048] = {};
        int n = ::GetWindowTextW(hwnd, text, 2048);
        ::InflateRect(&area, -16, -16);
        ::DrawTextW(dc, text, n, &area, DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX);
        ::EndPaint(hwnd, &ps);
        return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wparam, lparam);
}

bool register_class() {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &stand_in_proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        wc.lpszClassName = StandInContent::kClassName;
        if (::RegisterClassExW(&wc) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
        WNDCLASSEXW events{};
        events.cbSize = sizeof events;
        events.lpfnWndProc = &::DefWindowProcW;
        events.hInstance = ::GetModuleHandleW(nullptr);
        events.lpszClassName = StandInContent::kEventsClassName;
        return ::RegisterClassExW(&events) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

}  // namespace

Result<std::unique_ptr<StandInContent>> StandInContent::create(HWND parent, const WebContentOptions& options) {
    if (!register_class()) return Error{"web content: " + os::win32::last_error_text()};
    RECT client{};
    ::GetClientRect(parent, &client);
    HWND hwnd = ::CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                                  client.right, client.bottom, parent, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (hwnd == nullptr) return Error{"web content: " + os::win32::last_error_text()};
    HWND events = ::CreateWindowExW(0, kEventsClassName, L"", WS_CHILD, 0, 0, 0, 0, hwnd, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
    std::unique_ptr<StandInContent> content(new StandInContent(hwnd, events));
    if (!options.first_url.empty()) (void)content->navigate(options.first_url);
    return content;
}

StandInContent::~StandInContent() {
    if (::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
}

void StandInContent::set_bounds(const RECT& client) {
    ::MoveWindow(hwnd_, client.left, client.top, client.right - client.left, client.bottom - client.top, TRUE);
}

void StandInContent::set_visible(bool visible) { ::ShowWindow(hwnd_, visible ? SW_SHOWNA : SW_HIDE); }

void StandInContent::focus() { ::SetFocus(hwnd_); }

Result<void> StandInContent::navigate(const std::string& url) {
    loads_.push_back(url);
    ::SetWindowTextW(hwnd_, os::win32::widen(url).c_str());
    ::InvalidateRect(hwnd_, nullptr, TRUE);
    return success();
}

void StandInContent::deliver_event(const std::string& event, const std::string& payload_json) {
    // Kept for inspection only, so a page that emits without end cannot grow it without end.
    if (events_.size() >= 256) events_.erase(events_.begin());
    events_.push_back(event + " " + payload_json);
    if (events_hwnd_ != nullptr) ::SetWindowTextW(events_hwnd_, os::win32::widen(events_.back()).c_str());
}

WebContentFactory stand_in_content_factory() {
    return [](HWND parent, WindowSink&, const WebContentOptions& options) -> Result<std::unique_ptr<WebContent>> {
        auto content = StandInContent::create(parent, options);
        if (!content) return Error{content.error()};
        return std::unique_ptr<WebContent>(std::move(*content));
    };
}

}  // namespace dravlen::fw::win32
