#include "framework/backends/win32/win32_platform.hpp"

#include <objbase.h>
#include <shellapi.h>
#include <shellscalingapi.h>
#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

#include "framework/backends/win32/registry.hpp"
#include "framework/backends/win32/single_instance.hpp"
#include "framework/backends/win32/tray_icon.hpp"
#include "framework/backends/win32/user_folders.hpp"
#include "framework/backends/win32/web_content_choice.hpp"
#include "framework/backends/win32/web_window.hpp"
#include "framework/os/win32/system_text.hpp"

namespace dravlen::fw::win32 {

using os::win32::last_error_text;
using os::win32::narrow;
using os::win32::widen;

// A lock that is only ever a word of memory. The threads runtime behind std::mutex (MinGW-w64's
// winpthreads) makes a kernel event the first time two threads meet on a mutex and keeps it for
// the mutex's life, so the loop's queue, which every other thread posts to, gained a handle at
// some random moment of a long run. A slim reader/writer lock waits without any handle.
class SlimLock {
public:
    void lock() { ::AcquireSRWLockExclusive(&lock_); }
    void unlock() { ::ReleaseSRWLockExclusive(&lock_); }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};

// Posted work reaches the loop through a message-only window: one message per batch, no timer.
struct Win32Platform::Loop {
    static constexpr wchar_t kClassName[] = L"DravlenDispatch";
    static constexpr UINT kRunPosted = WM_APP + 1;

    HWND hwnd = nullptr;
    SlimLock lock;
    std::deque<Task> queue;
    bool wake_pending = false;
    int exit_code = 0;
    bool quitting = false;

    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<Loop*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        // The pointer is null for messages sent during CreateWindowExW, because open stores it
        // only afterwards; those fall through to the default handling.
        if (msg == kRunPosted && self != nullptr) {
            self->run_posted();
            return 0;
        }
        return ::DefWindowProcW(hwnd, msg, wparam, lparam);
    }

    Result<void> open() {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &Loop::proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = kClassName;
        // The class is registered per process and not unregistered here, so a later Loop finds it
        // in place and can go on to create its window.
        if (::RegisterClassExW(&wc) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            return Error{"event loop: " + last_error_text()};
        }
        hwnd = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr), nullptr);
        if (hwnd == nullptr) return Error{"event loop: " + last_error_text()};
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        return success();
    }

    // Windows lets only the creating thread destroy a window, so the loop must be destroyed on the
    // thread that called open.
    ~Loop() {
        if (hwnd != nullptr) ::DestroyWindow(hwnd);
    }

    void post(Task task) {
        std::lock_guard guard(lock);
        queue.push_back(std::move(task));
        if (!wake_pending) wake_pending = ::PostMessageW(hwnd, kRunPosted, 0, 0) != 0;
    }

    void run_posted() {
        std::deque<Task> batch;
        {
            std::lock_guard guard(lock);
            batch.swap(queue);
            wake_pending = false;
        }
        // Work posted while the batch runs waits for the next message, so the window's own
        // messages get their turn in between.
        for (auto& fn : batch) fn();
    }
};

// The arguments include the program's own name at index 0, which executable_path falls back on. If
// Windows cannot split the command line, the list stays empty.
Win32Platform::Win32Platform(DesktopIdentity identity) : identity_(std::move(identity)), loop_(std::make_unique<Loop>()) {
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv != nullptr) {
        for (int i = 0; i < argc; ++i) args_.push_back(narrow(argv[i]));
        ::LocalFree(argv);
    }
}

// The instance guard goes first because its callback posts into the loop. COM is closed last,
// pairing with the successful CoInitializeEx that precedes every construction, even when opening
// the loop then fails.
Win32Platform::~Win32Platform() {
    instance_.reset();
    loop_.reset();
    ::CoUninitialize();
}

Result<std::unique_ptr<Win32Platform>> Win32Platform::create(DesktopIdentity identity) {
    // The manifest asks for per-monitor v2 as well; this covers a program started without it.
    ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // This binds COM to the calling thread, so the platform must be created, run and destroyed on
    // that one thread. It fails if the thread already joined COM in the multithreaded mode.
    HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(hr)) return Error{"COM: " + os::win32::error_text(static_cast<DWORD>(hr))};
    std::unique_ptr<Win32Platform> platform(new Win32Platform(std::move(identity)));
    if (auto opened = platform->loop_->open(); !opened) return Error{opened.error()};
    return platform;
}

// ---- event loop ----------------------------------------------------------------------------

