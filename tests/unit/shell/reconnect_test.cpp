// The workbench lost in the middle of a session: which failed loads bring the local page's offline
// view, and when that page may try again.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "tests/unit/shell/shell_fixture.hpp"

namespace dravlen::shell::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class Reconnect : public ShellTest {
protected:
    // Asks for the wait as a page at `frame_url` would, without waiting for the answer.
    std::optional<fw::Result<fw::Json>>& ask_wait(std::string frame_url = {}) {
        answer.reset();
        app->invoke(fw::Invocation{"wait_to_reconnect", fw::Json::object(), std::string(kMainWindow),
                                   frame_url.empty() ? local_page() : frame_url, true},
                    [this](fw::Result<fw::Json> r) { answer = std::move(r); });
        platform.drain();
        return answer;
    }
    std::optional<fw::Result<fw::Json>> answer;
};

TEST_F(Reconnect, OnlyARegionsWorkbenchThatFailedToLoadBringsTheOfflineView) {
    start();
    const std::string region = std::string(build::kRegions[0].url);
    struct Case {
        const char* what;
        std::string failed;
        bool offline_view;
    } cases[] = {
        {"the workbench", workbench_page(), true},
        {"the workbench's root", region, true},
        {"another site", "https://elsewhere.example/", false},
        {"the local page itself", local_page(), false},
        {"the region's host on another port", "http://127.0.0.1:1/", false},
        {"an address nobody can parse", "http://[::1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        main_window().current_url = "unchanged";
        EXPECT_EQ(main_window().load_fails(c.failed), c.offline_view);
        EXPECT_EQ(main_window().current_url, c.offline_view ? local_page() + "?lost=1" : "unchanged");
    }
}

TEST_F(Reconnect, TheOfflineViewTriesAgainAfter5Then10Then30ThenEvery60Seconds) {
    start();
    main_window().load_fails(workbench_page());
    const seconds schedule[] = {seconds(5), seconds(10), seconds(30), seconds(60), seconds(60), seconds(60)};
    for (auto delay : schedule) {
        SCOPED_TRACE(delay.count());
        auto& waited = ask_wait();
        platform.advance(delay - milliseconds(1));
        EXPECT_FALSE(waited.has_value()) << "answered early";
        platform.advance(milliseconds(1));
        ASSERT_TRUE(waited.has_value()) << "not answered in time";
        EXPECT_TRUE(waited->ok()) << waited->error();
    }
    // The next loss starts again from the shortest wait.
    main_window().load_fails(workbench_page());
    auto& waited = ask_wait();
    platform.advance(seconds(5));
    EXPECT_TRUE(waited.has_value());

    // Only the local page may wait: the workbench has no use for it.
    auto& refused = ask_wait(workbench_page());
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->ok());
    EXPECT_EQ(platform.delayed_waiting(), 0u);
}

}  // namespace
}  // namespace dravlen::shell::testing
