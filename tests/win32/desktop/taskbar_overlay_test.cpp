#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/backends/win32/web_window.hpp"
#include "stand_ins.hpp"

namespace dravlen::fw::win32 {
namespace {

using testing::blank_content;
using testing::icon_alive;
using testing::OpenSink;

// The taskbar as ITaskbarList3's documentation describes it
// (learn.microsoft.com/windows/win32/api/shobjidl_core/nn-shobjidl_core-itaskbarlist3): a visible
// window gets a button, and the taskbar sends it TaskbarButtonCreated; calls made before that
// message fail; a hidden window has no button, and a new button, after a show or after Explorer
// restarts, starts without an overlay. A restarted Explorer is a new taskbar: a list made and
// initialised (HrInit) for the old one keeps answering S_OK and shows nothing (the object is not
// told; nothing in its interface says so), so only a list made after the restart reaches the new
// buttons. Explorer broadcasts TaskbarCreated to top-level windows
// (learn.microsoft.com/windows/win32/shell/taskbar#taskbar-creation-notification) and announces
// each button with TaskbarButtonCreated, in no promised order.
class StandInTaskbar {
public:
    struct Button {
        bool overlay = false;
        std::wstring description;
    };

    class List final : public TaskbarList {
    public:
        explicit List(StandInTaskbar& taskbar) : taskbar_(taskbar), generation_(taskbar.generation_) {}
        HRESULT set_overlay_icon(HWND hwnd, HICON icon, const wchar_t* description) override {
            if (generation_ != taskbar_.generation_) return S_OK;  // the old taskbar's: lost
            Button* button = taskbar_.button(hwnd);
            if (button == nullptr) return E_FAIL;
            if (icon != nullptr) taskbar_.given.push_back(icon);
            button->overlay = icon != nullptr;
            button->description = description != nullptr ? description : L"";
            return S_OK;
        }

    private:
        StandInTaskbar& taskbar_;
        int generation_;
    };

    TaskbarListFactory factory() {
        return [this] { return std::unique_ptr<TaskbarList>(std::make_unique<List>(*this)); };
    }

