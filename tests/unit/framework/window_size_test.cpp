// Window sizes are judged by the core before any backend sees them.

#include "framework/core/app/window_size.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/backends/fake/fake_platform.hpp"
#include "framework/core/app/app.hpp"

namespace dravlen::fw {
namespace {

TEST(WindowSize, ANewWindowNeedsAFiniteSizeWindowSystemsTake) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double width, height, min_width, min_height;
        bool ok;
    } cases[] = {
        {1280, 820, 960, 600, true},
        {1, 1, 0, 0, true},
        {32767, 32767, 32767, 32767, true},
        {0, 600, 0, 0, false},
        {800, 0.5, 0, 0, false},
        {-800, 600, 0, 0, false},
        {32768, 600, 0, 0, false},
        {nan, 600, 0, 0, false},
        {800, inf, 0, 0, false},
        {800, 600, -1, 0, false},
        {800, 600, 0, nan, false},
        {800, 600, 1e9, 0, false},
    };
    for (const auto& c : cases) {
        WindowSpec spec;
        spec.width = c.width;
        spec.height = c.height;
        spec.min_width = c.min_width;
        spec.min_height = c.min_height;
        EXPECT_EQ(check_window_spec(spec).ok(), c.ok) << c.width << "x" << c.height << " min " << c.min_width << "x"
                                                     << c.min_height;
    }
    EXPECT_TRUE(window_size_allowed(1, 32767));
    EXPECT_FALSE(window_size_allowed(0, 600));
    EXPECT_FALSE(window_size_allowed(800, 32768));
}

TEST(WindowSize, TheBackendNeverSeesARefusedSize) {
    fake::FakePlatform platform;
    AppContext context;
    context.package.identifier = "com.example.test";
    auto app = AppBuilder().build(platform, context);
    ASSERT_TRUE(app.ok()) << app.error();
    WindowOptions options;
    options.attrs.label = "main";
    options.attrs.width = 0;
    auto refused = (*app)->create_window(options);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("window size"), std::string::npos) << refused.error();
    EXPECT_EQ(platform.window("main"), nullptr);
    EXPECT_EQ((*app)->window("main"), nullptr);
}

}  // namespace
}  // namespace dravlen::fw
