// What the main window may load, what goes to the desktop, and that no window is ever opened.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "shell_fixture.hpp"
#include "src/navigation/navigation.hpp"

namespace dravlen::shell {
namespace {

using testing::ShellTest;

// Checks which addresses the main window loads, which it refuses and which go to the desktop
// instead. A test plays the user with user_activates and then the page with page_navigates or
// page_opens_window, whose verdict it compares; platform.opened_urls holds what reached the
// desktop. The activation has to come first, because mail and phone links depend on where the
// latest click was. The origins taken from the region list are tested separately, without a shell.
TEST(RegionOrigins, SerialisedOriginsOfParsableAddresses) {
    // An origin is scheme, host and any port that is not the scheme's default: ":443/x" goes from
    // the https address, while ":8601" stays. IPv6 hosts keep their brackets. The entry that does
    // not parse is left out, so five regions give four origins.
    auto origins = region_origins({{"a", "https://a.example"},
                                   {"b", "https://b.example:443/x"},
                                   {"c", "http://127.0.0.1:8601"},
                                   {"d", "https://[::1]:9000/"},
                                   {"e", "not a url"}});
    EXPECT_EQ(origins, (std::vector<std::string>{"https://a.example", "https://b.example", "http://127.0.0.1:8601",
                                                 "https://[::1]:9000"}));
}

// Only names the suite; window, platform and call() come from ShellTest.
class Navigation : public ShellTest {};

using fw::NavigationFrame;
using fw::NavigationVerdict;
constexpr auto Main = NavigationFrame::Main;
constexpr auto Sub = NavigationFrame::Sub;
// The request does not tell whether it is for the top page or a frame, so the verdict has to be
// right for both.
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
    // Whichever scheme the build's region uses, this is the other one. The same host under it is a
    // different origin and must count as foreign.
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
        // Look-alikes of the local origin are network pages: a click sends web ones to the browser.
        {"http://" + std::string(build::kAssetHost) + ":81/index.html", Main, true, Refuse, true},
        {"https://" + std::string(build::kAssetHost) + "/index.html", Main, true, Refuse, true},
        {"http://" + std::string(build::kAssetHost) + ".example.com/index.html", Main, true, Refuse, true},
        {"blob:https://" + std::string(build::kAssetHost) + "/0e1f", Main, true, Refuse, false},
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
        // Mail and phone (the user clicked only inside a frame here; the top page's own clicks
        // are in TopPageClicksAloneLaunchMailAndPhone): never a frame's own request.
        {"mailto:someone@example.com", Main, true, Refuse, false},
        {"mailto:someone@example.com", Main, false, Refuse, false},
        {"tel:+4930123", Unknown, true, Refuse, false},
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
        // Emptied for each case, so an address opened by an earlier one cannot satisfy this one.
        platform.opened_urls.clear();
        SCOPED_TRACE(c.url + " frame " + std::to_string(static_cast<int>(c.frame)) + (c.gesture ? " click" : ""));
        // Puts the latest click inside a frame for every case. That is why the mail and phone rows
        // are never opened here, even with a gesture, while clicked web addresses still are.
        w.user_activates(Sub);
        EXPECT_EQ(w.page_navigates(c.url, c.frame, c.gesture), c.verdict);
        if (c.opened) {
            ASSERT_EQ(platform.opened_urls.size(), 1u);
            // The desktop gets the parser's serialised form, so the expected address is parsed and
            // written out the same way before comparing.
            EXPECT_EQ(platform.opened_urls[0], fw::url::parse(c.url)->href());
        } else {
            // The message is evaluated only if the check fails, and then the list has a first
            // entry to print.
            EXPECT_TRUE(platform.opened_urls.empty()) << platform.opened_urls.front();
        }
    }
}

