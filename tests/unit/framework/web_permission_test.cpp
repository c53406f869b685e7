// Which engine features (camera, microphone, ...) a frame gets: what a capability applying to it
// grants, and never the engine's own notifications.

#include <gtest/gtest.h>

#include "framework/backends/fake/fake_platform.hpp"
#include "framework/core/app/app.hpp"

namespace dravlen::fw {
namespace {

TEST(WebPermissions, OnlyWhatACapabilityOfTheFrameGrants) {
    fake::FakePlatform platform;
    AppContext ctx;
    ctx.package.identifier = "com.example.test";
    ctx.asset_scheme = "dravlen-app";
    ctx.asset_host = "app.invalid";
    ctx.capabilities = {
        R"({"identifier":"local","windows":["main"],"local":true,"permissions":[]})",
        R"({"identifier":"meet","windows":["main"],"local":false,"remote":{"urls":["https://region.example"]},
            "permissions":["web:allow-camera","web:allow-clipboard-read"]})"};
    auto app = AppBuilder().build(platform, ctx);
    ASSERT_TRUE(app) << app.error();
    struct Case {
        const char* what;
        const char* window;
        const char* url;
        NavigationFrame frame;
        WebPermission kind;
        bool granted;
    };
    const Case cases[] = {
        {"granted to the region", "main", "https://region.example/call", NavigationFrame::Main, WebPermission::Camera,
         true},
        {"another feature of the region", "main", "https://region.example/", NavigationFrame::Main,
         WebPermission::ClipboardRead, true},
        {"not granted", "main", "https://region.example/", NavigationFrame::Main, WebPermission::Microphone, false},
        {"a foreign page", "main", "https://evil.example/", NavigationFrame::Main, WebPermission::Camera, false},
        {"a foreign frame", "main", "https://evil.example/ad", NavigationFrame::Sub, WebPermission::Camera, false},
        {"another window", "other", "https://region.example/", NavigationFrame::Main, WebPermission::Camera, false},
        {"the local page", "main", "dravlen-app://app.invalid/index.html", NavigationFrame::Main,
         WebPermission::Geolocation, false},
        {"the engine's notifications", "main", "https://region.example/", NavigationFrame::Main,
         WebPermission::Notifications, false},
        {"a feature unknown to the program", "main", "https://region.example/", NavigationFrame::Main,
         WebPermission::Other, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((*app)->allows_web_permission(c.window, WebPermissionRequest{c.url, c.frame, c.kind}), c.granted)
            << c.what;
    }
}

TEST(WebPermissions, NotificationsCannotBeGrantedToTheEngine) {
    fake::FakePlatform platform;
    AppContext ctx;
    ctx.package.identifier = "com.example.test";
    ctx.capabilities = {
        R"({"identifier":"n","windows":["main"],"local":true,"permissions":["web:allow-notifications"]})"};
    auto app = AppBuilder().build(platform, ctx);
    ASSERT_FALSE(app);
    EXPECT_NE(app.error().find("unknown permission \"web:allow-notifications\""), std::string::npos) << app.error();
}

}  // namespace
}  // namespace dravlen::fw
