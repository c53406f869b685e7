#include "framework/backends/win32/tray_icon.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stand_ins.hpp"

namespace dravlen::fw::win32 {
namespace {

using testing::pump_until;

// The notification area as Shell_NotifyIcon's documentation describes it
// (learn.microsoft.com/windows/win32/api/shellapi/nf-shellapi-shell_notifyiconw, and "Taskbar
// Creation Notification" in learn.microsoft.com/windows/win32/shell/taskbar): until Explorer's
// taskbar is up (early in a login) NIM_ADD fails; NIM_MODIFY, NIM_SETVERSION and NIM_SETFOCUS fail
// for an icon that was not added, and NIM_ADD for one that was; when the taskbar comes up, or
// comes back after Explorer restarted without the icons it had, it broadcasts TaskbarCreated.
class StandInNotifyArea final : public NotifyArea {
public:
    BOOL notify(DWORD message, NOTIFYICONDATAW* data) override {
        calls.push_back(message);
        const bool present = added_;
        switch (message) {
            case NIM_ADD:
                ++adds;
                if (!ready || refuse_adds > 0 || present) {
                    if (refuse_adds > 0) --refuse_adds;
                    return FALSE;
                }
                added_ = true;
                take(*data);
                return TRUE;
            case NIM_MODIFY:
                if (!added_) return FALSE;
                take(*data);
                return TRUE;
            case NIM_SETVERSION:
                if (!added_) return FALSE;
                version = data->uVersion;
                return TRUE;
            case NIM_SETFOCUS:
                if (!added_) return FALSE;
                ++focus_returns;
                return TRUE;
            case NIM_DELETE:
                if (!added_) return FALSE;
                added_ = false;
                return TRUE;
            default:
                return FALSE;
        }
    }

