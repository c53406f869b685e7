#include "framework/core/window_state/window_fit.hpp"

#include <gtest/gtest.h>

#include "tests/unit/window_state/fake_app.hpp"

namespace dravlen::fw {
namespace {

bool operator==(const PhysicalRect& a, const PhysicalRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::string text(const PhysicalRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

// Frames as the systems draw them: Windows 10's resize borders and caption from
// AdjustWindowRectExForDpi for WS_OVERLAPPEDWINDOW at 96 and 144 dpi; a thin X11 title bar.
constexpr FrameInsets kWin100{8, 31, 8, 8};
constexpr FrameInsets kWin150{11, 45, 11, 11};
constexpr FrameInsets kX11{1, 24, 1, 1};

TEST(WindowFit, OuterRectangleEndsInsideTheWorkAreaAndNeverBelowTheMinimum) {
    struct Case {
        const char* what;
        PhysicalRect window;
        FrameInsets frame;
        uint32_t min_w, min_h;
        WorkArea area;
        bool place_known;
        PhysicalRect expected;
    };
    const Case cases[] = {
        {"1280x800 laptop under a 27 px top bar, place left to the compositor: as large as the area on "
         "both axes, so a twentieth of each stays free",
         {0, 0, 1280, 820},
         {},
         960,
         600,
         {0, 27, 1280, 773},
         false,
         {0, 0, 1216, 735}},
        {"as wide as the area but lower: no window manager maximises it, nothing changes",
         {0, 0, 1280, 700},
         {},
         960,
         600,
         {0, 27, 1280, 773},
         false,
         {0, 0, 1280, 700}},
        {"1366x768 at 100 % above a 40 px task bar, at the system's cascade place",
         {26, 26, 1280, 820},
         kWin100,
         960,
         600,
         {0, 0, 1366, 728},
         true,
         {26, 0, 1280, 689}},
        {"1920x1080 at 150 %: 1280x820 logical is 1920x1230, minimum 1440x900",
         {39, 39, 1920, 1230},
         kWin150,
         1440,
         900,
         {0, 0, 1920, 1008},
         true,
         {39, 39, 1802, 902}},
        {"1000x640 saved on a big monitor, started on a 1024x680 one with a 30 px panel",
         {400, 300, 1000, 640},
         kX11,
         960,
         600,
         {0, 0, 1024, 650},
         true,
         {22, 0, 1000, 625}},
        {"work area smaller than the minimum: minimum kept, top-left corner in the area",
         {50, 50, 1280, 820},
         kX11,
         960,
         600,
         {0, 0, 800, 580},
         true,
         {0, 0, 960, 600}},
        {"a window that fits stays where and as it is",
         {100, 100, 1000, 640},
         kX11,
         960,
         600,
         {0, 0, 1920, 1080},
         true,
         {100, 100, 1000, 640}},
        {"on a second monitor the window is moved within that monitor's area",
         {2500, 400, 1280, 820},
         {},
         960,
         600,
         {1920, 0, 1280, 760},
         true,
         {1984, 38, 1216, 722}},
        {"left of the area's start: moved right into it",
         {-300, 200, 1000, 640},
         kX11,
         960,
         600,
         {0, 0, 1920, 1040},
         true,
         {0, 200, 1000, 640}},
    };
    for (const auto& c : cases) {
        PhysicalRect got = fit_to_work_area(c.window, c.frame, c.min_w, c.min_h, c.area, c.place_known);
        EXPECT_TRUE(got == c.expected) << c.what << ": got " << text(got) << ", want " << text(c.expected);
    }
}

TEST(WindowFit, WorkAreaFallsBackToTheWholeMonitorWhenNotReported) {
    MonitorInfo plain{10, 20, 1280, 800, 1.0};
    WorkArea a = work_area_of(plain);
    EXPECT_EQ(a.x, 10);
    EXPECT_EQ(a.height, 800u);
    MonitorInfo panel{0, 0, 1280, 800, 1.0, 0, 32, 1280, 768};
    EXPECT_EQ(work_area_of(panel).y, 32);
    EXPECT_EQ(work_area_of(panel).height, 768u);
}

TEST(WindowFit, MonitorIsTheOneUnderTheCentreElseMostOverlapElsePrimary) {
    MonitorInfo left{0, 0, 1920, 1080, 1.0};
    MonitorInfo right{1920, 0, 1280, 800, 1.0};
    right.primary = true;
    const std::vector<MonitorInfo> both{left, right};
    struct Case {
        const char* what;
        PhysicalRect window;
        bool place_known;
        const MonitorInfo* expected;
    };
    const Case cases[] = {
        {"centre on the left monitor, though it spills onto the right", {1000, 100, 1200, 600}, true, &both[0]},
        {"centre on the right monitor", {1700, 100, 1000, 600}, true, &both[1]},
        {"centre below the short right monitor: the most overlap wins", {1600, 500, 1000, 700}, true, &both[1]},
        {"off every monitor: the primary", {9000, 9000, 100, 100}, true, &both[1]},
        {"place unknown: the primary, whatever the rectangle says", {0, 0, 100, 100}, false, &both[1]},
    };
    for (const auto& c : cases) EXPECT_EQ(monitor_for(c.window, {}, c.place_known, both), c.expected) << c.what;
    const std::vector<MonitorInfo> unmarked{left, MonitorInfo{1920, 0, 1280, 800, 1.0}};
    EXPECT_EQ(monitor_for({0, 0, 10, 10}, {}, false, unmarked), &unmarked[0]) << "none primary: the first";
    EXPECT_EQ(monitor_for({0, 0, 10, 10}, {}, true, {}), nullptr);
}

}  // namespace
}  // namespace dravlen::fw
