// A page whose engine process went away comes back by itself, a bounded number of times.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "framework/backends/fake/fake_platform.hpp"
#include "framework/core/app/app.hpp"
#include "framework/core/app/content_recovery.hpp"
#include "tests/unit/framework/one_window_app.hpp"

namespace dravlen::fw {
namespace {

using std::chrono::seconds;
using Load = RecoveryStep::Load;
using Kind = ContentEndKind;
// The second field says whether a new engine has to be made before the page is loaded. Of these
// constants only kRestart sets it; the one row that needs a new engine together with the stopped
// page spells its step out.
constexpr RecoveryStep kNothing{Load::Nothing, false};
constexpr RecoveryStep kReload{Load::Reload, false};
constexpr RecoveryStep kRestart{Load::FirstPage, true};
constexpr RecoveryStep kStopped{Load::Stopped, false};
constexpr RecoveryStep kUnstick{Load::Unstick, false};

// Feeds the decision logic reports with made-up times, without a window or any real waiting, and
// compares the step returned for each one.
TEST(ContentRecovery, DecidesEachReportAndStopsAfterTheBudget) {
    struct Report {
        Kind kind;
        // An offset from the fixed base time, not a delay since the previous row, so a smaller
        // value after a larger one is a clock that went back.
        seconds at;  // after the first report
        RecoveryStep expected;
    };
    // The five-minute row shows the edge of the budget: at 300 the crash at 0 is exactly five
    // minutes old and no longer counts, so the page reloads; at 310 those at 100, 200 and 300
    // still count, so it stops. In the dead-engine row the restart at 0, the reload at 1 and the
    // unsticking at 12 use up the budget, while the hang report at 2 costs nothing.
    struct Case {
        const char* what;
        std::vector<Report> reports;
    } cases[] = {
        {"a crash reloads", {{Kind::Crashed, seconds(0), kReload}}},
        {"the graphics process restarts by itself", {{Kind::GpuEnded, seconds(0), kNothing}}},
        {"a frame's process leaves the page alone", {{Kind::FrameEnded, seconds(0), kNothing}}},
        {"the engine ended: a new one, on the first page", {{Kind::EngineEnded, seconds(0), kRestart}}},
        {"a hang is waited for, then reloaded",
         {{Kind::Unresponsive, seconds(0), kNothing},
          {Kind::Unresponsive, seconds(5), kNothing},
          {Kind::Unresponsive, seconds(10), kUnstick},
          {Kind::Unresponsive, seconds(15), kNothing}}},
        {"two short hangs far apart are not one long one",
         {{Kind::Unresponsive, seconds(0), kNothing},
          {Kind::Unresponsive, seconds(5), kNothing},
          {Kind::Unresponsive, seconds(100), kNothing},
          {Kind::Unresponsive, seconds(105), kNothing}}},
        {"a crash loop: three recoveries, then the stopped page, which is bounded too",
         {{Kind::Crashed, seconds(0), kReload},
          {Kind::Crashed, seconds(1), kReload},
          {Kind::Crashed, seconds(2), kReload},
          {Kind::Crashed, seconds(3), kStopped},
          {Kind::Crashed, seconds(4), kStopped},
          {Kind::Crashed, seconds(5), kStopped},
          {Kind::Crashed, seconds(6), kNothing},
          {Kind::Crashed, seconds(60), kNothing}}},
        {"a clock that went back forgets what it counted",
         {{Kind::Crashed, seconds(100), kReload},
          {Kind::Crashed, seconds(101), kReload},
          {Kind::Crashed, seconds(102), kReload},
          {Kind::Crashed, seconds(0), kReload}}},
        {"the budget is per five minutes",
         {{Kind::Crashed, seconds(0), kReload},
          {Kind::Crashed, seconds(100), kReload},
          {Kind::Crashed, seconds(200), kReload},
          {Kind::Crashed, seconds(300), kReload},
          {Kind::Crashed, seconds(310), kStopped}}},
        {"a dead engine at the bound still gets a new one, for the stopped page",
         {{Kind::EngineEnded, seconds(0), kRestart},
          {Kind::Crashed, seconds(1), kReload},
          {Kind::Unresponsive, seconds(2), kNothing},
          {Kind::Unresponsive, seconds(12), kUnstick},
          {Kind::EngineEnded, seconds(13), RecoveryStep{Load::Stopped, true}}}},
        {"the stopped page may come again once the budget is renewed",
         {{Kind::Crashed, seconds(0), kReload},
          {Kind::Crashed, seconds(1), kReload},
          {Kind::Crashed, seconds(2), kReload},
          {Kind::Crashed, seconds(3), kStopped},
          {Kind::Crashed, seconds(400), kReload}}},
    };
    // Two hours after the clock's epoch, so even five minutes before the first report is still a
    // time after the epoch.
    const ContentRecovery::Clock::time_point t0{std::chrono::hours(2)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The recoveries counted and the hang being timed live in this object, so each case needs
        // its own, while the reports within a case must share it and keep their order.
        ContentRecovery recovery;
        for (const auto& r : c.reports) {
            SCOPED_TRACE(r.at.count());
            RecoveryStep step = recovery.on_content_ended(r.kind, t0 + r.at);
            // Compared as an int so that a failure prints a plain number.
            EXPECT_EQ(static_cast<int>(step.load), static_cast<int>(r.expected.load));
            EXPECT_EQ(step.new_engine, r.expected.new_engine);
        }
    }
}

// Moves the window from the app's own first page to a remote one. A reload, which stays on the
// inbox, can then be told by its address from a restart on the first page. The address with
// stopped=1 is the page shown once the budget is spent.
struct Shell : test::OneWindowApp {
    explicit Shell(bool visible) : OneWindowApp(visible, "dravlen-app://app.invalid/index.html?stopped=1") {
        view->page_navigates("https://wb.example/inbox");
        // Drops what was recorded while the window was being set up, so tests can compare the
        // whole list of calls.
        view->calls.clear();
    }
};

// One shell goes through four failures in a row, and they share one budget: the crash, the ended
// engine and the next crash are the three recoveries, so the fourth failure leads to the stopped
// page.
TEST(ContentRecovery, TheWindowObeysAndAHiddenOneStaysHidden) {
    for (bool visible : {true, false}) {
        SCOPED_TRACE(visible ? "shown" : "hidden");
        Shell shell(visible);
        shell.view->content_ends(Kind::Crashed);
        EXPECT_EQ(shell.view->calls, std::vector<std::string>{"reload"});
        EXPECT_EQ(shell.view->visible, visible);
        EXPECT_EQ(shell.view->current_url, "https://wb.example/inbox");

        shell.view->calls.clear();
        shell.view->content_ends(Kind::EngineEnded);
        // The order matters: the new engine has to be in place before there is anything to
        // navigate.
        EXPECT_EQ(shell.view->calls, (std::vector<std::string>{"renew_engine", "navigate"}));
        EXPECT_FALSE(shell.view->engine_gone);
        EXPECT_EQ(shell.view->current_url, "dravlen-app://app.invalid/index.html");

        // Clearing the list does not reset the budget. Two recoveries are already counted, so the
        // first of these crashes still reloads and only the second navigates to the stopped page.
        shell.view->calls.clear();
        shell.view->content_ends(Kind::Crashed);
        shell.view->content_ends(Kind::Crashed);
        EXPECT_EQ(shell.view->current_url, "dravlen-app://app.invalid/index.html?stopped=1");
        EXPECT_EQ(shell.view->calls, (std::vector<std::string>{"reload", "navigate"}));
        EXPECT_EQ(shell.view->visible, visible);
    }
}

// WebKitGTK tells once that the page stopped answering and once that it answers again; the window
// looks again itself after the grace, on the platform's clock.
TEST(ContentRecovery, APageThatStaysStuckIsReloadedInANewProcessAfterTheGrace) {
    struct Step {
        enum { Stops, Answers, Crashes, Wait } what;
        int seconds = 0;  // for Wait
    };
    // The grace is ten seconds. In the second-hang rows the page stops at 0, answers at 5 and
    // stops again at 8; the check from the first hang falls due at 10, when the new hang is two
    // seconds old, and must do nothing. The new hang is acted on only from 18. Told twice, at 0
    // and 6, the page is reloaded at 10, not 16.
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> calls;
    } cases[] = {
        {"stuck past the grace", {{Step::Stops}, {Step::Wait, 9}}, {}},
        {"stuck past the grace, once", {{Step::Stops}, {Step::Wait, 10}, {Step::Wait, 60}}, {"reload_in_new_process"}},
        {"answers again in time", {{Step::Stops}, {Step::Wait, 5}, {Step::Answers}, {Step::Wait, 60}}, {}},
        {"a second hang gets its own grace",
         {{Step::Stops}, {Step::Wait, 5}, {Step::Answers}, {Step::Wait, 3}, {Step::Stops}, {Step::Wait, 2}},
         {}},
        {"a second hang, past its own grace",
         {{Step::Stops}, {Step::Wait, 5}, {Step::Answers}, {Step::Wait, 3}, {Step::Stops}, {Step::Wait, 10}},
         {"reload_in_new_process"}},
        {"told twice, the grace runs from the first",
         {{Step::Stops}, {Step::Wait, 6}, {Step::Stops}, {Step::Wait, 4}},
         {"reload_in_new_process"}},
        {"a crash during the hang is its own recovery",
         {{Step::Stops}, {Step::Wait, 5}, {Step::Crashes}, {Step::Wait, 60}},
         {"reload"}},
        {"counted in the budget: after three crashes the stopped page",
         {{Step::Crashes}, {Step::Crashes}, {Step::Crashes}, {Step::Stops}, {Step::Wait, 10}},
         {"reload", "reload", "reload", "navigate"}},
    };
    for (bool visible : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (visible ? ", shown" : ", hidden"));
            // A fresh window and platform for each case, so no budget, pending check or clock
            // position carries over.
            Shell shell(visible);
            for (const auto& step : c.steps) {
                switch (step.what) {
                    case Step::Stops:
                        shell.view->responsiveness_changes(false);
                        break;
                    case Step::Answers:
                        shell.view->responsiveness_changes(true);
                        break;
                    case Step::Crashes:
                        shell.view->content_ends(Kind::Crashed);
                        break;
                    case Step::Wait:
                        // Moves the fake clock forward and runs the checks that fall due, so a
                        // wait of 60 seconds costs no real time.
                        shell.platform.advance(std::chrono::seconds(step.seconds));
                        break;
                }
            }
            EXPECT_EQ(shell.view->calls, c.calls);
            EXPECT_EQ(shell.view->visible, visible);
        }
    }
}

