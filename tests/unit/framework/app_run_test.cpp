// What the application asks of the platform around its event loop: the web data kept between runs
// under the application's own id, and the end of the session taken as a Quit.

#include <gtest/gtest.h>

#include "framework/backends/fake/fake_platform.hpp"
#include "framework/core/app/app.hpp"

namespace dravlen::fw {
namespace {

std::unique_ptr<App> build(fake::FakePlatform& platform, SetupHook setup) {
    AppBuilder builder;
    builder.setup(std::move(setup));
    AppContext context;
    context.package.identifier = "com.example.shell";
    auto built = builder.build(platform, std::move(context));
    EXPECT_TRUE(built.ok());
    return built.ok() ? std::move(*built) : nullptr;
}

TEST(AppRun, KeepsWebDataUnderItsOwnIdBeforeAnyWindowAndRunsOnWhenRefused) {
    for (bool refused : {false, true}) {
        fake::FakePlatform platform;
        platform.fail_web_data = refused;
        bool chosen_before_setup = false;
        auto app = build(platform, [&](App& a) {
            chosen_before_setup = platform.web_data_app_id.has_value() || refused;
            a.exit(0);
            return success();
        });
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(app->run(), 0) << "refused=" << refused;
        EXPECT_TRUE(chosen_before_setup) << "refused=" << refused;
        EXPECT_EQ(platform.web_data_app_id, refused ? std::nullopt : std::optional<std::string>("com.example.shell"));
    }
}

TEST(AppRun, TheSessionEndingIsAnExitWithCodeZero) {
    fake::FakePlatform platform;
    auto app = build(platform, [&](App&) {
        platform.post_to_main([&] { platform.end_request(); });
        return success();
    });
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->run(), 0);
    EXPECT_EQ(platform.quit_code, 0);
    EXPECT_FALSE(platform.end_request) << "the handler goes with the loop";
}

}  // namespace
}  // namespace dravlen::fw
