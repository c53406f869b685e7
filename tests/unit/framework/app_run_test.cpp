// What the application asks of the platform around its event loop: the web data kept between runs
// under the application's own id, and the end of the session taken as a Quit.

#include <gtest/gtest.h>

#include "framework/backends/fake/fake_platform.hpp"
#include "framework/core/app/app.hpp"
#include "framework/core/facilities/single_instance.hpp"

namespace dravlen::fw {
namespace {

// The platform is taken by reference and stays in use while the app runs, so each test declares it
// before the app. EXPECT_TRUE records a failed build without leaving this helper, and the null
// returned then lets the caller stop at its ASSERT_NE.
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
            // In the refused round no id is ever stored, so the flag there shows only that setup
            // ran.
            chosen_before_setup = platform.web_data_app_id.has_value() || refused;
            a.exit(0);
            return success();
        });
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(app->run(), 0) << "refused=" << refused;
        EXPECT_TRUE(chosen_before_setup) << "refused=" << refused;
        // A refusal leaves the optional empty, while run() still ends with 0 above: losing the
        // stored web data does not stop the program.
        EXPECT_EQ(platform.web_data_app_id, refused ? std::nullopt : std::optional<std::string>("com.example.shell"));
    }
}

TEST(AppRun, TheSessionEndingIsAnExitWithCodeZero) {
    fake::FakePlatform platform;
    auto app = build(platform, [&](App&) {
        // Posted instead of called on the spot, so the request comes out of the loop's own queue.
        // The handler does not outlive the loop, as the last check shows.
        platform.post_to_main([&] { platform.end_request(); });
        return success();
    });
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->run(), 0);
    EXPECT_EQ(platform.quit_code, 0);
    EXPECT_FALSE(platform.end_request) << "the handler goes with the loop";
}

// Stands for the facilities that save on the way out (the window state): whether the guard was
// still held when it saved.
class SavesAtExit final : public Facility {
public:
    explicit SavesAtExit(fake::FakePlatform& platform) : platform_(platform) {}
    std::string_view name() const override { return "saves-at-exit"; }
    void on_exit(App&) override { held_while_saving = !platform_.instance_released.load(); }
    // Starts false, so the test also fails if on_exit is never called.
    bool held_while_saving = false;

private:
    fake::FakePlatform& platform_;
};

TEST(AppRun, TheInstanceIsLetGoLastWhateverEndsTheProgram) {
    for (bool session_end : {false, true}) {
        fake::FakePlatform platform;
        AppBuilder builder;
        // The guard is registered ahead of the saver and must still be released after the saver's
        // on_exit, on both ways out.
        builder.facility(std::make_unique<SingleInstanceFacility>(
            [](App&, const std::vector<std::string>&, const std::string&) {}));
        auto saver = std::make_unique<SavesAtExit>(platform);
        // The builder takes ownership below. This pointer is good only while the built app lives,
        // which covers the last check of the round.
        auto* saves = saver.get();
        builder.facility(std::move(saver));
        builder.setup([&](App& app) {
            if (session_end) {
                platform.post_to_main([&] { platform.end_request(); });
            } else {
                app.exit(0);
            }
            return success();
        });
        AppContext context;
        context.package.identifier = "com.example.shell";
        auto built = builder.build(platform, std::move(context));
        ASSERT_TRUE(built.ok()) << built.error();
        EXPECT_EQ((*built)->run(), 0);
        EXPECT_TRUE(platform.instance_released) << "session_end=" << session_end;
        EXPECT_TRUE(saves->held_while_saving) << "session_end=" << session_end;
    }
}

}  // namespace
}  // namespace dravlen::fw