// The engine's gesture is also true after a click inside a foreign frame; a mail or phone handler
// starts only when the user's latest click was on the top page's own document, once per click.
TEST_F(Navigation, TopPageClicksAloneLaunchMailAndPhone) {
    start();
    auto& w = main_window();
    using Clicks = std::vector<NavigationFrame>;
    const auto none = std::nullopt;
    struct Case {
        const char* what;
        Clicks clicks;                          // the user's activations, oldest first
        // Decides which of the two page calls the case makes. Both kinds of request must follow
        // the same rule, or a frame could get round it with window.open.
        std::optional<NavigationFrame> asked;   // nullopt: a new-window request
        std::string url;
        bool gesture;
        bool opened;
    } cases[] = {
        {"top page link", {Main}, Unknown, "mailto:a@example.com", true, true},
        {"top page button", {Main}, Main, "tel:+4930123", true, true},
        {"top page window.open", {Main}, none, "mailto:a@example.com", true, true},
        {"no click anywhere", {}, Unknown, "mailto:a@example.com", true, false},
        {"click in a frame", {Sub}, Unknown, "mailto:a@example.com", true, false},
        {"frame's window.open", {Sub}, none, "tel:+4930123", true, false},
        {"top page, then a frame", {Main, Sub}, Unknown, "tel:+4930123", true, false},
        {"top page, then a frame, window", {Main, Sub}, none, "mailto:a@example.com", true, false},
        {"a frame, then the top page", {Sub, Main}, Unknown, "mailto:a@example.com", true, true},
        {"top page click, engine says no gesture", {Main}, Unknown, "mailto:a@example.com", false, false},
        {"top page click, other scheme", {Main}, Unknown, "file:///etc/passwd", true, false},
        // Web addresses go to the browser after any click: that is where a foreign link belongs.
        {"web link in a frame", {Sub}, Unknown, "https://ads.example/", true, false},
        {"web link in a frame, as top page", {Sub}, Main, "https://ads.example/", true, true},
        {"frame's web window", {Sub}, none, "https://ads.example/", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform.opened_urls.clear();
        // Replayed oldest first, so the last entry is the one that counts. With {Main, Sub} the
        // latest click was in the frame, and the phone link after it opens nothing although the
        // engine reports a gesture.
        for (NavigationFrame frame : c.clicks) w.user_activates(frame);
        if (c.asked) {
            // Among the navigations only the https address asked for an Unknown frame may still
            // load, in a subframe. Mail, phone and file addresses are refused for every frame,
            // whether or not a handler was started.
            EXPECT_EQ(w.page_navigates(c.url, *c.asked, c.gesture), *c.asked == Unknown && c.url.starts_with("https")
                                                                        ? SubOnly
                                                                        : Refuse);
        } else {
            EXPECT_EQ(w.page_opens_window(c.url, c.gesture), Refuse);
        }
        // Counted apart from the verdict, because a refused mail link that started its handler and
        // one that did not look the same to the page.
        EXPECT_EQ(platform.opened_urls.size(), c.opened ? 1u : 0u);
        w.user_activates(Sub);  // the next case starts from a clean slate
    }
}

TEST_F(Navigation, OneTopPageClickLaunchesOneHandler) {
    start();
    auto& w = main_window();
    // The single click that the three requests below compete for. The first uses it up, and the
    // others find none left, although each claims a gesture. Navigations and new windows draw on
    // the same click, so a page cannot start one handler each way.
    w.user_activates(Main);
    EXPECT_EQ(w.page_navigates("mailto:a@example.com", Unknown, true), Refuse);
    EXPECT_EQ(w.page_navigates("tel:+4930123", Unknown, true), Refuse);
    EXPECT_EQ(w.page_opens_window("mailto:b@example.com", true), Refuse);
    // The list holds the first address alone, which shows that it was the earliest request that
    // won.
    EXPECT_EQ(platform.opened_urls, std::vector<std::string>{"mailto:a@example.com"});
}

TEST_F(Navigation, BlockedPageStaysWhereItWas) {
    start();
    auto& w = main_window();
    // Taken after start(), so it is the page the program opened with.
    const std::string before = w.current_url;
    EXPECT_EQ(w.page_navigates("https://elsewhere.example/"), Refuse);
    EXPECT_EQ(w.page_navigates("blob:https://elsewhere.example/1"), Refuse);
    // The verdict alone would not show this: a refused address must not replace the page that is
    // on screen either.
    EXPECT_EQ(w.current_url, before);
}

TEST_F(Navigation, TheShellsOwnNavigationToTheWorkbenchPasses) {
    start();
    auto target = fw::url::parse(region_list().front().url);
    ASSERT_TRUE(target.ok());
    // The shell moves the window itself here, as no page asked for it. The workbench's address is
    // not the local origin, so a rule that let only local pages through would block the program's
    // own way to it.
    ASSERT_TRUE(app->window(kMainWindow)->navigate(*target).ok());
    // Compared with the serialised address, which may differ from the text in the region list, for
    // instance by a final slash.
    EXPECT_EQ(main_window().current_url, target->href());
    EXPECT_TRUE(platform.opened_urls.empty());
}

TEST_F(Navigation, NewWindowsNeverOpenAndOnlyClicksReachTheDesktop) {
    start();
    const std::string workbench = region_list().front().url;
    // A new window is refused even for the workbench's own address; with a click it goes to the
    // browser instead. Without a click nothing leaves the program, and file, ftp and about
    // addresses do not leave it even with one.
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
        // Renewed for each case because a mail or phone link uses up its click. With a fresh click
        // on the top page every time, the mail link marked false is held back by its missing
        // gesture alone.
        main_window().user_activates(NavigationFrame::Main);
        EXPECT_EQ(main_window().page_opens_window(c.url, c.gesture), Refuse) << c.url;
        EXPECT_EQ(platform.opened_urls.size(), c.opened ? 1u : 0u) << c.url << (c.gesture ? " click" : "");
    }
}

