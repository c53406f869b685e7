// A window off screen tells its engine to keep less, and asks for the normal target again before it
// comes back, whichever way it comes back; the page itself goes on running either way.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/unit/framework/one_window_app.hpp"

namespace dravlen::fw {
namespace {

using Target = MemoryTarget;

struct Shell : test::OneWindowApp {
    explicit Shell(bool visible) : OneWindowApp(visible) { platform.drain(); }
};

TEST(MemoryTarget, FollowsTheWindowOnAndOffScreen) {
    struct Case {
        const char* what;
        bool start_visible;
        std::function<void(Shell&)> steps;
        std::vector<Target> expected;
    } cases[] = {
        {"a window started on screen keeps the engine's own target", true, [](Shell&) {}, {}},
        {"a start in the tray is low from the first page on", false, [](Shell&) {}, {Target::Low}},
        {"hidden to the tray and opened again",
         true,
         [](Shell& s) {
             (void)s.window->hide();
             (void)s.window->show();
         },
         {Target::Low, Target::Normal}},
        {"a second hide or show tells the engine nothing new",
         true,
         [](Shell& s) {
             (void)s.window->hide();
             (void)s.window->hide();
             (void)s.window->show();
             (void)s.window->show();
         },
         {Target::Low, Target::Normal}},
        // A restore or the desktop putting the window on screen past show(): the Shown report.
        {"shown by a way around the core's show",
         false,
         [](Shell& s) {
             (void)s.view->show();
             s.platform.drain();
         },
         {Target::Low, Target::Normal}},
        {"minimised is still the user's window, not the tray", true, [](Shell& s) { (void)s.window->minimize(); }, {}},
        {"a hide the window system refused leaves the target alone",
         true,
         [](Shell& s) {
             s.view->failing.insert("hide");
             (void)s.window->hide();
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Shell shell(c.start_visible);
        c.steps(shell);
        EXPECT_EQ(shell.view->memory_targets, c.expected);
    }
}

TEST(MemoryTarget, AnEngineThatRefusedIsAskedAgainAtTheNextChange) {
    Shell shell(true);
    shell.view->failing.insert("set_memory_target");
    ASSERT_TRUE(shell.window->hide());
    EXPECT_FALSE(shell.view->visible) << "the window hides whatever the engine answered";
    EXPECT_TRUE(shell.view->memory_targets.empty());

    // Still at the engine's normal target: showing asks nothing, the next hide asks again.
    shell.view->failing.clear();
    ASSERT_TRUE(shell.window->show());
    EXPECT_TRUE(shell.view->memory_targets.empty());
    ASSERT_TRUE(shell.window->hide());
    EXPECT_EQ(shell.view->memory_targets, std::vector<Target>{Target::Low});
}

}  // namespace
}  // namespace dravlen::fw
