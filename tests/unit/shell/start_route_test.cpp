// The start's own probe of the workbench and what the start does with its answer: the window goes
// to a workbench that answered without waiting for the local page's round, and everything else
// (no region, the picker, an unreachable workbench, a page that began on its own) stays the page's.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "framework/core/url/url.hpp"
#include "shell_fixture.hpp"
#include "src/commands/workbench.hpp"

namespace dravlen::shell {
namespace {

using testing::ShellTest;
using testing::write_text;

TEST(StartStep, OnlyAnAnsweringWorkbenchWithNothingElseToDecideIsOpenedByTheStart) {
    using P = EarlyProbe;
    using S = StartStep;
    struct Case {
        bool region_known, opens_picker, page_took_over;
        EarlyProbe probe;
        StartStep step;
        const char* why;
    } cases[] = {
        {true, false, false, P::Pending, S::Wait, "the answer is still to come"},
        {true, false, false, P::Reached, S::OpenWorkbench, "nothing left for the page to decide"},
        {true, false, false, P::Failed, S::LeaveToPage, "the offline view and its retries are the page's"},
        {false, false, false, P::Reached, S::LeaveToPage, "no region: the picker"},
        {false, false, false, P::Pending, S::LeaveToPage, "no region: nothing to wait for"},
        {true, true, false, P::Reached, S::LeaveToPage, "the launch asked for the picker"},
        {true, false, true, P::Reached, S::LeaveToPage, "the page began its own probe first"},
        {true, false, true, P::Pending, S::LeaveToPage, "the page began its own probe first"},
    };
    for (const auto& c : cases) {
        StartFacts facts{c.region_known, c.opens_picker, c.page_took_over, c.probe};
        EXPECT_EQ(next_start_step(facts), c.step) << c.why;
    }
}

class StartRoute : public ShellTest {
protected:
    std::string workbench_root() const { return fw::url::parse(build::kRegions[0].url)->href(); }
    std::ptrdiff_t navigations() {
        const auto& calls = main_window().calls;
        return std::count(calls.begin(), calls.end(), std::string("navigate"));
    }
    bool answered() { return early_probe_answer(*app) != EarlyProbe::Pending; }
};

TEST_F(StartRoute, AWorkbenchThatAnswersGetsTheWindowOnceAndTheFirstPagesRequestIsNotRepeated) {
    write_text(settings_file(), R"({"region":"intl"})");
    std::string probed;
    probe = [&](const std::string& url, const std::string& host, uint16_t port) -> fw::Result<void> {
        probed = url + " " + host + " " + std::to_string(port);
        return fw::success();
    };
    start();
    ASSERT_TRUE(platform.run_until([&] { return answered(); }));
    auto region = fw::url::parse(build::kRegions[0].url);
    const uint16_t port = region->port ? *region->port : *fw::url::default_port(region->scheme);
    EXPECT_EQ(probed, region->href() + " " + *region->host + " " + std::to_string(port));
    EXPECT_EQ(main_window().current_url, workbench_root());
    EXPECT_EQ(navigations(), 1);

    // The first page may still run long enough to go through its own sequence.
    (void)call("probe_workbench");  // the real probe; what it answers does not matter here
    auto opened = call("open_workbench");
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_TRUE(opened->is_null());
    EXPECT_EQ(navigations(), 1) << "the load under way is not started over";

    // A later local page (the workbench was lost) is sent on as always.
    ASSERT_TRUE(call("open_workbench", fw::Json::object(), local_page() + "?lost=1").ok());
    EXPECT_EQ(navigations(), 2);
}

TEST_F(StartRoute, ALocalPageAfterTheWorkbenchIsSentOnAsAlways) {
    // A new engine after the browser process died starts again on the first page's address: that
    // page is not the first one finishing its round, and its open_workbench must navigate.
    write_text(settings_file(), R"({"region":"intl"})");
    probe = [](const std::string&, const std::string&, uint16_t) -> fw::Result<void> { return fw::success(); };
    start();
    ASSERT_TRUE(platform.run_until([&] { return answered(); }));
    ASSERT_EQ(navigations(), 1);
    main_window().page_navigates(local_page());
    ASSERT_TRUE(call("open_workbench").ok());
    EXPECT_EQ(navigations(), 2);
    EXPECT_EQ(main_window().current_url, workbench_root());
}

TEST_F(StartRoute, AnUnreachableWorkbenchLeavesTheWindowOnTheLocalPage) {
    write_text(settings_file(), R"({"region":"intl"})");
    start();  // the fixture's probe: the network is unreachable
    ASSERT_TRUE(platform.run_until([&] { return answered(); }));
    EXPECT_EQ(early_probe_answer(*app), EarlyProbe::Failed);
    EXPECT_EQ(navigations(), 0);
    EXPECT_EQ(main_window().current_url, local_page());
    // The page's own open_workbench, after its own probe, navigates as it always does.
    ASSERT_TRUE(call("open_workbench").ok());
    EXPECT_EQ(main_window().current_url, workbench_root());
}

TEST_F(StartRoute, WithoutASelectedRegionNothingIsProbed) {
    write_text(settings_file(), R"({"region":"xx"})");
    int probes = 0;
    probe = [&](const std::string&, const std::string&, uint16_t) -> fw::Result<void> {
        ++probes;
        return fw::success();
    };
    start();
    EXPECT_EQ(probes, 0);
    EXPECT_EQ(early_probe_answer(*app), EarlyProbe::Pending);
    EXPECT_EQ(navigations(), 0);
}

TEST_F(StartRoute, APageThatBeganItsOwnProbeKeepsTheWindowWhenTheStartsAnswerComesLater) {
    write_text(settings_file(), R"({"region":"intl"})");
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    probe = [&](const std::string&, const std::string&, uint16_t) -> fw::Result<void> {
        std::unique_lock<std::mutex> hold(m);
        cv.wait(hold, [&] { return release; });
        return fw::success();
    };
    start();
    // The page's probe is the real one; only that it began counts here, not what it answers.
    app->invoke(fw::Invocation{"probe_workbench", fw::Json::object(), std::string(kMainWindow), local_page(), true},
                [](fw::Result<fw::Json>) {});
    {
        std::lock_guard<std::mutex> hold(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(platform.run_until([&] { return answered(); }));
    EXPECT_EQ(early_probe_answer(*app), EarlyProbe::Reached);
    EXPECT_EQ(navigations(), 0);
    EXPECT_EQ(main_window().current_url, local_page());
}

}  // namespace
}  // namespace dravlen::shell
