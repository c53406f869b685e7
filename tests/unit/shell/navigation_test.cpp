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

using fw::NavigationFrame;
using fw::NavigationVerdict;
constexpr auto Main = NavigationFrame::Main;
constexpr auto Sub = NavigationFrame::Sub;
constexpr auto Unknown = NavigationFrame::Unknown;
constexpr auto Load = NavigationVerdict::Load;
constexpr auto Refuse = NavigationVerdict::Refuse;
constexpr auto SubOnly = NavigationVerdict::LoadInSubframeOnly;

TEST_F(Navigation, EveryFrameAndGesture) {
    start();
    auto& w = main_window();
    const std::string workbench = region_list().front().url;
    const auto parsed = *fw::url::parse(workbench);
    const std::string host = *parsed.host;
    const std::string other_scheme = parsed.scheme == "https" ? "http" : "https";
    const std::string local = std::string(build::kAssetOrigin);
    struct Case {
        std::string url;
        NavigationFrame frame;
        bool gesture;
        NavigationVerdict verdict;
        bool opened;  // handed to the desktop, with the address unchanged
    } cases[] = {
        // The program's own pages and the workbench, from anywhere.
        {local + "/index.html", Main, false, Load, false},
        {local + "/index.html?pick=1", Unknown, false, Load, false},
        {"http://" + std::string(build::kAssetHost) + ":81/index.html", Main, false, Load, false},
        {workbench + "/", Main, false, Load, false},
        {workbench + "/any/path?q=1#x", Unknown, true, Load, false},
        {"about:blank", Main, false, Load, false},
        {"about:srcdoc", Unknown, false, Load, false},
        // Blobs: only those the local page or a workbench made may become the top page.
        {"blob:" + workbench + "/0e1f", Main, false, Load, false},
        {"blob:" + local + "/0e1f", Main, false, Load, false},
        {"blob:https://evil.example/0e1f", Main, true, Refuse, false},
        {"blob:" + other_scheme + "://" + host + "/0e1f", Main, true, Refuse, false},
        {"blob:null/0e1f", Main, true, Refuse, false},
        {"blob:not a url", Main, true, Refuse, false},
        {"blob:https://evil.example/0e1f", Unknown, true, SubOnly, false},
        {"blob:https://evil.example/0e1f", Sub, false, Load, false},
        // A data: address is never the top page; inside a frame it is the frame's business.
        {"data:text/html,<form>sign in</form>", Main, true, Refuse, false},
        {"data:text/html,hi", Unknown, true, SubOnly, false},
        {"data:text/html,hi", Sub, false, Load, false},
        // Foreign web addresses: the top page stays; a click sends them to the browser.
        {"https://login.other.example/sign-in", Main, true, Refuse, true},
        {"https://login.other.example/sign-in", Main, false, Refuse, false},
        {other_scheme + "://" + host + "/", Main, true, Refuse, true},
        {parsed.scheme + "://" + host + ":8443/", Main, true, Refuse, true},
        {"https://ads.example/frame", Unknown, true, SubOnly, false},
        {"https://ads.example/frame", Sub, false, Load, false},
        {"http://ads.example/frame", Sub, true, Load, false},
        // Mail and phone: only the user's click reaches the desktop, never a frame's own request.
        {"mailto:someone@example.com", Main, true, Refuse, true},
        {"mailto:someone@example.com", Main, false, Refuse, false},
        {"tel:+4930123", Unknown, true, Refuse, true},
        {"tel:+4930123", Unknown, false, Refuse, false},
        {"mailto:someone@example.com", Sub, true, Refuse, false},
        {"tel:+4930123", Sub, false, Refuse, false},
        // Schemes the desktop never gets.
        {"file:///etc/passwd", Main, true, Refuse, false},
        {"file:///etc/passwd", Sub, true, Refuse, false},
        {"file:///etc/passwd", Unknown, true, Refuse, false},
        {"ftp://example.com/f", Main, true, Refuse, false},
        {"ftp://example.com/f", Sub, true, Refuse, false},
        {"javascript:alert(1)", Main, true, Refuse, false},
    };
    for (const auto& c : cases) {
        platform.opened_urls.clear();
        SCOPED_TRACE(c.url + " frame " + std::to_string(static_cast<int>(c.frame)) + (c.gesture ? " click" : ""));
        EXPECT_EQ(w.page_navigates(c.url, c.frame, c.gesture), c.verdict);
        if (c.opened) {
            ASSERT_EQ(platform.opened_urls.size(), 1u);
            EXPECT_EQ(platform.opened_urls[0], fw::url::parse(c.url)->href());
        } else {
            EXPECT_TRUE(platform.opened_urls.empty()) << platform.opened_urls.front();
        }
    }
}

TEST_F(Navigation, BlockedPageStaysWhereItWas) {
    start();
    auto& w = main_window();
    const std::string before = w.current_url;
    EXPECT_EQ(w.page_navigates("https://elsewhere.example/"), Refuse);
    EXPECT_EQ(w.page_navigates("blob:https://elsewhere.example/1"), Refuse);
    EXPECT_EQ(w.current_url, before);
}

TEST_F(Navigation, TheShellsOwnNavigationToTheWorkbenchPasses) {
    start();
    auto target = fw::url::parse(region_list().front().url);
    ASSERT_TRUE(target.ok());
    ASSERT_TRUE(app->window("main")->navigate(*target).ok());
    EXPECT_EQ(main_window().current_url, target->href());
    EXPECT_TRUE(platform.opened_urls.empty());
}

TEST_F(Navigation, NewWindowsNeverOpenAndOnlyClicksReachTheDesktop) {
    start();
    const std::string workbench = region_list().front().url;
    struct Case {
        std::string url;
        bool gesture;
        bool opened;
    } cases[] = {{workbench + "/", true, true},        {"https://other.example/", true, true},
                 {"https://other.example/", false, false}, {"mailto:a@b.c", true, true},
                 {"mailto:a@b.c", false, false},          {"tel:1", true, true},
                 {"file:///tmp/x", true, false},          {"ftp://x/", true, false},
                 {"about:blank", true, false}};
    for (const auto& c : cases) {
        platform.opened_urls.clear();
        EXPECT_EQ(main_window().page_opens_window(c.url, c.gesture), Refuse) << c.url;
        EXPECT_EQ(platform.opened_urls.size(), c.opened ? 1u : 0u) << c.url << (c.gesture ? " click" : "");
    }
}

TEST_F(Navigation, OpenerFailureIsIgnored) {
    start();
    platform.fail_open_url = true;
    EXPECT_EQ(main_window().page_navigates("https://elsewhere.example/"), Refuse);
    EXPECT_EQ(main_window().page_opens_window("https://elsewhere.example/"), Refuse);
}

TEST_F(Navigation, UnparsableAddressesLoadNowhere) {
    start();
    EXPECT_EQ(main_window().page_navigates("http://[::1", Sub), Refuse);
    EXPECT_EQ(main_window().page_navigates("not a url", Unknown), Refuse);
    EXPECT_TRUE(platform.opened_urls.empty());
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