int Win32Platform::run(std::function<void()> on_ready) {
    // Lets quit take effect again if run is called another time.
    loop_->quitting = false;
    post_to_main(std::move(on_ready));
    MSG msg;
    // GetMessageW returns 0 for the quit message and -1 on an error; the test for a positive value
    // ends the loop on both.
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    // Work posted after the quit (a reply on its way out) still runs before the program ends.
    loop_->run_posted();
    // The code comes from quit, not from the quit message, which is why that message can carry a
    // plain 0.
    return loop_->exit_code;
}

void Win32Platform::quit(int exit_code) {
    // The first call wins: quit(0) followed by quit(3) ends with 0. These fields are outside the
    // queue's lock, so call this on the main thread.
    if (loop_->quitting) return;
    loop_->quitting = true;
    loop_->exit_code = exit_code;
    // Through the loop, so a caller inside a handler returns before the loop stops.
    post_to_main([] { ::PostQuitMessage(0); });
}

void Win32Platform::post_to_main(Task task) { loop_->post(std::move(task)); }

namespace {
// Thread timers of the event-loop thread, by id: the loop's DispatchMessage runs them there.
std::map<UINT_PTR, Task>& delayed_tasks() {
    static std::map<UINT_PTR, Task> tasks;
    return tasks;
}

void CALLBACK run_delayed(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    auto& tasks = delayed_tasks();
    auto it = tasks.find(id);
    if (it == tasks.end()) return;
    Task task = std::move(it->second);
    tasks.erase(it);
    task();
}
}  // namespace

void Win32Platform::post_after(std::chrono::milliseconds delay, Task task) {
    auto ms =
        static_cast<UINT>(std::clamp<std::chrono::milliseconds::rep>(delay.count(), USER_TIMER_MINIMUM, 0x7FFFFFFF));
    UINT_PTR id = ::SetTimer(nullptr, 0, ms, &run_delayed);
    if (id == 0) return;  // no timer: the retry is not made, as when the program ends first
    delayed_tasks()[id] = std::move(task);
}

// ---- environment ---------------------------------------------------------------------------

Result<void> Win32Platform::use_persistent_web_data(const std::string& app_id) {
    // Local, not roaming: the engine's profile is large and tied to this computer's engine.
    auto dir = app_web_data_dir(app_id);
    if (!dir) return Error{"no local application-data folder: web data is kept for this run only"};
    web_data_ = *dir;
    return success();
}

Result<void> Win32Platform::use_asset_origin(const std::string& scheme, const std::string& host) {
    asset_origin_ = scheme + "://" + host;
    return success();
}

std::optional<std::filesystem::path> Win32Platform::config_dir(const std::string& app_id) const {
    return app_config_dir(app_id);
}

std::vector<std::string> Win32Platform::preferred_languages() const { return preferred_ui_languages(); }

std::filesystem::path Win32Platform::executable_path() const {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return args_.empty() ? std::filesystem::path() : std::filesystem::path(widen(args_.front()));
        // A result equal to the buffer size means the path was cut off. A path of exactly 260
        // characters fills the first buffer, so it is read again with 520, and the string is then
        // trimmed to 260.
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        // Doubling from 260 gives 520, 1040 and so on up to 33280, the last size tried; if that is
        // still too small, the result is an empty path.
        if (buffer.size() >= 32768) return std::filesystem::path();
        buffer.resize(buffer.size() * 2);
    }
}

// ---- windows -------------------------------------------------------------------------------

Result<std::unique_ptr<PlatformWindow>> Win32Platform::create_window(const WindowSpec& attrs, WindowSink& sink) {
    WebContentOptions options;
    options.user_data_folder = web_data_;
    auto window = WebWindow::create(attrs, sink, web_content_factory(asset_origin_), options, [this] {
        if (end_request_) end_request_();
    });
    if (!window) return window.failure();
    return std::unique_ptr<PlatformWindow>(std::move(*window));
}

