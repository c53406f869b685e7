// What the main window may load, what goes to the desktop, and that no window is ever opened.

#include <gtest/gtest.h>

#include "shell_fixture.hpp"
#include "src/links/navigation.hpp"

namespace dravlen::shell {
namespace {

using testing::ShellTest;

TEST(RegionOrigins, SerialisedOriginsOfParsableAddresses) {
    auto origins = region_origins({{"a", "https://a.example"},
                                   {"b", "https://b.example:443/x"},
                                   {"c", "http://127.0.0.1:8601"},
                                   {"d", "https://[::1]:9000/"},
                                   {"e", "not a url"}});
    EXPECT_EQ(origins, (std::vector<std::string>{"https://a.example", "https://b.example", "http://127.0.0.1:8601",
                                                 "https://[::1]:9000"}));
}

class Navigation : public ShellTest {};

TEST_F(Navigation, MainFramePolicy) {
    start();
    auto& w = main_window();
    const std::string workbench = region_list().front().url;
    auto host = *fw::url::parse(workbench)->host;
    struct Case {
        std::string url;
        bool loads;
        const char* opened;  // what reaches the desktop, or nullptr
    } cases[] = {
        {std::string(build::kAssetOrigin) + "/index.html", true, nullptr},
        {std::string(build::kAssetOrigin) + "/index.html?pick=1", true, nullptr},
        {"http://" + std::string(build::kAssetHost) + ":81/index.html", true, nullptr},
        {workbench + "/", true, nullptr},
        {workbench + "/any/path?q=1#x", true, nullptr},
        {"about:blank", true, nullptr},
        {"data:text/html,hi", true, nullptr},
        {"blob:" + workbench + "/0e1f", true, nullptr},
        {"http://" + host + "/", false, "http://"},
        {"https://" + host + ":8443/", false, "https://"},
        {"https://login.other.example/sign-in", false, "https://login.other.example/sign-in"},
        {"mailto:someone@example.com", false, "mailto:someone@example.com"},
        {"tel:+4930123", false, "tel:+4930123"},
        {"file:///etc/passwd", false, nullptr},
        {"ftp://example.com/f", false, nullptr},
        {"javascript:alert(1)", false, nullptr},
    };
    for (const auto& c : cases) {
        platform.opened_urls.clear();
        EXPECT_EQ(w.page_navigates(c.url), c.loads) << c.url;
        if (c.opened) {
            ASSERT_EQ(platform.opened_urls.size(), 1u) << c.url;
            EXPECT_EQ(platform.opened_urls[0].rfind(c.opened, 0), 0u) << platform.opened_urls[0];
        } else {
            EXPECT_TRUE(platform.opened_urls.empty()) << c.url;
        }
    }
}

TEST_F(Navigation, BlockedPageStaysWhereItWas) {
    start();
    auto& w = main_window();
    const std::string before = w.current_url;
    EXPECT_FALSE(w.page_navigates("https://elsewhere.example/"));
    EXPECT_EQ(w.current_url, before);
}

TEST_F(Navigation, SubframesAreThePagesOwnBusiness) {
    start();
    EXPECT_TRUE(main_window().page_navigates("https://ads.example/frame", /*main_frame=*/false));
    EXPECT_TRUE(platform.opened_urls.empty());
}

TEST_F(Navigation, NewWindowsNeverOpenAndExternalOnesGoToTheDesktop) {
    start();
    const std::string workbench = region_list().front().url;
    struct Case {
        std::string url;
        bool opened;
    } cases[] = {{workbench + "/", true},   {"https://other.example/", true}, {"mailto:a@b.c", true},
                 {"tel:1", true},           {"file:///tmp/x", false},         {"ftp://x/", false},
                 {"about:blank", false}};
    for (const auto& c : cases) {
        platform.opened_urls.clear();
        EXPECT_FALSE(main_window().page_opens_window(c.url)) << c.url;
        EXPECT_EQ(platform.opened_urls.size(), c.opened ? 1u : 0u) << c.url;
    }
}

TEST_F(Navigation, OpenerFailureIsIgnored) {
    start();
    platform.fail_open_url = true;
    EXPECT_FALSE(main_window().page_navigates("https://elsewhere.example/"));
    EXPECT_FALSE(main_window().page_opens_window("https://elsewhere.example/"));
}

TEST_F(Navigation, WorkbenchMayOpenWebAddressesButNotFiles) {
    start();
    const std::string workbench = region_list().front().url + "/";
    EXPECT_TRUE(call("opener:open_url", {{"url", "https://docs.example/a"}}, workbench).ok());
    EXPECT_FALSE(call("opener:open_url", {{"url", "file:///etc/passwd"}}, workbench).ok());
    EXPECT_FALSE(call("opener:open_url", {{"url", "https://docs.example/a"}}).ok()) << "the local page has no opener";
    EXPECT_EQ(platform.opened_urls, std::vector<std::string>{"https://docs.example/a"});
}

}  // namespace
}  // namespace dravlen::shell