    // The taskbar noticed the window on screen: a fresh button, then the message.
    void window_shown(HWND hwnd) {
        ASSERT_TRUE(::IsWindowVisible(hwnd));
        buttons_[hwnd] = Button{};
        ::SendMessageW(hwnd, ::RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
    }
    enum class Order { BroadcastFirst, ButtonFirst };
    void explorer_restarts(HWND hwnd, Order order = Order::BroadcastFirst) {
        buttons_.clear();
        ++generation_;
        const UINT created = ::RegisterWindowMessageW(L"TaskbarCreated");
        if (order == Order::BroadcastFirst) ::SendMessageW(hwnd, created, 0, 0);
        window_shown(hwnd);
        if (order == Order::ButtonFirst) ::SendMessageW(hwnd, created, 0, 0);
    }

    Button* button(HWND hwnd) {
        auto it = buttons_.find(hwnd);
        if (it == buttons_.end()) return nullptr;
        if (!::IsWindowVisible(hwnd)) {
            buttons_.erase(it);  // hiding took the button away
            return nullptr;
        }
        return &it->second;
    }
    // Every icon a call was given: the taskbar copies it, the caller still owns it
    // (learn.microsoft.com/windows/win32/api/shobjidl_core/nf-shobjidl_core-itaskbarlist3-setoverlayicon).
    std::vector<HICON> given;

    std::wstring shown(HWND hwnd) {
        Button* b = button(hwnd);
        if (b == nullptr) return L"(no button)";
        return b->overlay ? b->description : L"(plain)";
    }

private:
    std::map<HWND, Button> buttons_;
    int generation_ = 0;
};

std::vector<uint8_t> red_square() {
    std::vector<uint8_t> rgba(16 * 16 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 230;
        rgba[i + 1] = 40;
        rgba[i + 2] = 40;
        rgba[i + 3] = 255;
    }
    return rgba;
}

TEST(Win32TaskbarOverlay, BadgeOfAHiddenWindowShowsOnEveryNewButtonUntilCleared) {
    StandInTaskbar taskbar;
    OpenSink sink;
    WindowSpec spec;
    spec.label = "main";
    spec.title = "DRAVLEN";
    spec.visible = false;  // a login start
    auto made = WebWindow::create(spec, sink, blank_content(), WebContentOptions{}, nullptr, taskbar.factory());
    ASSERT_TRUE(made) << made.error();
    WebWindow& window = **made;
    const HWND hwnd = window.hwnd();

    // Set while there is no button to show it on: kept, not lost.
    ASSERT_TRUE(window.set_overlay_icon(red_square(), 16, 16, "3 unread"));
    EXPECT_EQ(taskbar.shown(hwnd), L"(no button)");

    ASSERT_TRUE(window.show());
    taskbar.window_shown(hwnd);
    EXPECT_EQ(taskbar.shown(hwnd), L"3 unread") << "the first show";

    // Closing hides the window; the button and its overlay go, and come back with the next show.
    ASSERT_TRUE(window.hide());
    EXPECT_EQ(taskbar.shown(hwnd), L"(no button)");
    ASSERT_TRUE(window.show());
    taskbar.window_shown(hwnd);
    EXPECT_EQ(taskbar.shown(hwnd), L"3 unread") << "after close and show";

    taskbar.explorer_restarts(hwnd);
    EXPECT_EQ(taskbar.shown(hwnd), L"3 unread") << "after Explorer restarted";

    // A change while the button exists shows at once, in the language the core chose.
    ASSERT_TRUE(window.set_overlay_icon(red_square(), 16, 16, "4 \u6761\u672A\u8BFB"));
    EXPECT_EQ(taskbar.shown(hwnd), L"4 \u6761\u672A\u8BFB");

    // Cleared: gone now, and a later button stays plain.
    ASSERT_TRUE(window.set_overlay_icon(std::nullopt, 0, 0, ""));
    EXPECT_EQ(taskbar.shown(hwnd), L"(plain)");
    ASSERT_TRUE(window.hide());
    ASSERT_TRUE(window.show());
    taskbar.window_shown(hwnd);
    EXPECT_EQ(taskbar.shown(hwnd), L"(plain)");

    // Cleared while hidden: the next button has nothing put on it.
    ASSERT_TRUE(window.set_overlay_icon(red_square(), 16, 16, "1 unread"));
    ASSERT_TRUE(window.hide());
    ASSERT_TRUE(window.set_overlay_icon(std::nullopt, 0, 0, ""));
    ASSERT_TRUE(window.show());
    taskbar.window_shown(hwnd);
    EXPECT_EQ(taskbar.shown(hwnd), L"(plain)");
}

// A window on screen with its button announced; nullptr when it could not be made.
std::unique_ptr<WebWindow> shown_window(StandInTaskbar& taskbar, OpenSink& sink) {
    WindowSpec spec;
    spec.visible = false;
    auto made = WebWindow::create(spec, sink, blank_content(), WebContentOptions{}, nullptr, taskbar.factory());
    if (!made || !(*made)->show()) return nullptr;
    taskbar.window_shown((*made)->hwnd());
    return std::move(*made);
}

// After a restart the badge must be on the new taskbar's button, and later changes too, whichever
// of Explorer's two messages comes first; twice, so the list made after the first restart is not
// kept past the second.
TEST(Win32TaskbarOverlay, BadgeReachesTheNewTaskbarAfterExplorerRestarts) {
    for (auto order : {StandInTaskbar::Order::BroadcastFirst, StandInTaskbar::Order::ButtonFirst}) {
        SCOPED_TRACE(order == StandInTaskbar::Order::BroadcastFirst ? "TaskbarCreated first" : "button first");
        StandInTaskbar taskbar;
        OpenSink sink;
        auto made = shown_window(taskbar, sink);
        ASSERT_TRUE(made);
        WebWindow& window = *made;
        const HWND hwnd = window.hwnd();
        ASSERT_TRUE(window.set_overlay_icon(red_square(), 16, 16, "3 unread"));
        ASSERT_EQ(taskbar.shown(hwnd), L"3 unread");

        for (int restart = 1; restart <= 2; ++restart) {
            taskbar.explorer_restarts(hwnd, order);
            EXPECT_EQ(taskbar.shown(hwnd), L"3 unread") << "restart " << restart;
        }
        ASSERT_TRUE(window.set_overlay_icon(red_square(), 16, 16, "5 unread"));
        EXPECT_EQ(taskbar.shown(hwnd), L"5 unread") << "a change after the restarts";
        ASSERT_TRUE(window.set_overlay_icon(std::nullopt, 0, 0, ""));
        EXPECT_EQ(taskbar.shown(hwnd), L"(plain)") << "cleared after the restarts";

        // Restarted while hidden: no button to put it on, and the next show's button gets it.
        ASSERT_TRUE(window.set_overlay_icon(red_square(), 16, 16, "1 unread"));
        ASSERT_TRUE(window.hide());
        ::SendMessageW(hwnd, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        ASSERT_TRUE(window.show());
        taskbar.window_shown(hwnd);
        EXPECT_EQ(taskbar.shown(hwnd), L"1 unread") << "shown after a restart while hidden";
    }
}

// A page sets the badge many times a second for a whole day: each overlay is a new icon, and the
// one it replaces must go, or the process runs out of GDI objects (10,000 by default).
TEST(Win32TaskbarOverlay, EachOverlayIconIsDestroyedOnceReplacedAndWithTheWindow) {
    StandInTaskbar taskbar;
    OpenSink sink;
    auto made = shown_window(taskbar, sink);
    ASSERT_TRUE(made);
    for (int n = 1; n <= 50; ++n) {
        ASSERT_TRUE(made->set_overlay_icon(red_square(), 16, 16, std::to_string(n) + " unread"));
    }
    ASSERT_EQ(taskbar.given.size(), 50u);
    size_t alive = 0;
    for (HICON icon : taskbar.given) alive += icon_alive(icon) ? 1 : 0;
    EXPECT_EQ(alive, 1u) << "only the icon on show now is kept";
    EXPECT_TRUE(icon_alive(taskbar.given.back()));

    const HICON last = taskbar.given.back();
    ASSERT_TRUE(made->set_overlay_icon(std::nullopt, 0, 0, ""));
    EXPECT_FALSE(icon_alive(last)) << "cleared: the last icon is no longer needed";

    ASSERT_TRUE(made->set_overlay_icon(red_square(), 16, 16, "1 unread"));
    const HICON kept = taskbar.given.back();
    ASSERT_TRUE(icon_alive(kept));
    made.reset();
    EXPECT_FALSE(icon_alive(kept)) << "the window's end takes its overlay icon along";
}

TEST(Win32TaskbarOverlay, NoTaskbarIsAnErrorOnlyOnceThereIsAButton) {
    OpenSink sink;
    WindowSpec spec;
    spec.visible = false;
    auto made = WebWindow::create(spec, sink, blank_content(), WebContentOptions{}, nullptr,
                                  [] { return std::unique_ptr<TaskbarList>(); });
    ASSERT_TRUE(made) << made.error();
    EXPECT_TRUE((*made)->set_overlay_icon(red_square(), 16, 16, "1 unread"));
    ASSERT_TRUE((*made)->show());
    ::SendMessageW((*made)->hwnd(), ::RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
    EXPECT_FALSE((*made)->set_overlay_icon(red_square(), 16, 16, "2 unread"));
    EXPECT_FALSE((*made)->set_overlay_icon(red_square(), 3, 16, "2 unread")) << "a malformed image";
}

}  // namespace
}  // namespace dravlen::fw::win32
