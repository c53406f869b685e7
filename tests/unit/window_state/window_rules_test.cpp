#include "framework/core/window_state/window_rules.hpp"

#include <gtest/gtest.h>

#include "tests/unit/window_state/fake_app.hpp"

namespace dravlen::fw {
namespace {

// A window as the fake platform creates it: at (100, 100), 1280 x 820, hidden unless asked.
struct FakeMain {
    explicit FakeMain(bool visible = false)
        : app(testing::build_app(platform, nullptr, "com.dravlen.test")),
          window(create(*app, platform, visible)) {}
    static fake::FakeWindow& create(App& app, fake::FakePlatform& platform, bool visible) {
        (void)app.create_window(testing::main_window_options(visible));
        return *platform.window("main");
    }
    fake::FakePlatform platform;
    std::unique_ptr<App> app;
    fake::FakeWindow& window;
};

const MonitorInfo kLeft{0, 0, 1920, 1080, 1.0};
const MonitorInfo kRight{1920, 0, 2560, 1440, 1.0};

WindowRecord rect(int32_t x, int32_t y, uint32_t w, uint32_t h) {
    WindowRecord r;
    r.x = x;
    r.y = y;
    r.width = w;
    r.height = h;
    return r;
}

TEST(WindowRules, CornerTestCountsAnyCornerOnAnyMonitorWithHalfOpenEdges) {
    struct Case {
        const char* what;
        WindowRecord record;
        std::vector<MonitorInfo> monitors;
        bool expected;
    };
    const Case cases[] = {
        {"inside", rect(100, 100, 800, 600), {kLeft}, true},
        {"only bottom-right corner on", rect(-700, -500, 800, 600), {kLeft}, true},
        {"only top-right corner on", rect(-700, 1000, 800, 600), {kLeft}, true},
        {"only bottom-left corner on", rect(1900, -500, 800, 600), {kLeft}, true},
        {"left edge is on", rect(0, 0, 10, 10), {kLeft}, true},
        {"right edge is off", rect(1920, 0, 10, 10), {kLeft}, false},
        {"bottom edge is off", rect(0, 1080, 10, 10), {kLeft}, false},
        {"rectangle spans a monitor but no corner is on it", rect(-100, -100, 2200, 1300), {kLeft}, false},
        {"far away", rect(5000, 5000, 800, 600), {kLeft, kRight}, false},
        {"on the second monitor", rect(2500, 200, 800, 600), {kLeft, kRight}, true},
        {"second monitor removed", rect(2500, 200, 800, 600), {kLeft}, false},
        {"no monitors at all", rect(100, 100, 800, 600), {}, false},
        {"monitor left of the origin", rect(-1500, 100, 800, 600), {{-1920, 0, 1920, 1080, 1.0}, kLeft}, true},
        {"no overflow at the limits", rect(2147483647, 2147483647, 4294967295u, 4294967295u), {kLeft}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(record_on_any_monitor(c.record, c.monitors), c.expected) << c.what;
    }
}

struct ApplyCase {
    const char* what;
    WindowRecord record;
    std::vector<MonitorInfo> monitors;
    std::vector<std::string> calls;          // by apply_record
    std::vector<std::string> deferred_calls; // by apply_deferred_states afterwards
    PhysicalRect geometry;
};

TEST(WindowRules, ApplyRecordSetsTheNormalGeometryFirstAndDefersMaximisedAndFullscreen) {
    const ApplyCase cases[] = {
        {"normal visible",
         {800, 600, 50, 60, 7, 8, false, true, true, false},
         {kLeft},
         {"set_decorations", "set_position", "set_size", "show", "set_focus"},
         {},
         {50, 60, 800, 600}},
        {"maximised goes to prev",
         {800, 600, 1920, 0, 2000, 100, true, true, true, false},
         {kLeft, kRight},
         {"set_decorations", "set_position", "set_size", "show", "set_focus"},
         {"maximize"},
         {2000, 100, 800, 600}},
        {"fullscreen goes to prev like maximised",
         {1000, 700, 0, 0, 300, 200, false, true, true, true},
         {kLeft},
         {"set_decorations", "set_position", "set_size", "show", "set_focus"},
         {"set_fullscreen"},
         {300, 200, 1000, 700}},
        {"hidden and off every monitor keeps the system's place",
         {800, 600, 5000, 5000, 7, 8, false, false, false, true},
         {kLeft},
         {"set_decorations", "set_size"},
         {"set_fullscreen"},
         {100, 100, 800, 600}},
        {"zero size is not applied",
         {0, 0, 50, 60, 0, 0, true, true, true, false},
         {kLeft},
         {"set_decorations", "set_position", "show", "set_focus"},
         {"maximize"},
         {0, 0, 1280, 820}},
        {"a size no window system takes (a damaged file) is not applied",
         {4000000000u, 600, 50, 60, 0, 0, false, false, true, false},
         {kLeft},
         {"set_decorations", "set_position"},
         {},
         {50, 60, 1280, 820}},
    };
    for (const auto& c : cases) {
        FakeMain main;
        auto& w = main.window;
        DeferredStates deferred = apply_record(w, c.record, c.monitors);
        EXPECT_EQ(w.calls, c.calls) << c.what;
        EXPECT_FALSE(w.maximized || w.fullscreen) << c.what << ": nothing is maximised before the window is on screen";
        EXPECT_EQ(w.geometry.x, c.geometry.x) << c.what;
        EXPECT_EQ(w.geometry.y, c.geometry.y) << c.what;
        EXPECT_EQ(w.geometry.width, c.geometry.width) << c.what;
        EXPECT_EQ(w.geometry.height, c.geometry.height) << c.what;
        EXPECT_EQ(w.decorated, c.record.decorated) << c.what;
        EXPECT_EQ(w.visible, c.record.visible) << c.what;

        w.calls.clear();
        apply_deferred_states(w, deferred);
        EXPECT_EQ(w.calls, c.deferred_calls) << c.what;
        EXPECT_EQ(w.fullscreen, c.record.fullscreen) << c.what;
        EXPECT_EQ(w.maximized, c.record.maximized) << c.what;
    }
}

TEST(WindowRules, ApplyRecordGoesOnAfterAFailingOperation) {
    FakeMain main;
    auto& w = main.window;
    w.failing = {"set_decorations", "set_position", "show"};
    auto deferred = apply_record(w, {800, 600, 50, 60, 0, 0, true, true, false, true}, {kLeft});
    EXPECT_TRUE(w.focused);
    EXPECT_EQ(w.geometry.width, 800u);
    w.failing = {"maximize"};
    apply_deferred_states(w, deferred);
    EXPECT_TRUE(w.fullscreen);
}

TEST(WindowRules, RefreshTakesGeometryOnlyFromAWindowOnScreenInItsNormalState) {
    struct Case {
        const char* what;
        bool visible, minimized, maximized, fullscreen;
        PhysicalRect geometry;
        WindowRecord expected;
    };
    const WindowRecord before{900, 700, 10, 20, 1, 2, false, true, true, false};
    const Case cases[] = {
        {"normal", true, false, false, false, {30, 40, 1000, 500}, {1000, 500, 30, 40, 1, 2, false, true, true, false}},
        {"zero width keeps the size", true, false, false, false, {30, 40, 0, 500},
         {900, 700, 30, 40, 1, 2, false, true, true, false}},
        {"maximised", true, false, true, false, {0, 0, 1920, 1080}, {900, 700, 10, 20, 1, 2, true, true, true, false}},
        {"minimised", true, true, false, false, {-32000, -32000, 160, 28}, before},
        {"fullscreen", true, false, false, true, {0, 0, 1920, 1080}, {900, 700, 10, 20, 1, 2, false, true, true, true}},
        // GTK reports 0, 0 for a hidden window: closing to the tray must not move it there.
        {"hidden", false, false, false, false, {0, 0, 1280, 820}, {900, 700, 10, 20, 1, 2, false, false, true, false}},
        {"hidden while maximised", false, false, true, false, {0, 0, 0, 0},
         {900, 700, 10, 20, 1, 2, true, false, true, false}},
    };
    for (const auto& c : cases) {
        FakeMain main;
        auto& w = main.window;
        w.visible = c.visible;
        w.minimized = c.minimized;
        w.maximized = c.maximized;
        w.fullscreen = c.fullscreen;
        w.geometry = c.geometry;
        WindowRecord r = before;
        refresh_record(r, w);
        EXPECT_EQ(r, c.expected) << c.what;
    }
}

TEST(WindowRules, MovesKeepThePreviousPositionAndIgnoreEchoes) {
    WindowRecord r = rect(100, 200, 800, 600);
    record_move(r, 300, 400);
    EXPECT_EQ((std::pair{r.prev_x, r.prev_y}), (std::pair{100, 200}));
    EXPECT_EQ((std::pair{r.x, r.y}), (std::pair{300, 400}));
    record_move(r, 300, 400);
    EXPECT_EQ((std::pair{r.prev_x, r.prev_y}), (std::pair{100, 200})) << "a move to the same place is no move";
}

}  // namespace
}  // namespace dravlen::fw