TEST(ContentRecovery, AStuckPageOfAWindowThatWentAwayIsLeftAlone) {
    // Without its guard the check runs on a freed window (the asan preset reports it).
    Shell shell(true);
    shell.view->responsiveness_changes(false);
    // Makes sure a check is really pending; otherwise the rest would pass without testing
    // anything.
    ASSERT_EQ(shell.platform.delayed_waiting(), 1u);
    // Only the app is destroyed. The platform stays in the shell with the check still queued, so
    // the check outlives the window it was meant for.
    shell.app.reset();  // the windows go with the program
    // Well past the ten-second grace, so the check falls due with its window already gone.
    shell.platform.advance(std::chrono::seconds(30));
    EXPECT_EQ(shell.platform.delayed_waiting(), 0u) << "the check came due and ran";
}

TEST(ContentRecovery, APageTheEngineCannotReloadStartsOverOnTheFirstPage) {
    Shell shell(true);
    // Makes the fake view's reload fail, so the crash's usual recovery is not available.
    shell.view->failing.insert("reload");
    shell.view->content_ends(Kind::Crashed);
    // The shell started on the inbox, so this address can only come from a navigation made after
    // the failed reload.
    EXPECT_EQ(shell.view->current_url, "dravlen-app://app.invalid/index.html");
}

}  // namespace
}  // namespace dravlen::fw