TEST_F(Navigation, OpenerFailureIsIgnored) {
    start();
    // The desktop now fails to open addresses. The verdict must stay Refuse: falling back to
    // loading the page in the window would let a foreign site take its place.
    platform.fail_open_url = true;
    EXPECT_EQ(main_window().page_navigates("https://elsewhere.example/"), Refuse);
    EXPECT_EQ(main_window().page_opens_window("https://elsewhere.example/"), Refuse);
}

TEST_F(Navigation, UnparsableAddressesLoadNowhere) {
    start();
    // The bracket is never closed, so the address does not parse. Foreign web addresses may load
    // in a Sub frame, so this refusal comes from the failed parse and not from the frame rules.
    EXPECT_EQ(main_window().page_navigates("http://[::1", Sub), Refuse);
    // Likewise for an Unknown frame, which would get SubOnly for a web address that parses.
    EXPECT_EQ(main_window().page_navigates("not a url", Unknown), Refuse);
    EXPECT_TRUE(platform.opened_urls.empty());
}

TEST_F(Navigation, WorkbenchMayOpenWebAddressesButNotFiles) {
    start();
    const std::string workbench = region_list().front().url + "/";
    // The last argument is the address of the page that makes the call, and the right to use the
    // opener hangs on it. The same call without it comes from the local page and is refused below.
    EXPECT_TRUE(call("opener:open_url", {{"url", "https://docs.example/a"}}, workbench).ok());
    // Being allowed to call the opener is not enough: the address it is given is checked as well,
    // and a file is refused even for the workbench.
    EXPECT_FALSE(call("opener:open_url", {{"url", "file:///etc/passwd"}}, workbench).ok());
    EXPECT_FALSE(call("opener:open_url", {{"url", "https://docs.example/a"}}).ok()) << "the local page has no opener";
    // Checked after all three calls, so it also proves that the two refused ones did not reach the
    // desktop before they failed.
    EXPECT_EQ(platform.opened_urls, std::vector<std::string>{"https://docs.example/a"});
}

}  // namespace
}  // namespace dravlen::shell