    // The taskbar comes up (again), without any icon, and says so to every top-level window.
    // Explorer broadcasts the message to every top-level window; here it goes to the icon's own
    // window only, so that the other tests of this suite, running at the same time on the same
    // desktop, do not hear it.
    void taskbar_starts(HWND icon_window) {
        ready = true;
        added_ = false;
        ::PostMessageW(icon_window, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    }

    bool added() const { return added_; }
    int icon_size() const { return icon_size_; }

    bool ready = true;
    int refuse_adds = 0;  // a busy notification area: this many adds fail even when ready
    int adds = 0;
    int focus_returns = 0;
    UINT version = 0;
    std::wstring tip;
    std::vector<DWORD> calls;

private:
    void take(const NOTIFYICONDATAW& data) {
        if ((data.uFlags & NIF_TIP) != 0) tip = data.szTip;
        if ((data.uFlags & NIF_ICON) != 0) {
            icon_size_ = size_of(data.hIcon);
            icons.push_back(data.hIcon);
        }
        if ((data.uFlags & NIF_INFO) != 0) info_flags = data.dwInfoFlags;
    }

public:
    DWORD info_flags = 0;
    // Each icon it was given: the notification area copies it, the caller still owns it.
    std::vector<HICON> icons;

private:
    static int size_of(HICON icon) {
        ICONINFO info{};
        if (icon == nullptr || !::GetIconInfo(icon, &info)) return 0;
        BITMAP bitmap{};
        ::GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
        if (info.hbmColor != nullptr) ::DeleteObject(info.hbmColor);
        if (info.hbmMask != nullptr) ::DeleteObject(info.hbmMask);
        return bitmap.bmWidth;
    }

    bool added_ = false;
    int icon_size_ = 0;
};

class RecordingTraySink final : public TraySink {
public:
    void on_menu_item(const std::string& id) override { items.push_back(id); }
    void on_tray_event(const TrayEvent& event) override { events.push_back(event.kind); }
    std::vector<std::string> items;
    std::vector<TrayEventKind> events;
};

TraySpec spec() {
    TraySpec s;
    s.id = "main-tray";
    s.tooltip = "DRAVLEN";
    s.menu = {MenuItem{MenuItemKind::Plain, "show", "Show DRAVLEN", true, false, {}},
              MenuItem{MenuItemKind::Plain, "quit", "Quit", true, false, {}}};
    return s;
}

// No retry timer of the tray is left: KillTimer fails for a timer that does not exist.
bool no_timer_left(const TrayIcon& tray) { return ::KillTimer(tray.hwnd(), TrayIcon::kRetryTimer) == FALSE; }

TEST(Win32TrayIcon, ABusyNotificationAreaGetsTheIconFromTheRetryAndTheTimerEnds) {
    auto area = std::make_shared<StandInNotifyArea>();
    area->refuse_adds = 3;
    RecordingTraySink sink;
    auto made = TrayIcon::create(spec(), sink, area, TrayRetry{20, 10});
    ASSERT_TRUE(made) << "a refused icon must not end the program: " << made.error();
    TrayIcon& tray = **made;
    EXPECT_FALSE(tray.added());
    // The unread count can come before the icon is in; it goes in with it.
    ASSERT_TRUE(tray.set_tooltip("DRAVLEN \u00B7 3 unread"));
    EXPECT_FALSE(tray.show_balloon("DRAVLEN", "saved")) << "no icon to show it from yet";

    ASSERT_TRUE(pump_until([&] { return area->added(); }));
    EXPECT_EQ(area->adds, 4);
    EXPECT_EQ(area->tip, L"DRAVLEN \u00B7 3 unread");
    EXPECT_EQ(area->version, static_cast<UINT>(NOTIFYICON_VERSION_4));
    EXPECT_TRUE(no_timer_left(tray));
}

TEST(Win32TrayIcon, ATaskbarThatComesUpWhileARetryWaitsTakesTheIconAndTheRetryGoes) {
    auto area = std::make_shared<StandInNotifyArea>();
    area->refuse_adds = 1;
    RecordingTraySink sink;
    auto made = TrayIcon::create(spec(), sink, area, TrayRetry{60000, 3});
    ASSERT_TRUE(made) << made.error();
    TrayIcon& tray = **made;
    ASSERT_FALSE(area->added());
    // Sent to this window only: other tests' windows must not hear it.
    ::SendMessageW(tray.hwnd(), ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(area->added());
    EXPECT_EQ(area->adds, 2);
    EXPECT_TRUE(no_timer_left(tray)) << "the pending retry would add the icon a second time";
}

TEST(Win32TrayIcon, RetriesEndAndALateTaskbarStillGetsTheIcon) {
    auto area = std::make_shared<StandInNotifyArea>();
    area->ready = false;  // a login where Explorer's taskbar comes up late
    RecordingTraySink sink;
    auto made = TrayIcon::create(spec(), sink, area, TrayRetry{10, 3});
    ASSERT_TRUE(made) << made.error();
    TrayIcon& tray = **made;
    ASSERT_TRUE(pump_until([&] { return area->adds == 4; })) << "the first add and three retries";
    EXPECT_TRUE(no_timer_left(tray)) << "the retries are used up and the timer is gone";

    area->taskbar_starts(tray.hwnd());
    ASSERT_TRUE(pump_until([&] { return area->added(); }));
    EXPECT_EQ(area->adds, 5);
    EXPECT_EQ(area->tip, L"DRAVLEN");

    // Explorer restarts: the icon is put back, and no timer was needed for it.
    area->taskbar_starts(tray.hwnd());
    ASSERT_TRUE(pump_until([&] { return area->added(); }));
    EXPECT_TRUE(no_timer_left(tray));
    // A TaskbarCreated the icon outlived (Windows sends it when the scale changes): no timer either.
    ::SendMessageW(tray.hwnd(), ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(area->added());
    EXPECT_TRUE(no_timer_left(tray));
}

// 16 px at 100 % and 4 px more per 25 %.
TEST(Win32TrayIcon, IconIsLoadedAtTheNotificationAreasSizeForTheDpiAndReloadedWhenItChanges) {
    auto area = std::make_shared<StandInNotifyArea>();
    RecordingTraySink sink;
    auto made = TrayIcon::create(spec(), sink, area);
    ASSERT_TRUE(made) << made.error();
    TrayIcon& tray = **made;
    ASSERT_TRUE(area->added());
    EXPECT_EQ(area->icon_size(), ::GetSystemMetricsForDpi(SM_CXSMICON, ::GetDpiForWindow(tray.hwnd())));
    struct Case {
        UINT dpi;
        int size;
    } cases[] = {{120, 20}, {144, 24}, {192, 32}, {240, 40}, {96, 16}};
    for (const auto& c : cases) {
        RECT suggested{0, 0, 1, 1};
        ::SendMessageW(tray.hwnd(), WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi), reinterpret_cast<LPARAM>(&suggested));
        EXPECT_EQ(area->icon_size(), c.size) << c.dpi << " dpi";
    }
    // A new taskbar reloads it too. Each reload's icon replaces the last one, which must go: a
    // display that changes scale often would otherwise gather icons for as long as the program runs.
    area->taskbar_starts(tray.hwnd());
    ASSERT_TRUE(pump_until([&] { return area->icons.size() == std::size(cases) + 2; }));
    size_t alive = 0;
    for (HICON icon : area->icons) alive += testing::icon_alive(icon) ? 1 : 0;
    EXPECT_EQ(alive, 1u);
    const HICON last = area->icons.back();
    made->reset();
    EXPECT_FALSE(testing::icon_alive(last)) << "the tray's end takes its icon along";
}

TEST(Win32TrayIcon, BalloonClickIsReportedAndBalloonsWaitForQuietTimeToEnd) {
    auto area = std::make_shared<StandInNotifyArea>();
    RecordingTraySink sink;
    auto made = TrayIcon::create(spec(), sink, area);
    ASSERT_TRUE(made) << made.error();
    TrayIcon& tray = **made;
    ASSERT_TRUE(tray.show_balloon("DRAVLEN", "report.pdf saved"));
    EXPECT_EQ(area->info_flags & NIIF_RESPECT_QUIET_TIME, static_cast<DWORD>(NIIF_RESPECT_QUIET_TIME));
    // Version 4: the event in the low word of lparam.
    ::SendMessageW(tray.hwnd(), TrayIcon::kCallbackMessage, 0, MAKELPARAM(NIN_BALLOONUSERCLICK, 1));
    ::SendMessageW(tray.hwnd(), TrayIcon::kCallbackMessage, 0, MAKELPARAM(NIN_BALLOONTIMEOUT, 1));
    EXPECT_EQ(sink.events, (std::vector<TrayEventKind>{TrayEventKind::NotificationClick}));
}

// Presses Esc in the tray's open menu, from a timer of the test's own, since the menu's loop owns the
// thread while it is open.
void CALLBACK press_escape_in_menu(HWND, UINT, UINT_PTR, DWORD) {
    HWND popup = ::FindWindowW(L"#32768", nullptr);
    if (popup != nullptr && ::IsWindowVisible(popup)) ::PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
}

TEST(Win32TrayIcon, EscInTheMenuGivesTheFocusBackToTheNotificationAreaAndAPickIsReported) {
    auto area = std::make_shared<StandInNotifyArea>();
    RecordingTraySink sink;
    auto made = TrayIcon::create(spec(), sink, area);
    ASSERT_TRUE(made) << made.error();
    TrayIcon& tray = **made;
    const UINT_PTR escape = ::SetTimer(nullptr, 0, 50, &press_escape_in_menu);
    ::PostMessageW(tray.hwnd(), TrayIcon::kCallbackMessage, 0, MAKELPARAM(WM_CONTEXTMENU, 1));
    const bool returned = pump_until([&] { return area->focus_returns == 1; });
    ::KillTimer(nullptr, escape);
    EXPECT_TRUE(returned) << "no NIM_SETFOCUS after Esc";
    EXPECT_TRUE(sink.items.empty());

    // A pick (what the menu hands back for the first item) reaches the core, without a focus return.
    ::PostMessageW(tray.hwnd(), WM_COMMAND, MAKEWPARAM(TrayMenu::kFirstCommand, 0), 0);
    ASSERT_TRUE(pump_until([&] { return !sink.items.empty(); }));
    EXPECT_EQ(sink.items, (std::vector<std::string>{"show"}));
    EXPECT_EQ(area->focus_returns, 1);
}

}  // namespace
}  // namespace dravlen::fw::win32
