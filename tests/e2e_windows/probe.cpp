// Looks at and drives a running dravlen.exe from outside, with window messages only, the way the
// desktop does; runs under the same Wine prefix and display. Prints what it finds on one line.
//   probe wait-window <seconds>     the main window exists (exit 1 when it did not come in time)
//   probe title                     main window title
//   probe page <hex>                the stand-in web engine plays this script (its UTF-8 bytes in
//                                   hex), on the program's UI thread; exit 1 without the engine
//   probe record <file> <url>       appends the address to the file: the test's stand-in for the
//                                   desktop's browser, mail and phone handlers
//   probe dialog                    the text of the program's message box, which is then answered
//                                   with OK (exit 1 when there is none)
//   probe rect                      "x y width height" (outer place, inner size) and "visible"
//   probe move <x> <y>              moves the main window (outer place)
//   probe fit                       "left top right bottom" of the main window's outer rectangle,
//                                   the same of its monitor's work area, its inner size and DPI
//   probe menu-opens                a right click on the tray icon opens the menu (closed again)
//   probe choose <command id>       the tray menu item of that command id, as a click chooses it
//                                   (the tray numbers its items from 1000 in menu order)
//   probe close                     the main window's close button
//   probe left-click                a left click on the tray icon
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr UINT kTrayCallback = WM_APP + 1;
constexpr UINT kTrayIconId = 1;

std::string narrow(const std::wstring& w) {
    if (w.empty()) return {};
    int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;

}

std::wstring text_of(HWND hwnd) {
    wchar_t buffer[4096] = {};
    LRESULT n = ::SendMessageW(hwnd, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer));
    return std::wstring(buffer, static_cast<size_t>(n));
}

HWND main_window() { return ::FindWindowW(L"DravlenWindow", nullptr); }
HWND tray_window() { return ::FindWindowW(L"DravlenTray", nullptr); }

void print(const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fputc('\n', stdout);
}

// Opens the tray menu the way a right click does, waits for it to show, and closes it again.
bool menu_opens() {
    HWND tray = tray_window();
    if (tray == nullptr) return false;
    ::PostMessageW(tray, kTrayCallback, 0, MAKELPARAM(WM_CONTEXTMENU, kTrayIconId));
    HWND popup = nullptr;
    for (int i = 0; i < 1200 && popup == nullptr; ++i) {
        popup = ::FindWindowW(L"#32768", nullptr);
        if (popup == nullptr || !::IsWindowVisible(popup)) {
            popup = nullptr;
            ::Sleep(50);
        }
    }
    if (popup == nullptr) return false;
    ::PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
    for (int i = 0; i < 1200 && ::IsWindowVisible(popup); ++i) ::Sleep(50);
    return !::IsWindowVisible(popup);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string command = argv[1];
    if (command == "wait-window") {
        const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
        for (int i = 0; i < seconds * 20; ++i) {
            if (main_window() != nullptr && tray_window() != nullptr) return 0;
            ::Sleep(50);
        }
        return 1;
    }
    if (command == "menu-opens") return menu_opens() ? 0 : 1;
    if (command == "page" && argc > 2) {
        std::string hex = argv[2], script;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) script += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        HWND driver = ::FindWindowExW(HWND_MESSAGE, nullptr, L"DravlenStandinDriver", nullptr);
        if (driver == nullptr) return 1;
        COPYDATASTRUCT data{0, static_cast<DWORD>(script.size()), script.data()};
        DWORD_PTR result = 0;
        return ::SendMessageTimeoutW(driver, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 60000,
                                     &result) != 0 && result == 1 ? 0 : 1;
    }
    if (command == "record" && argc > 3) {
        HANDLE file = ::CreateFileA(argv[2], FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 1;
        std::string line = std::string(argv[3]) + "\n";
        DWORD wrote = 0;
        bool ok = ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr) != 0;
        ::CloseHandle(file);
        return ok ? 0 : 1;
    }
    if (command == "dialog") {
        HWND dialog = ::FindWindowW(L"#32770", nullptr);
        if (dialog == nullptr) return 1;
        // A message box's text is its static control 0xFFFF. The box's window exists before its
        // controls do: until the text is there, the box is not found yet, and it stays unanswered.
        HWND text = ::GetDlgItem(dialog, 0xFFFF);
        const std::string said = text != nullptr ? narrow(text_of(text)) : std::string();
        if (said.empty() || !::IsWindowVisible(dialog)) return 1;
        print(narrow(text_of(dialog)) + "\n" + said);
        return ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0) ? 0 : 1;
    }
    if (command == "choose" && argc > 2) {
        // What the menu sends its owner when the user picks the item of that command id.
        HWND tray = tray_window();
        UINT id = static_cast<UINT>(std::strtoul(argv[2], nullptr, 10));
        return tray != nullptr && ::PostMessageW(tray, WM_COMMAND, MAKEWPARAM(id, 0), 0) ? 0 : 1;
    }
    HWND window = main_window();
    if (window == nullptr) return 1;
    if (command == "title") {
        print(narrow(text_of(window)));
    } else if (command == "rect") {
        RECT outer{}, client{};
        ::GetWindowRect(window, &outer);
        ::GetClientRect(window, &client);
        print(std::to_string(outer.left) + " " + std::to_string(outer.top) + " " + std::to_string(client.right) + " " +
              std::to_string(client.bottom) + " " + (::IsWindowVisible(window) ? "visible" : "hidden"));
    } else if (command == "fit") {
        RECT outer{}, client{};
        ::GetWindowRect(window, &outer);
        ::GetClientRect(window, &client);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        if (!::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) return 1;
        const RECT& w = monitor.rcWork;
        print(std::to_string(outer.left) + " " + std::to_string(outer.top) + " " + std::to_string(outer.right) + " " +
              std::to_string(outer.bottom) + " " + std::to_string(w.left) + " " + std::to_string(w.top) + " " +
              std::to_string(w.right) + " " + std::to_string(w.bottom) + " " + std::to_string(client.right) + " " +
              std::to_string(client.bottom) + " " + std::to_string(::GetDpiForWindow(window)));
    } else if (command == "move" && argc > 3) {
        return ::SetWindowPos(window, nullptr, std::atoi(argv[2]), std::atoi(argv[3]), 0, 0,
                              SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) ? 0 : 1;
    } else if (command == "close") {
        return ::PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    } else if (command == "left-click") {
        HWND tray = tray_window();
        if (tray == nullptr) return 1;
        ::PostMessageW(tray, kTrayCallback, 0, MAKELPARAM(WM_LBUTTONDOWN, kTrayIconId));
        return ::PostMessageW(tray, kTrayCallback, 0, MAKELPARAM(WM_LBUTTONUP, kTrayIconId)) ? 0 : 1;
    } else {
        return 2;
    }
    return 0;
}