void Win32Platform::show_error_message(const std::string& title, const std::string& text) {
    // The program has no console: the standard error stream reaches nobody but a program that
    // started it with redirected streams.
    ::MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

namespace {
BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    auto& out = *reinterpret_cast<std::vector<MonitorInfo>*>(data);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!::GetMonitorInfoW(monitor, &info)) return TRUE;
    UINT dpi_x = USER_DEFAULT_SCREEN_DPI, dpi_y = USER_DEFAULT_SCREEN_DPI;
    if (FAILED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) || dpi_x == 0) dpi_x = USER_DEFAULT_SCREEN_DPI;
    const RECT& r = info.rcMonitor;
    MonitorInfo m{r.left, r.top, static_cast<uint32_t>(r.right - r.left), static_cast<uint32_t>(r.bottom - r.top),
                  static_cast<double>(dpi_x) / USER_DEFAULT_SCREEN_DPI};
    // The work area leaves out the taskbar and docked app bars.
    const RECT& w = info.rcWork;
    m.work_x = w.left;
    m.work_y = w.top;
    m.work_width = static_cast<uint32_t>(std::max<LONG>(0, w.right - w.left));
    m.work_height = static_cast<uint32_t>(std::max<LONG>(0, w.bottom - w.top));
    m.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
    out.push_back(m);
    return TRUE;
}
}  // namespace

std::vector<MonitorInfo> Win32Platform::monitors() const {
    std::vector<MonitorInfo> out;
    ::EnumDisplayMonitors(nullptr, nullptr, &add_monitor, reinterpret_cast<LPARAM>(&out));
    return out;
}

Result<std::unique_ptr<PlatformTray>> Win32Platform::create_tray(const TraySpec& attrs, TraySink& sink) {
    auto tray = TrayIcon::create(attrs, sink);
    if (!tray) return Error{tray.error()};
    tray_ = tray->get();
    (*tray)->on_destroy = [this, raw = tray->get()] {
        // If a second tray was created before the first is destroyed, the pointer already names
        // the second one and must be kept.
        if (tray_ == raw) tray_ = nullptr;
    };
    return std::unique_ptr<PlatformTray>(std::move(*tray));
}

// ---- desktop services ----------------------------------------------------------------------

Result<void> Win32Platform::open_url(const std::string& url) {
    const std::wstring target = widen(url);
    auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) return Error{"cannot open " + url + ": " + last_error_text()};
    return success();
}

Result<std::filesystem::path> Win32Platform::downloads_folder() {
    if (auto folder = downloads()) return *folder;
    return Error{"Windows names no Downloads folder for this user"};
}

Result<void> Win32Platform::show_notification(const std::string& title, const std::string& body) {
    if (tray_ == nullptr) return Error{"notification: there is no tray icon to show it from"};
    return tray_->show_balloon(title, body);
}

Result<bool> Win32Platform::acquire_single_instance(const std::string& app_id, SecondLaunchFn on_second_launch) {
    auto guard = SingleInstance::acquire(app_id, [this, fn = std::move(on_second_launch)](Handoff handoff) {
        // The handler runs later, from the message loop, wherever the guard invoked this callback.
        // It is copied because more than one launch may arrive, while each handoff is used once
        // and moved, which needs the mutable lambda.
        post_to_main([fn, handoff = std::move(handoff)]() mutable { fn(std::move(handoff.args), std::move(handoff.cwd)); });
    });
    if (!guard) return Error{guard.error()};
    // A null guard without an error means the instance was not obtained, and nothing is stored. On
    // success the guard must be kept, since release and reclaim work on it.
    if (!*guard) return false;
    instance_ = std::move(*guard);
    return true;
}

void Win32Platform::release_single_instance() {
    // The guard object stays after release, so that reclaim_single_instance can use it again;
    // resetting it here would make every reclaim return false.
    if (instance_) instance_->release();
}

bool Win32Platform::reclaim_single_instance() { return instance_ && instance_->reclaim(); }

Result<bool> Win32Platform::autostart_enabled(const std::string& app_id) {
    auto on = launch_at_login_on(widen(app_id));
    if (!on) return Error{"launch at login: " + on.error()};
    return *on;
}

Result<void> Win32Platform::enable_autostart(const std::string& app_id, const std::vector<std::string>& args) {
    auto written = turn_launch_at_login_on(run_value(app_id, executable_path(), args));
    if (!written) return Error{"launch at login: " + written.error()};
    return success();
}

Result<void> Win32Platform::disable_autostart(const std::string& app_id) {
    auto removed = turn_launch_at_login_off(widen(app_id));
    if (!removed) return Error{"launch at login: " + removed.error()};
    return success();
}

Result<void> Win32Platform::register_url_scheme(const std::string& app_id, const std::string& scheme) {
    for (const auto& value : url_scheme_values(app_id, scheme, executable_path())) {
        if (auto written = write_user_string(value); !written) return Error{"link scheme: " + written.error()};
    }
    // Explorer and browsers read associations at start; this tells the running ones.
    ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return success();
}

}  // namespace dravlen::fw::win32
