// The desktop entry's actions: which command lines ask for one, how a first copy started with one
// begins, and what the running copy does when a later launch hands one over.

#include <gtest/gtest.h>

#include "src/common/regions.hpp"
#include "src/tray/desktop_actions.hpp"
#include "src/tray/tray.hpp"
#include "tests/unit/shell/shell_fixture.hpp"

namespace dravlen::shell {
namespace {

using testing::ShellTest;

TEST(DesktopActions, CommandLinesThatAskForAnAction) {
    struct Case {
        std::vector<std::string> args;
        size_t regions;
        std::optional<DesktopAction> expected;
    } cases[] = {
        {{"/p", "--quit"}, 1, DesktopAction::Quit},
        {{"/p", "--toggle-launch-at-login"}, 1, DesktopAction::ToggleLaunchAtLogin},
        {{"/p", "--switch-region"}, 2, DesktopAction::SwitchRegion},
        // One region: the tray has no such item and the entry no such action.
        {{"/p", "--switch-region"}, 1, std::nullopt},
        {{"/p", "--autostart", "--quit"}, 1, DesktopAction::Quit},
        {{"/p", "--switch-region", "--quit"}, 2, DesktopAction::SwitchRegion},
        {{"/p", "--QUIT"}, 1, std::nullopt},
        {{"/p", "--quit=1"}, 1, std::nullopt},
        {{"/p", "quit"}, 1, std::nullopt},
        {{"/p", "dravlen://chat/1"}, 1, std::nullopt},
        {{"/p", "--unknown"}, 1, std::nullopt},
        // The program's own path is never read as an option.
        {{"--quit"}, 1, std::nullopt},
        {{}, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(desktop_action_in(c.args, c.regions), c.expected) << line << "with " << c.regions << " regions";
    }
}

TEST(DesktopActions, TheEntryOffersTheTrayItemsUnderTheTrayLabels) {
    for (bool zh : {false, true}) {
        for (size_t regions : {size_t{1}, size_t{2}}) {
            std::vector<std::string> menu_labels;
            for (const auto& item : tray_menu({zh, false, regions})) menu_labels.push_back(item.label);
            for (const auto& action : offered_desktop_actions(regions)) {
                const std::string name(zh ? action.name_zh : action.name_en);
                EXPECT_NE(std::find(menu_labels.begin(), menu_labels.end(), name), menu_labels.end())
                    << name << " is not in the tray menu";
            }
            EXPECT_EQ(offered_desktop_actions(regions).size(), regions >= 2 ? 3u : 2u);
        }
    }
}

#ifdef DRAVLEN_PACKAGED_DESKTOP_ENTRY
// The packages' entries are written at build time, away from this table; they must say the same.
TEST(DesktopActions, ThePackagedEntryOffersTheSameActions) {
    const std::string entry = testing::read_text(DRAVLEN_PACKAGED_DESKTOP_ENTRY);
    ASSERT_FALSE(entry.empty());
    std::string ids;
    for (const auto& a : offered_desktop_actions(region_list().size())) {
        ids += std::string(a.id) + ";";
        const std::string group = "[Desktop Action " + std::string(a.id) + "]\nName=" + std::string(a.name_en) +
                                  "\nName[zh_CN]=" + std::string(a.name_zh) + "\nExec=dravlen " +
                                  std::string(a.option) + "\n";
        EXPECT_NE(entry.find(group), std::string::npos) << group << "is not in\n" << entry;
    }
    EXPECT_NE(entry.find("\nActions=" + ids + "\n"), std::string::npos) << entry;
}
#endif

class DesktopActionLaunch : public ShellTest {};

TEST_F(DesktopActionLaunch, AQuitWithNoCopyRunningEndsAtOnceShowingNothing) {
    platform.args = {"/p", "--quit"};
    start();
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(platform.window(std::string(kMainWindow)), nullptr);
    EXPECT_EQ(main_tray(), nullptr);
    EXPECT_TRUE(platform.instance_released) << "the next launch must become the running copy";
    EXPECT_FALSE(std::filesystem::exists(config_dir()));
}

TEST_F(DesktopActionLaunch, AFirstCopyAskedToSwitchLaunchAtLoginSwitchesItAndOpens) {
    platform.args = {"/p", "--toggle-launch-at-login"};
    start();
    EXPECT_EQ(platform.autostart_args, std::vector<std::string>{"--autostart"});
    EXPECT_TRUE(main_tray()->find("autostart")->checked);
    EXPECT_TRUE(main_window().visible);
    EXPECT_EQ(main_window().attrs.url, local_page());
}

TEST_F(DesktopActionLaunch, LaterLaunchesDoWhatTheTrayItemsDoAndNothingMore) {
    start();
    auto& w = main_window();
    auto* tray = main_tray();
    ASSERT_TRUE(platform.second_launch);
    // Closed without a tray host: only the desktop's actions are left.
    tray->host_changes(false);
    ASSERT_FALSE(w.user_close());
    w.calls.clear();

    platform.second_launch({"/p", "--toggle-launch-at-login"}, "/home");
    EXPECT_EQ(platform.autostart_args, std::vector<std::string>{"--autostart"});
    EXPECT_TRUE(tray->find("autostart")->checked) << "the mark follows a switch made elsewhere";
    platform.second_launch({"/p", "--toggle-launch-at-login"}, "/home");
    EXPECT_FALSE(platform.autostart_args.has_value());
    EXPECT_FALSE(tray->find("autostart")->checked);
    EXPECT_TRUE(w.calls.empty()) << "a settings switch does not bring the window forward";
    EXPECT_FALSE(platform.quit_code.has_value());

    // With one region the option is not offered: a plain later launch, as before.
    platform.second_launch({"/p", "--switch-region"}, "/home");
    const std::vector<std::string> shown{"show", "unminimize", "set_focus"};
    const std::vector<std::string> picked{"navigate", "show", "unminimize", "set_focus"};
    EXPECT_EQ(w.calls, region_list().size() < 2 ? shown : picked);

    platform.second_launch({"/p", "--quit"}, "/home");
    EXPECT_EQ(platform.quit_code, 0);
}

TEST_F(DesktopActionLaunch, TheRegionActionOpensThePicker) {
    start();
    auto& w = main_window();
    ASSERT_FALSE(w.user_close());
    w.calls.clear();
    // The same handler whatever the number of regions; the table above decides when it is offered.
    run_desktop_action(*app, DesktopAction::SwitchRegion);
    EXPECT_EQ(w.current_url, local_page() + "?pick=1");
    EXPECT_EQ(w.calls, (std::vector<std::string>{"navigate", "show", "unminimize", "set_focus"}));
    EXPECT_FALSE(platform.quit_code.has_value());
}

}  // namespace
}  // namespace dravlen::shell
